/*
 * Lists the open archive's entries and folders through an EntryModel built from the document's
 * archive, and keeps the user's place as the model is read again. Sorting by a clicked heading,
 * filtering and moving between folders all rebuild the rows, so the selection is saved as
 * case-folded names and picked out again afterwards. The document reads the selection and the
 * shown folder through callbacks set here, which the destructor clears. Renames are edited in
 * place and their results come back queued from the model and the document. Files dropped in are
 * imported, and rows dragged out are exported first.
 */
#include "ui/big_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "ui/big_document.h"
#include "ui/drag_out.h"
#include "ui/engine_text.h"

namespace {

QString Folded(const QString& name) {
    // ASCII folding, as the engine compares names.
    QString out = name;
    // Only A to Z change, so "Ab.TXT" becomes "ab.txt" and any other character stays as it is.
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    }
    return out;
}

}  // namespace

// The model wraps the document's archive and is owned by the view, so it lives exactly as long as
// the view does.
CBigListView::CBigListView(CBigDocument& owner, QWidget* parent)
    : QTableView(parent), document(owner), model(owner.Archive()) {
    setModel(&model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    // Editing starts from the platform's edit key or from a click on a row already selected, never
    // from a double click, which opens the row instead.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    FitValueColumns();
    // The Filename column takes what the value columns leave.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Files dropped in are imported; rows dragged out go as exported files.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
    // Header clicks drive sorting here through model.Refresh, rather than through the view's own
    // sorting.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CBigListView::OnHeaderClicked);
    // Every selection change refreshes selectedNames, so a later rebuild can restore the rows by
    // name.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CBigListView::RememberSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CBigListView::PreviewChanged);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CBigListView::PreviewChanged);
    // The rename runs once the editor has gone, not inside its commit.
    connect(
        &model, &EntryModel::RenameRequested, this,
        [this](int index, const QByteArray& oldName, const QString& name) {
            // Offered again if refused, unless the user has gone on to
            // another row (the editor commits when it loses the focus).
            const QModelIndex current = currentIndex();
            // Example: while renaming "a.txt" to "b.txt", if the current row is still that entry,
            // resumable becomes "a.txt" and a refusal reopens the editor. If the name was left
            // unchanged, or the user has moved to another row, nothing is kept.
            resumable = current.isValid() && model.EntryIndex(current.row()) == index &&
                                name != EntryText(oldName.toStdString())
                            ? oldName
                            : QByteArray();
            this->document.EndRename(index, oldName.toStdString(), name);
        },
        Qt::QueuedConnection);
    connect(
        &model, &EntryModel::FolderRenameRequested, this,
        [this](const QByteArray& path, const QString& name) {
            // FolderAt gives -1 for a row that holds an entry, so only a current folder row can
            // keep the rename resumable.
            const int folder = currentIndex().isValid() ? model.FolderAt(currentIndex().row()) : -1;
            resumable = folder >= 0 && model.Tree().PathOf(folder) == path.toStdString() &&
                                name != EntryText(path.toStdString())
                            ? path
                            : QByteArray();
            this->document.EndFolderRename(path.toStdString(), name);
        },
        Qt::QueuedConnection);
    connect(&document, &CBigDocument::RenameRequested, this, &CBigListView::StartRename);
    // Once the command has ended and the list has been read again.
    connect(&document, &CBigDocument::RenameRefused, this, &CBigListView::ResumeRename,
            Qt::QueuedConnection);
    // The document pulls the selected entry indices on demand instead of receiving them with each
    // change.
    document.SetSelection([this] { return SelectedIndices(); });
    document.SetShownFolder([this] { return model.ShownPath(); });
}

// Clearing both callbacks stops the document from calling into a view that no longer exists.
CBigListView::~CBigListView() {
    document.SetSelection({});
    document.SetShownFolder({});
}

// A click on the sorted column flips its direction. A click on another column sorts that column
// ascending, so clicking column 2, then 2, then 3 gives ascending, descending, ascending.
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

std::vector<int> CBigListView::SelectedRowNumbers() const {
    // Straight from the selection's ranges: Qt's selectedRows() tests every
    // row against every range, which takes seconds for thousands of ranges.
    std::vector<bool> taken(static_cast<size_t>(model.rowCount()), false);
    std::vector<int> rows;
    // Example: overlapping ranges over rows 2–4 and 3–6 give 2, 3, 4, 5 and 6 once each. A
    // negative top is clamped to 0, and rows past the model's end are skipped.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < model.rowCount();
             ++row) {
            if (taken[static_cast<size_t>(row)]) continue;
            taken[static_cast<size_t>(row)] = true;
            rows.push_back(row);
        }
    }
    // The ranges come in the order they were selected, so the rows are sorted into row order
    // afterwards.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CBigListView::RememberSelection() {
    selectedNames.clear();
    for (const int row : SelectedRowNumbers()) selectedNames.push_back(Folded(model.NameAt(row)));
}

