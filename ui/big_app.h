#pragma once

#include <QApplication>
#include <memory>

#include "ui/big_document.h"
#include "ui/big_frame.h"
#include "ui/qt_prompts.h"

// The application: one document, one main window, the archive named on the
// command line opened at start-up.
class CBigApp {
public:
    CBigApp(int& argc, char** argv);
    ~CBigApp();

    // Creates the document and the window, opens the command-line archive,
    // shows the window with its version title.
    bool InitInstance();
    int Run() { return application.exec(); }

    CBigFrame* Frame() const { return frame.get(); }
    CBigDocument* Document() const { return document.get(); }

private:
    void UpdateTitle();

    QApplication application;
    QtPrompts prompts;
    std::unique_ptr<CBigDocument> document;
    std::unique_ptr<CBigFrame> frame;
};
