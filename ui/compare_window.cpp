/*
 * Shows how two archives differ, in a window that deletes itself when closed: a filter box above a
 * table of compared entries, and a text pane with the diff of the current row. Compare hands the
 * work runner a job that compares the archives and opens both read-only, and a completion step
 * that fills CompareModel and reports the outcome. Choosing a row starts a second job that diffs
 * that entry between the two open documents. CompareModel keeps every entry plus a list of indices
 * that pass the filter, and view rows are positions in that list. Each job stops whatever job was
 * running before it starts.
 */
#include "ui/compare_window.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "disk/file_io.h"
#include "paths/name_text.h"
#include "ui/failure_lines.h"

namespace {

// The statuses in the order the filter box lists them, after its two broader choices, "every
// entry" and "content differs".
const EntryStatus kStatuses[] = {EntryStatus::Added, EntryStatus::Removed, EntryStatus::Changed,
                                 EntryStatus::StoredDifferently, EntryStatus::Same};

}  // namespace

// Same breaks out to the final return, so a value outside these cases also reads as "same".
QString CompareModel::StatusText(EntryStatus status) {
    switch (status) {
        case EntryStatus::Added:
            return tr("added");
        case EntryStatus::Removed:
            return tr("removed");
        case EntryStatus::Changed:
            return tr("changed");
        case EntryStatus::StoredDifferently:
            return tr("stored differently");
        case EntryStatus::Same:
            break;
    }
    return tr("same");
}

// Reapplies the current filter to the new entries, so the filter box's choice survives a new
// comparison; the model reset happens inside SetFilter.
void CompareModel::Reset(std::vector<ComparedEntry> entries) {
    all = std::move(entries);
    SetFilter(filter);
}

// -2 passes every entry, -1 passes only Added, Removed and Changed, and 0 or more passes that one
// status. For example, entries [Same, Added, StoredDifferently, Changed] under -1 give shown = {1,
// 3}.
void CompareModel::SetFilter(int status) {
    // The reset wraps the rebuild of shown so that attached views drop every index into the old
    // list.
    beginResetModel();
    filter = status;
    shown.clear();
    for (size_t i = 0; i < all.size(); ++i) {
        const EntryStatus s = all[i].status;
        const bool contentDiffers = s != EntryStatus::Same && s != EntryStatus::StoredDifferently;
        if (filter == -2 || (filter == -1 && contentDiffers) ||
            (filter >= 0 && s == static_cast<EntryStatus>(filter)))
            shown.push_back(i);
    }
    endResetModel();
}

int CompareModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown.size());
}

int CompareModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

// Only the Status column differs by column; every other column shows the entry's name converted to
// UTF-8.
QVariant CompareModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const ComparedEntry& e = At(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == Status) return StatusText(e.status);
        return QString::fromStdString(NameToUtf8(e.name));
    }
    // Only Added, Removed and Changed get a colour; any other status returns an empty variant, so
    // the view keeps its default text colour.
    if (role == Qt::ForegroundRole && index.column() == Status) {
        switch (e.status) {
            case EntryStatus::Added:
                return QColor(0, 128, 0);
            case EntryStatus::Removed:
                return QColor(176, 0, 0);
            case EntryStatus::Changed:
                return QColor(0, 64, 176);
            default:
                return {};
        }
    }
    return {};
}

QVariant CompareModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == Status ? tr("Status") : tr("Name");
}

CCompareWindow::CCompareWindow(QWidget* parent) : QMainWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    filter = new QComboBox;
    filter->addItem(tr("Every entry"), -2);
    filter->addItem(tr("Entries whose content differs"), -1);
    for (const EntryStatus s : kStatuses)
        filter->addItem(CompareModel::StatusText(s), static_cast<int>(s));
    // The signal is connected only further down, so this choice doesn't reach the model by itself;
    // SetFilter(-1) matches the box to its second item, "content differs".
    filter->setCurrentIndex(1);
    model.SetFilter(-1);
    list = new QTableView;
    list->setModel(&model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    diff = new QPlainTextEdit;
    diff->setReadOnly(true);
    diff->setFont(QFont(QStringLiteral("monospace")));
    diff->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(filter);
    layout->addWidget(list, 2);
    layout->addWidget(diff, 3);
    setCentralWidget(central);
    status = new QLabel;
    statusBar()->addWidget(status, 1);
    resize(1000, 750);
    connect(filter, &QComboBox::currentIndexChanged, this,
            [this] { model.SetFilter(filter->currentData().toInt()); });
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ShowRow(current.row()); });
}