void CBigListView::UpdateEntryList() {
    // The names selected before the command: reading them from the rows now
    // would give the names the engine holds at those indices after it.
    const std::vector<QString> names = selectedNames;
    // Refresh resets the model with the current sort, which clears the selection.
    model.Refresh(sortColumn, sortDescending);
    RestoreSelection(names);
    emit ListChanged();
    emit PreviewChanged();
    // FolderShown is sent only when the folder differs from the last one reported, and lastFolder
    // is updated in the same step.
    if (model.Folder() != lastFolder) emit FolderShown(lastFolder = model.Folder());
}

void CBigListView::ShowFolder(int folder) {
    // Changing the folder replaces the rows, so the remembered names are taken again and the first
    // row becomes current without being selected.
    model.SetFolder(folder);
    RememberSelection();
    if (model.rowCount() > 0)
        selectionModel()->setCurrentIndex(model.index(0, 0), QItemSelectionModel::NoUpdate);
    emit ListChanged();
    emit PreviewChanged();
    emit FolderShown(lastFolder = model.Folder());
}

void CBigListView::GoUp() {
    const int shown = model.Folder();
    // Below 0 there is no parent to show: 0 is the root, and -1 is the flat list.
    if (shown <= 0) return;
    ShowFolder(model.Tree().At(shown).parent);
    // The folder left is the row to go on from.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.FolderAt(row) != shown) continue;
        selectionModel()->setCurrentIndex(
            model.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        break;
    }
}

// Only a Backspace with no modifiers goes up a folder; any other key, including Backspace with
// modifiers, goes to the table.
void CBigListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        GoUp();
        return;
    }
    QTableView::keyPressEvent(event);
}

namespace {

// Room beside a text in a cell, and beside a heading for the sort arrow.
int CellPadding(const QWidget* view) {
    // The padding is twice the header margin plus the width of one 'M'.
    return 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin) +
           view->fontMetrics().horizontalAdvance('M');
}

int ArrowRoom(const QWidget* view) {
    return view->style()->pixelMetric(QStyle::PM_HeaderMarkSize) + CellPadding(view);
}

}  // namespace

void CBigListView::FitValueColumns() {
    const QFontMetrics fm(font());
    // A formatted INT32_MAX serves as the widest size any cell can show.
    const QString largest = EntryModel::FormatSize(INT32_MAX);
    // There is one text per column, indexed by column number, so the model must not have more than
    // four columns. Column 0 stretches, so its text is never used.
    const QString widest[] = {QString(), QStringLiteral("0x00000000"), largest,
                              QStringLiteral("yes (%1)").arg(largest)};
    // Never narrower than their widest value: a saved width may only add.
    for (int column = 1; column < model.columnCount(); ++column) {
        const int heading = horizontalHeader()->sectionSizeHint(column) + ArrowRoom(this);
        const int whole = qMax(heading, fm.horizontalAdvance(widest[column]) + CellPadding(this));
        setColumnWidth(column, qMax(whole, columnWidth(column)));
    }
}

void CBigListView::SaveLayout(QSettings& settings) const {
    settings.setValue(QStringLiteral("Columns"), horizontalHeader()->saveState());
    settings.setValue(QStringLiteral("Sort column"), sortColumn);
    settings.setValue(QStringLiteral("Sort descending"), sortDescending);
}

void CBigListView::RestoreLayout(const QSettings& settings) {
    horizontalHeader()->restoreState(settings.value(QStringLiteral("Columns")).toByteArray());
    // An earlier version's widths may cut a value, and its Filename column
    // had a width of its own.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    FitValueColumns();
    // A saved column out of range is clamped: with four columns a saved 7 becomes 3, and -1 means
    // unsorted.
    sortColumn = qBound(-1, settings.value(QStringLiteral("Sort column"), -1).toInt(),
                        model.columnCount() - 1);
    sortDescending = settings.value(QStringLiteral("Sort descending"), false).toBool();
    horizontalHeader()->setSortIndicatorShown(sortColumn >= 0);
    if (sortColumn >= 0)
        horizontalHeader()->setSortIndicator(
            sortColumn, sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CBigListView::SetFilter(const QString& text) {
    // The names are copied before the model changes, since the rebuild and the selection that
    // follows rewrite selectedNames.
    const std::vector<QString> names = selectedNames;
    model.SetFilter(text);
    RestoreSelection(names);
    emit ListChanged();
    emit PreviewChanged();
}

void CBigListView::RestoreSelection(const std::vector<QString>& names) {
    const std::unordered_set<QString> selected(names.begin(), names.end());
    // With nothing remembered, the rows stay as the reset left them, with no selection.
    if (!selected.empty()) {
        // One range per run of selected rows: the selection model merges
        // ranges one by one, which costs far too much for single rows.
        QItemSelection restore;
        const int last = model.columnCount() - 1;
        int runStart = -1;
        // The loop runs one row past the end so that a run reaching the last row is closed.
        // Example: selected rows 2, 3, 4 and 7 give the ranges 2–4 and 7–7.
        for (int row = 0; row <= model.rowCount(); ++row) {
            const bool take = row < model.rowCount() && selected.count(Folded(model.NameAt(row)));
            if (take && runStart < 0) runStart = row;
            if (!take && runStart >= 0) {
                restore.append(
                    QItemSelectionRange(model.index(runStart, 0), model.index(row - 1, last)));
                runStart = -1;
            }
        }
        selectionModel()->select(restore, QItemSelectionModel::ClearAndSelect);
    }
    // The reset cleared the selection without a signal.
    RememberSelection();
}

std::vector<int> CBigListView::SelectedIndices() const {
    std::vector<int> indices;
    // A folder row stands for every entry beneath it, so one selected folder can add many indices.
    for (const int row : SelectedRowNumbers()) {
        const int folder = model.FolderAt(row);
        if (folder < 0) {
            indices.push_back(model.EntryIndex(row));
            continue;
        }
        const std::vector<int> below = model.Tree().EntriesBelow(folder);
        indices.insert(indices.end(), below.begin(), below.end());
    }
    return indices;
}

// The current row counts only while it is selected. Otherwise the topmost selected row is used,
// and -1 is returned when nothing is selected.
int CBigListView::PreviewIndex() const {
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), {})) {
        return model.EntryIndex(current.row());
    }
    int first = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (first < 0 || range.top() < first) first = range.top();
    }
    return first >= 0 && first < model.rowCount() ? model.EntryIndex(first) : -1;
}

