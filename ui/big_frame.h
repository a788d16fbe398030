#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <map>

class QLabel;
class QMenu;
class QProgressBar;
class QAction;
class CBigDocument;
class CBigListView;
class CBigOutputView;

// The main window: menu, tool bar, status bar with the entry count, and the
// list above the output. Every command goes to the document.
class CBigFrame : public QMainWindow {
public:
    // `title` is the application's title text ("... Version x.yrz").
    CBigFrame(CBigDocument& document, const QString& title);

    CBigListView* ListView() const { return listView; }
    CBigOutputView* OutputView() const { return outputView; }
    QAction* Action(int id) const;

    void ShowEntryCount(int count);
    // The title: the application's with " - path" while an archive is open.
    void ShowArchive(const QString& path);
    void UpdateRecentFiles(const QStringList& files);

    // Progress of a batch, per item; the window repaints but takes no input
    // until EndProgress.
    void ShowProgress(size_t done, size_t total, const QString& name);
    void ShowBusy(const QString& what);
    void EndProgress();

    QString EntryCountText() const;
    QString ApplicationTitle() const { return title; }

    void ShowAbout();

private:
    void BuildCommands();
    void BuildToolBar();

    CBigDocument& document;
    QString title;
    CBigListView* listView = nullptr;
    CBigOutputView* outputView = nullptr;
    QLabel* entryCount = nullptr;
    QProgressBar* progress = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* recentPlaceholder = nullptr;
    std::map<int, QAction*> actions;
};