// Stops any running job before the members its functions reach through this are destroyed.
CCompareWindow::~CCompareWindow() {
    work.Stop();
}

// A previous job is stopped first, because its functions write the paths, the documents and the
// model through this.
void CCompareWindow::Compare(const std::string& first, const std::string& second) {
    work.Stop();
    pathA = first;
    pathB = second;
    setWindowTitle(tr("Compare %1 with %2")
                       .arg(QString::fromStdString(fileio::NameOf(first)),
                            QString::fromStdString(fileio::NameOf(second))));
    status->setText(tr("Comparing..."));
    // Both of the job's functions share the entries and the failure text through shared pointers,
    // so the two values live as long as either function does.
    auto entries = std::make_shared<std::vector<ComparedEntry>>();
    auto failed = std::make_shared<QString>();
    work.Start(
        true,
        [this, entries, failed] {
            FailureLines lines;
            const Result compared =
                CompareArchives(fileio::SystemEnv(), pathA, pathB, 0, lines, *entries,
                                [this](size_t done, size_t total, const std::string& name) {
                                    return work.Report(done, total, name);
                                });
            // On failure, the gathered failure lines are preferred; compared.line is used only
            // when none were gathered.
            if (!compared)
                *failed =
                    lines.lines.isEmpty() ? QString::fromStdString(compared.line) : lines.lines;
            // Both archives are opened read-only even after a failed comparison; ShowRow's diffs
            // read from these two documents.
            docA = std::make_unique<Document>(fileio::SystemEnv());
            docB = std::make_unique<Document>(fileio::SystemEnv());
            docA->Open(pathA, OpenMode::Read);
            docB->Open(pathB, OpenMode::Read);
        },
        [this, entries, failed] {
            // Counts every status other than Same, so StoredDifferently entries are counted here
            // even though the default -1 filter hides them.
            size_t differ = 0;
            for (const ComparedEntry& e : *entries) differ += e.status != EntryStatus::Same;
            // The count above must come first, because *entries is left moved-from after this.
            model.Reset(std::move(*entries));
            status->setText(failed->isEmpty() ? tr("%1 entries differ").arg(differ)
                                              : tr("The comparison failed"));
            if (!failed->isEmpty()) QMessageBox::warning(this, tr("Compare"), *failed);
            emit Compared();
        });
}

void CCompareWindow::ShowRow(int row) {
    // Clearing first means a row out of range, such as -1 when a model reset leaves no current
    // row, ends with an empty pane.
    diff->clear();
    if (row < 0 || row >= model.rowCount()) return;
    // Copied into the job by value, so the job does not depend on the model's rows staying as they
    // are.
    const ComparedEntry entry = model.At(row);
    auto text = std::make_shared<std::string>();
    auto binary = std::make_shared<bool>(false);
    work.Stop();
    work.Start(
        false,
        [this, entry, text, binary] {
            // Does nothing until a comparison has opened both documents. The text then stays empty
            // and, with binary false, the loop below inserts nothing.
            if (docA && docB) DiffEntryText(*docA, *docB, entry.name, *text, *binary);
        },
        [this, text, binary] {
            if (*binary) {
                diff->setPlainText(tr("Binary entries differ"));
            } else {
                // Each line coloured as diff --color shows it.
                QTextCursor cursor(diff->document());
                const QStringList lines = QString::fromUtf8(text->c_str()).split('\n');
                // Text that ends in a newline splits with an empty last piece, and only that piece
                // is skipped. For "a\nb\n" split to [a, b, ""], a and b are inserted, each with
                // its break. For "a\nb", b is inserted without one.
                for (qsizetype k = 0;
                     k + 1 < lines.size() || (k < lines.size() && !lines[k].isEmpty()); ++k) {
                    const QString& line = lines[k];
                    QTextCharFormat format;
                    // The +++ and --- file headers are tested before single + and -, so they are
                    // set in bold rather than coloured as added or removed lines.
                    if (line.startsWith("+++") || line.startsWith("---")) {
                        format.setFontWeight(QFont::Bold);
                    } else if (line.startsWith('+')) {
                        format.setForeground(QColor(0, 112, 0));
                    } else if (line.startsWith('-')) {
                        format.setForeground(QColor(176, 0, 0));
                    } else if (line.startsWith("@@")) {
                        format.setForeground(QColor(0, 64, 176));
                    }
                    cursor.insertText(line + (k + 1 < lines.size() ? "\n" : ""), format);
                }
            }
            emit Shown();
        });
}
