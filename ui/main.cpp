#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/big_app.h"

namespace {

// Answered before Qt starts, so that they work without a display.
bool Answered(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("arkvue %s\n", ARKVUE_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf(
            "arkvue: the editor for BIG archives.\n\n"
            "usage: arkvue [ARCHIVE]\n\n"
            "Opens a window on ARCHIVE (a .big, .abg or .viv file), or an empty one. The\n"
            "list shows the archive's directory; the File and Edit menus export, import,\n"
            "delete, rename, compress and decompress entries, rebuild the archive and create\n"
            "new ones, and every change is saved when its command ends. arkvue-cli does the\n"
            "same from the command line. --version prints the version.\n");
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (Answered(argc, argv)) return 0;
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // Without a display Qt would abort with a page of advice; one line does.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        std::fprintf(stderr,
                     "arkvue: no display to show the window on (set DISPLAY, or use "
                     "arkvue-cli)\n");
        return 1;
    }
#endif
    CBigApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.Run();
}
