/*
 * Presents the entry model's FolderTree as a Qt tree model and view. FolderModel keeps the folder
 * number in each index's internalId, with folder 0 as the single top row, and keeps rowInParent so
 * a folder's row is found without searching its parent. It resets whenever the entry model
 * rebuilds its tree. CFolderView saves expanded folders by path across each reset, emits
 * FolderChosen when the user moves the current row, and passes local files dropped on a folder to
 * the document through a queued call.
 */
#include "ui/folder_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include "ui/app_icon.h"
#include "ui/big_document.h"
#include "ui/engine_text.h"
#include "ui/entry_model.h"

FolderModel::FolderModel(const EntryModel& list, QObject* parent)
    : QAbstractItemModel(parent), entries(list) {
    // The reset spans the whole rebuild: it begins before the tree changes, and rowInParent is
    // rebuilt by Laid before it ends, so views never read stale rows.
    connect(&entries, &EntryModel::TreeAboutToChange, this, [this] { beginResetModel(); });
    connect(&entries, &EntryModel::TreeChanged, this, [this] {
        Laid();
        endResetModel();
    });
    Laid();
}

const FolderTree& FolderModel::Tree() const {
    return entries.Tree();
}

// A folder's row is its position in its parent's folders list; for example, if a parent lists {3,
// 7}, rowInParent[7] is 1. The root is in no list and keeps row 0.
void FolderModel::Laid() {
    rowInParent.assign(Tree().Count(), 0);
    for (size_t f = 0; f < Tree().Count(); ++f) {
        const std::vector<int>& children = Tree().At(static_cast<int>(f)).folders;
        for (size_t row = 0; row < children.size(); ++row)
            rowInParent[static_cast<size_t>(children[row])] = static_cast<int>(row);
    }
}

int FolderModel::FolderOf(const QModelIndex& index) {
    // internalId holds the folder number; the invalid index (the model's hidden top) gives -1.
    return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex FolderModel::IndexOf(int folder) const {
    // A folder out of range gives an invalid index, which callers take as nothing to show.
    if (folder < 0 || static_cast<size_t>(folder) >= Tree().Count()) return {};
    return createIndex(rowInParent[static_cast<size_t>(folder)], 0, static_cast<quintptr>(folder));
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column > 1) return {};
    // The only top row is the root, folder 0, and it exists only while an archive is open.
    if (!parent.isValid())
        return row == 0 && entries.ArchiveOpen() ? createIndex(0, column, quintptr{0})
                                                 : QModelIndex();
    const std::vector<int>& children = Tree().At(FolderOf(parent)).folders;
    if (static_cast<size_t>(row) >= children.size()) return {};
    return createIndex(row, column, static_cast<quintptr>(children[static_cast<size_t>(row)]));
}

QModelIndex FolderModel::parent(const QModelIndex& child) const {
    const int folder = FolderOf(child);
    // The root and the invalid index have no parent; every other folder maps up through the tree's
    // parent field.
    if (folder <= 0) return {};
    return IndexOf(Tree().At(folder).parent);
}

int FolderModel::rowCount(const QModelIndex& parent) const {
    // With no archive, no tree: not even its root.
    if (!parent.isValid()) return entries.ArchiveOpen() ? 1 : 0;
    // Only column 0 has children.
    if (parent.column() != 0) return 0;
    return static_cast<int>(Tree().At(FolderOf(parent)).folders.size());
}

int FolderModel::columnCount(const QModelIndex&) const {
    return 2;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    const int folder = FolderOf(index);
    if (folder < 0) return {};
    const FolderTree::Folder& f = Tree().At(folder);
    if (index.column() == 1) {
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        // Column 1 shows the folder's below count, formatted through EntryModel after a cast to
        // int.
        if (role == Qt::DisplayRole) return EntryModel::FormatSize(static_cast<int>(f.below));
        return {};
    }
    if (role == Qt::DecorationRole) return FolderIcon();
    // The root shows the title set from outside, and every other folder shows its own name; the
    // tooltip gives the full path.
    if (role == Qt::DisplayRole) return folder == 0 ? title : EntryText(f.name);
    if (role == Qt::ToolTipRole) return EntryText(Tree().PathOf(folder));
    return {};
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Folder") : QStringLiteral("Entries");
}

CFolderView::CFolderView(CBigDocument& owner, const EntryModel& list, QWidget* parent)
    : QTreeView(parent), document(owner), entries(list), model(list) {
    setModel(&model);
    setUniformRowHeights(true);  // no row is measured on its own: 100,000 folders stay quick
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // A reset loses the expanded state, so paths are saved before it and expanded again after it.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, &CFolderView::RememberExpanded);
    connect(&model, &QAbstractItemModel::modelReset, this, &CFolderView::RestoreExpanded);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // showing suppresses the signal for the selection that ShowFolder makes itself.
                if (!showing && current.isValid())
                    emit FolderChosen(FolderModel::FolderOf(current));
            });
}

void CFolderView::RememberExpanded() {
    expanded.clear();
    const FolderTree& tree = entries.Tree();
    // Starts at 1 because RestoreExpanded always expands the root again.
    for (size_t f = 1; f < tree.Count(); ++f) {
        if (isExpanded(model.IndexOf(static_cast<int>(f))))
            expanded.push_back(tree.PathOf(static_cast<int>(f)));
    }
}

void CFolderView::RestoreExpanded() {
    const FolderTree& tree = entries.Tree();
    expand(model.IndexOf(0));
    for (const std::string& path : expanded) {
        // Only folders other than the root that the new tree still finds are expanded; other saved
        // paths are skipped.
        const int f = tree.Find(path);
        if (f > 0) expand(model.IndexOf(f));
    }
    // Selects the list's current folder again, or the root when the list shows none.
    ShowFolder(entries.Folder() >= 0 ? entries.Folder() : 0);
}

void CFolderView::ShowFolder(int folder) {
    const QModelIndex at = model.IndexOf(folder);
    if (!at.isValid()) return;
    // The folders above are expanded first so that the row is visible for scrollTo.
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) expand(up);
    showing = true;
    selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    showing = false;
    scrollTo(at);
}

int CFolderView::WidthWanted() const {
    // sizeHintForColumn measures only the rows laid out now, so names inside collapsed folders do
    // not count.
    return sizeHintForColumn(0) + header()->sectionSize(1) + 2 * frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

int CFolderView::DropFolder(const QPoint& at) const {
    return FolderModel::FolderOf(indexAt(at));
}

void CFolderView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void CFolderView::dragMoveEvent(QDragMoveEvent* event) {
    // Only drags from other programs (no source in this application) that carry URLs are taken,
    // and only over a folder row.
    const bool files = event->mimeData()->hasUrls() && event->source() == nullptr;
    if (!files || DropFolder(event->position().toPoint()) < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CFolderView::dropEvent(QDropEvent* event) {
    const int folder = DropFolder(event->position().toPoint());
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // A single non-local URL rejects the whole drop.
        if (!url.isLocalFile()) return event->ignore();
        paths << url.toLocalFile();
    }
    if (folder < 0 || paths.isEmpty() || event->source() != nullptr) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The folder's tree path, as text, is where the dropped files go.
    const QString below = EntryText(entries.Tree().PathOf(folder));
    // As the list's drop: not inside the drop, while the other program waits.
    QMetaObject::invokeMethod(
        this, [this, paths, below] { document.DropFiles(paths, below); }, Qt::QueuedConnection);
}
