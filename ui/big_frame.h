#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <map>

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

// The main window: menu, tool bar, status bar with the entry count, the list
// (with its filter field) beside the preview, and the output below. Every
// command goes to the document.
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
    QPushButton* CancelButton() const { return cancelButton; }
    QAction* Action(int id) const;

    void ShowEntryCount(int count);
    // While a filter narrows the list: how many rows it shows; -1 hides it.
    void ShowShownCount(int shown);
    // The title: the application's with " - path" while an archive is open.
    void ShowArchive(const QString& path);
    void UpdateRecentFiles(const QStringList& files);

    // Long work begins: every command is disabled until EndProgress, and the
    // bar (with a Cancel button when `cancellable`) shows in the status bar.
    void BeginProgress(bool cancellable);
    // Progress per item; the window repaints and takes the Cancel click.
    // False once Cancel was clicked: the work is to stop before this item.
    bool ShowProgress(size_t done, size_t total, const QString& name);
    void EndProgress();
    bool Busy() const { return busyDepth > 0; }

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
    QString ApplicationTitle() const { return title; }

    void ShowAbout();
    void ShowProperties();

signals:
    // Sent from ShowProgress before the window repaints.
    void Progressed(int done, int total);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape in the filter field hides it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildCommands();
    void BuildToolBar();
    void BuildKeys();
    void RestoreLayout();
    void SaveLayout();

    CBigDocument& document;
    QString title;
    CBigListView* listView = nullptr;
    CBigOutputView* outputView = nullptr;
    CPreviewPane* preview = nullptr;
    QWidget* filterBar = nullptr;
    QLineEdit* filterField = nullptr;
    QLabel* entryCount = nullptr;
    QLabel* readyLabel = nullptr;
    QSplitter* outerSplitter = nullptr;  // the list and preview above the output
    QSplitter* topSplitter = nullptr;    // the list beside the preview
    QLabel* shownCount = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* cancelButton = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* recentPlaceholder = nullptr;
    std::map<int, QAction*> actions;
    int busyDepth = 0;  // BeginProgress calls not yet ended
    bool cancelled = false;
    std::map<QAction*, bool> enabledBefore;  // while busy
};
