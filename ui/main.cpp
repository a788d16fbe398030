/*
 * Starts the arkvue GUI. A few single-argument requests are answered by printing and exiting
 * before any Qt object exists. On Linux and FreeBSD, a missing display is reported in one line.
 * Otherwise CBigApp is built, initialised and run.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/big_app.h"

namespace {

// Answered before Qt starts, so that they work without a display.
bool Answered(int argc, char** argv, int& status) {
    status = 0;
    // --extract-here given alone has no archive. It is checked before the argc test below, being
    // the one two-argument case that must fail, with status 2.
    if (argc == 2 && std::strcmp(argv[1], "--extract-here") == 0) {
        std::fprintf(stderr, "arkvue: --extract-here needs the archive to extract\n");
        status = 2;
        return true;
    }
    // Any other count, such as no arguments or --extract-here ARCHIVE, goes on to the application.
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("arkvue %s\n", ARKVUE_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf(
            "arkvue: the editor for BIG archives.\n\n"
            "usage: arkvue [ARCHIVE]\n"
            "       arkvue --extract-here ARCHIVE\n\n"
            "Opens a window on ARCHIVE (a .big, .abg or .viv file), or an empty one. The\n"
            "list shows the archive's directory; the File and Edit menus export, import,\n"
            "delete, rename, compress and decompress entries, rebuild the archive and create\n"
            "new ones, and every change is saved when its command ends. arkvue-cli does the\n"
            "same from the command line. --version prints the version.\n\n"
            "--extract-here extracts every entry of ARCHIVE into a new folder beside it,\n"
            "named after it, in a window with its progress and Cancel that closes when\n"
            "done (a file manager's Extract Here).\n");
        return true;
    }
    // Any other single argument, such as an archive path, is left to the application.
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (Answered(argc, argv, status)) return status;
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // Without a display Qt would abort with a page of advice; one line does.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        // Any one of the three variables counts as a display; QT_QPA_PLATFORM also covers
        // platforms such as offscreen.
        std::fprintf(stderr,
                     "arkvue: no display to show the window on (set DISPLAY, or use "
                     "arkvue-cli)\n");
        return 1;
    }
#endif
    CBigApp app(argc, argv);
    // A failed initialisation exits with 1 without entering the event loop.
    if (!app.InitInstance()) return 1;
    return app.Run();
}
