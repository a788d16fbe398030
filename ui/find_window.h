#pragma once

#include <QMainWindow>
#include <string>
#include <vector>

#include "document/entry_search.h"
#include "ui/work_runner.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// Edit > Find in Entries...: a pattern searched in the unpacked content of
// every entry of an archive, of the folder shown, or of a set, off the
// window's thread. Results come as they are found; a double-click shows the
// entry at the line.
class CFindWindow : public QMainWindow {
    Q_OBJECT

public:
    // Where to search: the archives, and for one archive the folder (its
    // path as FolderTree gives it) whose entries alone are searched.
    struct Scope {
        QString title;
        std::vector<std::string> archives;
        std::string folder;
    };
    explicit CFindWindow(QWidget* parent = nullptr);
    ~CFindWindow() override;

    // The scopes the window offers, the first chosen.
    void SetScopes(std::vector<Scope> offered);
    void Find(const QString& pattern, const FindOptions& options);
    void Stop() { work.Cancel(); }
    QTreeWidget* Results() const { return results; }
    QPlainTextEdit* Preview() const { return preview; }
    WorkRunner& Work() { return work; }
    // Shows result row `row`'s entry, its line in view and chosen.
    void ShowResult(int row);

signals:
    void Finished();
    void Shown();

private:
    void Start();
    void Add(const std::vector<EntryFound>& found);

    std::vector<Scope> scopes;
    WorkRunner work;
    QLineEdit* pattern;
    QComboBox* scope;
    QCheckBox* ignoreCase;
    QCheckBox* fixed;
    QCheckBox* words;
    QPushButton* findButton;
    QPushButton* stopButton;
    QProgressBar* progress;
    QTreeWidget* results;
    QPlainTextEdit* preview;
    QLabel* status;
    std::vector<std::string> searched;  // the archives of the last search
};
