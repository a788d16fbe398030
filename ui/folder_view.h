#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <QTreeView>
#include <string>
#include <vector>

class CBigDocument;
class EntryModel;
class FolderTree;

// The archive's folders as a tree of one column of names and one of the
// number of entries below each, the archive's root at the top. It reads the
// entry list's tree and is laid anew whenever that is built.
class FolderModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit FolderModel(const EntryModel& entries, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row of a folder of the tree, and the folder of a row.
    QModelIndex IndexOf(int folder) const;
    static int FolderOf(const QModelIndex& index);
    // The root's title: the archive's file name.
    void SetTitle(const QString& text) { title = text; }

private:
    const FolderTree& Tree() const;
    void Laid();

    const EntryModel& entries;
    std::vector<int> rowInParent;  // by folder
    QString title;
};

// The folder tree beside the list: choosing a folder shows it in the list,
// and files dropped on a folder are added below it.
class CFolderView : public QTreeView {
    Q_OBJECT

public:
    CFolderView(CBigDocument& document, const EntryModel& entries, QWidget* parent = nullptr);

    // Selects the folder (opening the folders above it) without telling.
    void ShowFolder(int folder);
    FolderModel& Model() { return model; }
    // The width that shows every name of the rows laid out now whole.
    int WidthWanted() const;

signals:
    // The user chose this folder.
    void FolderChosen(int folder);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The folders open before the tree was laid anew, by path.
    void RememberExpanded();
    void RestoreExpanded();
    int DropFolder(const QPoint& at) const;

    CBigDocument& document;
    const EntryModel& entries;
    FolderModel model;
    std::vector<std::string> expanded;
    bool showing = false;  // ShowFolder's own selection
};
