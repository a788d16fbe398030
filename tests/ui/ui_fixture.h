#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSettings>
#include <QThread>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk/env.h"
#include "document/prompts.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "ui/big_document.h"
#include "ui/big_frame.h"
#include "ui/big_list_view.h"
#include "ui/big_output_view.h"
#include "ui/commands.h"

// Answers the document's questions from queues filled by the test and keeps
// every question asked, in order, as one line of text. An empty queue
// answers as a cancelled dialog would.
class ScriptedPrompts : public Prompts {
public:
    std::deque<std::optional<std::string>> files;  // OpenFile and SaveFile
    std::deque<std::vector<std::string>> fileLists;
    std::deque<std::optional<std::string>> folders;
    std::deque<Answer> answers;
    std::vector<std::string> asked;
    // Called with each yes/no question before it is answered.
    std::function<void(const std::string&)> onAsk;

    bool OpenFile(const std::string& initialFolder, const std::string& initialName,
                  const std::string& filter, std::string& chosen) override {
        asked.push_back("OpenFile [" + initialFolder + "] [" + initialName + "] " + filter);
        return Take(files, chosen);
    }
    bool OpenFiles(const std::string& filter, std::vector<std::string>& chosen) override {
        asked.push_back("OpenFiles " + filter);
        if (fileLists.empty()) return false;
        chosen = fileLists.front();
        fileLists.pop_front();
        return true;
    }
    bool SaveFile(const std::string& title, const std::string& defaultExtension,
                  const std::string& filter, std::string& chosen) override {
        asked.push_back("SaveFile " + title + " [" + defaultExtension + "] " + filter);
        return Take(files, chosen);
    }
    bool ChooseFolder(const std::string& title, std::string& chosen) override {
        asked.push_back("ChooseFolder " + title);
        return Take(folders, chosen);
    }
    Answer YesNo(const std::string& question) override { return Ask("YesNo " + question); }
    Answer YesNoCancel(const std::string& question) override {
        return Ask("YesNoCancel " + question);
    }
    // Messages that need no answer, kept apart from the questions.
    std::vector<std::string> told;
    void Tell(const std::string& title, const std::string& text) override {
        told.push_back(title + ": " + text);
    }

private:
    static bool Take(std::deque<std::optional<std::string>>& queue, std::string& chosen) {
        if (queue.empty()) return false;
        const std::optional<std::string> answer = queue.front();
        queue.pop_front();
        if (answer) chosen = *answer;
        return answer.has_value();
    }
    Answer Ask(const std::string& question) {
        asked.push_back(question);
        if (onAsk) onAsk(question);
        if (answers.empty()) return Answer::Cancel;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Takes what the event loop has queued, then sleeps a moment: tests poll
// rather than wait in the loop, since under Wine, driven by ctest, a wake-up
// posted from the worker thread is now and then never seen by a loop that
// waits for more events.
inline void PumpEvents() {
    QCoreApplication::processEvents();
    QThread::msleep(1);
}

// A path written with '/' as the system writes it.
inline std::string Native(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

// The document and its window, built as the application builds them.
struct Window {
    explicit Window(Prompts& prompts)
        : doc(prompts, fileio::DefaultEnv()), frame(doc, QStringLiteral("Title")) {}
    CBigDocument doc;
    CBigFrame frame;
};

// A window over a fresh profile, a temporary folder for archives and files,
// and helpers that read the list and the output pane.
class WindowTest : public testing::Test {
protected:
    WindowTest() {
        QSettings().clear();
        // The list's tests see every entry in one list; the folders' turn
        // the folders on.
        QSettings().setValue(QStringLiteral("Settings/Folders"), false);
        window.emplace(prompts);
        // Counts list refreshes: each one re-reads the engine's directory.
        QObject::connect(&List()->Model(), &QAbstractItemModel::modelReset,
                         [this] { ++refreshes; });
    }

    CBigDocument& Doc() { return window->doc; }
    CBigFrame& Frame() { return window->frame; }
    CBigListView* List() { return window->frame.ListView(); }

    std::string WriteArchive(const std::string& name, const std::vector<BuildEntry>& entries) {
        const std::string path = dir.File(name);
        WriteBytes(path, BuildArchive(entries));
        return path;
    }
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = dir.File(name);
        WriteBytes(path, Bytes(text));
        return path;
    }

    // Lets the event loop run until no work runs (and what it queued for
    // the window has been taken).
    void WaitForWork() {
        while (Doc().Busy()) PumpEvents();
        QCoreApplication::processEvents();
    }
    // Runs the command as the window does and waits for its work.
    void Run(int id) {
        Doc().OnCommand(id);
        WaitForWork();
    }

    // Opens through the Open command, then starts the test with an empty
    // output pane, no recorded questions and no counted refreshes.
    void Open(const std::string& path) {
        prompts.files.push_back(path);
        Run(ID_FILE_OPEN);
        ASSERT_TRUE(Doc().Archive().IsOpen()) << Text();
        Run(ID_VIEW_CLEAR_OUTPUT);
        prompts.asked.clear();
        refreshes = 0;
    }

    std::string Text() { return Frame().OutputView()->Sink().Text(); }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const std::string text = Text();
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }

    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        for (int row = 0; row < List()->Model().rowCount(); ++row) {
            names.push_back(List()->Model().NameAt(row).toStdString());
        }
        return names;
    }
    std::vector<std::string> SelectedRows() {
        std::vector<std::string> names;
        for (int row = 0; row < List()->Model().rowCount(); ++row) {
            if (List()->selectionModel()->isRowSelected(row, {})) {
                names.push_back(List()->Model().NameAt(row).toStdString());
            }
        }
        return names;
    }
    // Selects the rows of these names, the first one becoming current.
    void Select(const std::vector<std::string>& names) {
        QItemSelectionModel* selection = List()->selectionModel();
        selection->clearSelection();
        bool first = true;
        for (int row = 0; row < List()->Model().rowCount(); ++row) {
            for (const std::string& name : names) {
                if (List()->Model().NameAt(row).toStdString() != name) continue;
                const auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
                selection->select(List()->Model().index(row, 0), flags);
                if (first) selection->setCurrentIndex(List()->Model().index(row, 0), flags);
                first = false;
            }
        }
        ASSERT_EQ(SelectedRows().size(), names.size());
    }

    ScriptedPrompts prompts;
    TempDir dir;
    std::optional<Window> window;
    int refreshes = 0;
};
