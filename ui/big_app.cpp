#include "ui/big_app.h"

#include <QStringList>

#include "disk/env.h"
#include "ui/app_icon.h"
#include "ui/version.h"

CBigApp::CBigApp(int& argc, char** argv) : application(argc, argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Morvanholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Arkvue"));
    // The window, the About box and the task bar show it.
    QApplication::setWindowIcon(AppIcon());
}

CBigApp::~CBigApp() {
    // The window goes first; the document then closes the archive.
    frame.reset();
    document.reset();
}

bool CBigApp::InitInstance() {
    document = std::make_unique<CBigDocument>(prompts, fileio::SystemEnv());
    frame = std::make_unique<CBigFrame>(*document, ApplicationTitle());
    prompts.SetParent(frame.get());
    const QStringList args = QCoreApplication::arguments();
    // A file manager's Extract Here, or Open.
    const bool extract = args.size() > 2 && args[1] == QLatin1String("--extract-here");
    if (extract) {
        QObject::connect(document.get(), &CBigDocument::ExtractedHere, frame.get(),
                         [this](bool failed) {
                             // Failures stay on screen with their box.
                             if (!failed) frame->close();
                         });
        document->ExtractHere(args[2]);
    } else if (args.size() > 1) {
        document->OpenAtStart(args[1]);
    }
    frame->show();
    UpdateTitle();
    return true;
}

void CBigApp::UpdateTitle() {
    if (frame) frame->setWindowTitle(ApplicationTitle());
}
