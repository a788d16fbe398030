#include <cstdio>
#include <cstdlib>

#include "ui/big_app.h"

int main(int argc, char** argv) {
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