QStringList CBigListView::DroppedPaths(const QMimeData* mime, const QObject* source) const {
    // A drag that started in this view is refused, so rows dragged out and back are not imported.
    // A single non-local URL rejects the whole drop.
    if (source == this || mime == nullptr || !mime->hasUrls()) return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) return {};
        paths << url.toLocalFile();
    }
    return paths;
}

void CBigListView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void CBigListView::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedPaths(event->mimeData(), event->source()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CBigListView::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedPaths(event->mimeData(), event->source());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The import asks questions and shows progress: not inside the drop,
    // while the program the files come from waits for its answer.
    const int folder = model.Folder();
    // The import goes to the shown folder, whose path text is given; in the flat list, folder -1,
    // the text is empty.
    const QString below = folder >= 0 ? EntryText(model.Tree().PathOf(folder)) : QString();
    QMetaObject::invokeMethod(
        this, [this, paths, below] { document.DropFiles(paths, below); }, Qt::QueuedConnection);
}

void CBigListView::startDrag(Qt::DropActions) {
    int depth = 0;
    // Example: a folder two levels below the root gives a depth of 2, while the root or the flat
    // list gives 0.
    for (int f = model.Folder(); f > 0; f = model.Tree().At(f).parent) ++depth;
    // The entries are written out as work; the drag starts once they are.
    document.ExportForDrag([this](QMimeData* mime) { DragWrittenOut(this, mime); }, depth);
}

bool CBigListView::GetFirstSelected(std::string& name) {
    // The selected entry names are copied into iteration, so GetNextSelected walks a fixed list
    // even if the selection changes meanwhile.
    iteration.clear();
    const std::vector<EntryInfo>& entries = model.Entries();
    for (const int index : SelectedIndices()) {
        iteration.push_back(entries[static_cast<size_t>(index)].name);
    }
    cursor = 0;
    return GetNextSelected(name);
}

bool CBigListView::GetNextSelected(std::string& name) {
    if (cursor >= iteration.size()) return false;
    name = iteration[cursor++];
    return true;
}

// This counts rows, so a folder row counts as one, whereas SelectedIndices counts every entry
// below it.
int CBigListView::SelectedCount() const {
    return static_cast<int>(SelectedRowNumbers().size());
}

void CBigListView::StartRename() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    // The editor always opens on the name column, whatever column is current.
    const QModelIndex name = model.index(current.row(), 0);
    setCurrentIndex(name);
    edit(name);
}

void CBigListView::ResumeRename(const QByteArray& old, bool folder, const QString& typed) {
    // The saved name is cleared here, so each refusal resumes at most once, and only for the
    // rename that was saved.
    if (old.isEmpty() || old != resumable) return;
    resumable.clear();
    const std::string name = old.toStdString();
    for (int row = 0; row < model.rowCount(); ++row) {
        const int entry = model.EntryIndex(row);
        const bool same =
            folder ? model.FolderAt(row) >= 0 && model.Tree().PathOf(model.FolderAt(row)) == name
                   : entry >= 0 && model.Entries()[static_cast<size_t>(entry)].name == name;
        if (!same) continue;
        const QModelIndex index = model.index(row, 0);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        edit(index);
        // What the row's editor showed: the name after the folder shown, a
        // folder's without its closing backslash.
        QString shown = typed.mid(EntryText(model.ShownPath()).size());
        if (folder && shown.endsWith(QLatin1Char('\\'))) shown.chop(1);
        // If the row's editor is not a QLineEdit, it keeps its own text.
        if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(index))) editor->setText(shown);
        return;
    }
}

// Returns false and leaves the selection untouched when no row shows the folder.
bool CBigListView::SelectFolderRow(int folder) {
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.FolderAt(row) != folder) continue;
        const QModelIndex index = model.index(row, 0);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    return false;
}
