#include "ui/big_list_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <algorithm>
#include <unordered_set>

#include "archive/big_file.h"
#include "ui/big_document.h"

namespace {

QString Folded(const QString& name) {
    // ASCII folding, as the engine compares names.
    QString out = name;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    }
    return out;
}

}  // namespace

CBigListView::CBigListView(CBigDocument& document, QWidget* parent)
    : QTableView(parent), document(document), model(document.BigFile()) {
    setModel(&model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setColumnWidth(0, 200);
    setColumnWidth(1, 100);
    setColumnWidth(2, 100);
    setColumnWidth(3, 100);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CBigListView::OnHeaderClicked);
    // The rename runs once the editor has gone, not inside its commit.
    connect(
        &model, &EntryModel::RenameRequested, this,
        [this](int index, const QString& name) { this->document.EndRename(index, name); },
        Qt::QueuedConnection);
}

void CBigListView::OnHeaderClicked(int column) {
    if (column == sortColumn) {
        sortDescending = !sortDescending;
    } else {
        sortColumn = column;
        sortDescending = false;
    }
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column,
                                         sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    UpdateEntryList();
}

void CBigListView::UpdateEntryList() {
    // Remember the selection by name.
    std::unordered_set<QString> selected;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        selected.insert(Folded(model.NameAt(index.row())));
    }
    model.Refresh(sortColumn, sortDescending);

    if (!selected.empty()) {
        QItemSelection restore;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (selected.count(Folded(model.NameAt(row)))) {
                restore.select(model.index(row, 0), model.index(row, model.columnCount() - 1));
            }
        }
        selectionModel()->select(restore, QItemSelectionModel::ClearAndSelect);
    }
    document.ShowState();
}

bool CBigListView::GetFirstSelected(std::string& name) {
    iteration.clear();
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const std::vector<BigEntry>& entries = document.BigFile().Entries();
    for (const QModelIndex& index : rows) {
        iteration.push_back(entries[static_cast<size_t>(model.EntryIndex(index.row()))].name);
    }
    cursor = 0;
    return GetNextSelected(name);
}

bool CBigListView::GetNextSelected(std::string& name) {
    if (cursor >= iteration.size()) return false;
    name = iteration[cursor++];
    return true;
}

int CBigListView::SelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

void CBigListView::StartRename() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    const QModelIndex name = model.index(current.row(), 0);
    setCurrentIndex(name);
    edit(name);
}

void CBigListView::OpenStartupArchive(const QString& path) {
    if (path.isEmpty()) return;
    document.BigFile().Open(path.toLocal8Bit().toStdString());
    UpdateEntryList();
}
