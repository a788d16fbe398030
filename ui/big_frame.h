#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QSplitter;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QAction;
class CBigDocument;
class CBigListView;
class CBigOutputView;
class CPreviewPane;
class CFolderView;

// The main window: menu, tool bar, status bar with the entry count, the list
// (with its filter field) beside the preview, and the output below. Every
// command goes to the document; the window follows the document's signals
// and its work's progress.
class CBigFrame : public QMainWindow {
    Q_OBJECT

public:
    // `title` is the application's title text ("... Version x.yrz").
    CBigFrame(CBigDocument& document, const QString& title);
    // Keeps the window's size and place, the panes, the columns, the sort
    // and the preview's visibility in the settings for the next start.
    ~CBigFrame() override;

    CBigListView* ListView() const { return listView; }
    CBigOutputView* OutputView() const { return outputView; }
    CPreviewPane* Preview() const { return preview; }
    QLineEdit* FilterField() const { return filterField; }
    CFolderView* FolderView() const { return folderView; }
    QLineEdit* PathField() const { return pathField; }
    QPushButton* CancelButton() const { return cancelButton; }
    QAction* Action(int id) const;

    void ShowEntryCount(int count);
    // While a filter narrows the list: how many rows it shows; -1 hides it.
    void ShowShownCount(int shown);
    // The title: the application's with " - path" while an archive is open.
    void ShowArchive(const QString& path);
    void UpdateRecentFiles(const QStringList& files);
    // The entry count, the filter's count and the title, as the document
    // and the list now stand.
    void ShowState();
    // Enables each command that can act now: an archive open, not
    // read-only, rows selected, as each needs.
    void UpdateCommands();

    // Long work begins: every command is disabled until EndProgress, and the
    // bar (with a Cancel button when `cancellable`) shows in the status bar.
    void BeginProgress(bool cancellable);
    // The item the work has reached.
    void ShowProgress(size_t done, size_t total, const QString& name);
    void EndProgress();
    bool Busy() const;

    // The filter field above the list: shown and focused, or cleared and
    // hidden (the list shows every entry again).
    void ShowFilter();
    void HideFilter();
    // Shows the selected entry in the preview pane (when it is visible).
    void UpdatePreview();

    QString EntryCountText() const;
    // What the status bar's first pane shows: a passing message, else "Ready".
    QString StatusText() const;
    QString ShownCountText() const;
    // "Selected: N (B bytes)" while rows are selected; empty otherwise.
    QString SelectedCountText() const;
    // "Read-only" while the open archive can't be changed; empty otherwise.
    QString ReadOnlyText() const;
    QString ApplicationTitle() const { return title; }

    void ShowAbout();
    void ShowProperties();
    // File > Open Set..., File > Compare With..., Edit > Find in Entries...:
    // each in a window of its own.
    void OpenSet();
    void CompareWith();
    void FindInEntries();
    // Help > Keyboard Shortcuts: every command's key and the list's own.
    QString KeysText() const;
    void ShowKeys();

    // What a right-click on the list offers for the rows selected now: for
    // entries Open, Open With, Export, Rename, Delete, Compress, Decompress,
    // Properties and Copy Name; with a folder row among them Open, Export,
    // Rename and Delete. The frame's own commands, in their states.
    std::unique_ptr<QMenu> ListMenu();
    // A right-click on the tree: its folder selected as a row of the list
    // (shown in the folder above it), then the list's menu for it.
    std::unique_ptr<QMenu> TreeMenu(int folder);
    // The selected entry's name, offset, sizes, how it is stored and the
    // CRC-32 of its data, in a box.
    void ShowEntryProperties();
    // The selected entries' whole names, a line each, to the clipboard.
    void CopyNames();

    // The folder tree and the path bar with the list in a folder, or the
    // list of every entry alone.
    void ShowFolders(bool on);
    // Edit > Settings > Threads...
    void AskThreads();
    // A row activated (Enter, a double click): a folder opens in the list,
    // an entry in its application.
    void OpenRow(int row);

signals:
    // Sent from ShowProgress.
    void Progressed(int done, int total);

protected:
    // Closing during work cancels it, and closing with an archive open
    // closes that first: the window goes once both are done.
    void closeEvent(QCloseEvent* event) override;
    // Escape in the filter field hides it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildCommands();
    void BuildToolBar();
    void BuildKeys();
    // Connects the window to the document's signals and its work's.
    void Observe();
    void RestoreLayout();
    void SaveLayout();
    // The path bar and the tree follow the folder the list shows.
    void FollowFolder(int folder);
    // Widens the tree for the names it shows, up to a third of the window.
    void FitTree();
    void GoToTypedPath();
    // The list's current row, when it is selected; -1 otherwise.
    int ChosenRow() const;

    CBigDocument& document;
    QString title;
    CBigListView* listView = nullptr;
    CBigOutputView* outputView = nullptr;
    CPreviewPane* preview = nullptr;
    CFolderView* folderView = nullptr;
    QWidget* pathBar = nullptr;
    QLineEdit* pathField = nullptr;
    std::string folderPath;  // of the folder shown, kept while the list is flat
    QWidget* filterBar = nullptr;
    QLineEdit* filterField = nullptr;
    QLabel* entryCount = nullptr;
    QLabel* readyLabel = nullptr;
    QSplitter* outerSplitter = nullptr;  // the list and preview above the output
    QSplitter* topSplitter = nullptr;    // the list beside the preview
    QLabel* shownCount = nullptr;
    QLabel* selectedCount = nullptr;
    QLabel* readOnlyMark = nullptr;  // shown while the open archive can't be changed
    QProgressBar* progress = nullptr;
    QPushButton* cancelButton = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* recentPlaceholder = nullptr;
    std::map<int, QAction*> actions;
    // While busy: each action and whether it was enabled. An action may go
    // meanwhile (the recent files' are replaced when an Open ends).
    std::vector<std::pair<QPointer<QAction>, bool>> enabledBefore;
    bool locked = false;
    bool closeWhenIdle = false;   // a close waits for the work
    bool closingArchive = false;  // ... and for the archive's close
};
