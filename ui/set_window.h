#pragma once

#include <QAbstractItemModel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTreeView>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/archive_set.h"
#include "document/folder_tree.h"
#include "ui/work_runner.h"

class CBigDocument;
class QCheckBox;
class QMimeData;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTreeView;
class QTreeWidget;

// A set's names as one tree of folders, each name shown by the version that
// wins it: the archive it comes from, its size, how it is stored, and the
// archives it overrides.
class SetTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { Name, Archive, Size, Stored, Overrides, Columns };

    // Lays the tree anew from the set (kept by the caller), every name or
    // only those more than one archive holds.
    void Reset(const ArchiveSet* set, bool conflictsOnly);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The set's name number of a row; -1 for a folder.
    int NameOf(const QModelIndex& index) const;
    // A row's name as the set spells its winner, or its folder's path
    // (without the last separator).
    std::string PathOf(const QModelIndex& index) const;
    // The set's names below a row (itself for a name).
    std::vector<size_t> NamesBelow(const QModelIndex& index) const;
    size_t Shown() const { return names.size(); }

private:
    const ArchiveSet* set = nullptr;
    std::vector<size_t> names;       // by position in the tree's entries
    std::vector<EntryInfo> winners;  // by position
    FolderTree tree;
    std::vector<int> rowInParent;  // by folder
    std::vector<int> rowInFolder;  // by position
};

// The set's tree, whose rows drag out as the files of their winners.
class SetTreeView : public QTreeView {
public:
    // Given what to drag once it is ready (null for nothing).
    std::function<void(std::function<void(QMimeData*)>)> dragOut;

protected:
    void startDrag(Qt::DropActions supported) override;
};

// File > Open Set...: a game's archives read as one, read only. The side
// list orders the archives (the later wins, unless First wins is ticked);
// the preview shows the winning version and every archive's version.
class CSetWindow : public QMainWindow {
    Q_OBJECT

public:
    CSetWindow(CBigDocument& main, QWidget* parent = nullptr);
    ~CSetWindow() override;

    // Reads these archives (a folder stands for its archives) as the set.
    void Load(const std::vector<std::string>& paths);
    const ArchiveSet& Set() const { return set; }
    SetTreeModel& Model() { return model; }
    QTreeView* Tree() const { return tree; }
    QTreeWidget* Versions() const { return versions; }
    WorkRunner& Work() { return work; }
    // Shows the name's versions in the preview.
    void ShowName(int name);
    // Exports the winners of the chosen rows (every name when none is) below
    // the folder, as arkvue-cli overlay --extract does.
    void ExportTo(const QString& folder);
    // Writes the chosen rows' winners to a temporary folder as work, then
    // gives the files and folders of the rows, as a drag carries them.
    void DragOut(std::function<void(QMimeData*)> ready);

signals:
    void Loaded();
    void Shown();

private:
    void Relay();
    // Writes the winners of the chosen rows below `target` as work, then
    // tells how many were written and the failures' lines.
    void WriteWinners(const std::string& target,
                      std::function<void(size_t written, const QString& failed)> then);
    void MoveArchive(int by);
    void OpenChosenArchive();

    CBigDocument& mainWindow;
    ArchiveSet set;
    std::vector<std::string> given;
    SetTreeModel model;
    WorkRunner work;
    QListWidget* archives;
    QCheckBox* firstWins;
    QCheckBox* conflicts;
    SetTreeView* tree;
    std::unique_ptr<QTemporaryDir> dragFolder;  // what the last drag wrote
    QTreeWidget* versions;
    QPlainTextEdit* text;
    QLabel* status;
    // Each archive opened to read its versions, by path; used on the worker.
    std::map<std::string, std::unique_ptr<Document>> readers;
    Document& Reader(const std::string& path);
};
