/*
 * Shows a set of archives read as one: SetTreeModel lays the set's shown names into a folder tree,
 * each name drawn from its winning version, and CSetWindow keeps the ArchiveSet, the archive order
 * and the preview around that tree. Loading, previewing and exporting each stop any running work,
 * then start new work on `work`: the worker closure reads archives, and the finishing closure
 * updates the widgets. Any change to the set (load, reorder, first-wins, conflicts filter) goes
 * through Relay, which resets the model and clears the preview. Export and drag-out share
 * WriteWinners, which groups the chosen names by their winning archive and extracts each group.
 */
#include "ui/set_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "disk/file_io.h"
#include "document/document_batches.h"
#include "paths/name_text.h"
#include "ui/big_document.h"
#include "ui/drag_out.h"
#include "ui/failure_lines.h"

namespace {

// Converts a stored name to UTF-8 for display.
QString Text(const std::string& name) {
    return QString::fromStdString(NameToUtf8(name));
}

QString FileName(const std::string& path) {
    return QString::fromStdString(fileio::NameOf(path));
}

// A positive unpacked size marks a packed entry, shown with that size in parentheses; anything
// else reads as plain.
QString StoredText(const EntryInfo& e) {
    return e.unpackedSize > 0 ? QStringLiteral("10FB (%1)").arg(e.unpackedSize)
                              : QStringLiteral("plain");
}

}  // namespace

// Runs between beginResetModel and endResetModel so attached views drop every index they hold.
// Position k in `names`, `winners` and the tree's entries refers to the same name. A folder's
// children list its subfolders first, then its entries.
void SetTreeModel::Reset(const ArchiveSet* from, bool conflictsOnly) {
    beginResetModel();
    set = from;
    // A null set leaves the model empty, and every other method then sees tree.Count() == 0.
    names = set != nullptr ? set->InNameOrder(conflictsOnly) : std::vector<size_t>();
    winners.clear();
    winners.reserve(names.size());
    for (const size_t name : names) winners.push_back(set->Entry(set->Winner(name)));
    tree.Build(winners);
    rowInParent.assign(tree.Count(), 0);
    rowInFolder.assign(winners.size(), 0);
    for (size_t f = 0; f < tree.Count(); ++f) {
        const FolderTree::Folder& folder = tree.At(static_cast<int>(f));
        for (size_t k = 0; k < folder.folders.size(); ++k)
            rowInParent[static_cast<size_t>(folder.folders[k])] = static_cast<int>(k);
        // Entries come after the folder's subfolders: with 2 subfolders, entry k = 0 sits at row
        // 2.
        for (size_t k = 0; k < folder.entries.size(); ++k)
            rowInFolder[static_cast<size_t>(folder.entries[k])] =
                static_cast<int>(folder.folders.size() + k);
    }
    endResetModel();
}

// A row's id: a folder's number times two, or an entry's position times two
// plus one.
QModelIndex SetTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= Columns || tree.Count() == 0) return {};
    const int folder = parent.isValid() ? static_cast<int>(parent.internalId() / 2) : 0;
    // Entry rows (odd ids) have no children.
    if (parent.isValid() && parent.internalId() % 2 == 1) return {};
    const FolderTree::Folder& f = tree.At(folder);
    const auto r = static_cast<size_t>(row);
    if (r < f.folders.size())
        return createIndex(row, column, static_cast<quintptr>(f.folders[r]) * 2);
    // Rows past the subfolders index the folder's entries; a row beyond both yields an invalid
    // index.
    if (r - f.folders.size() < f.entries.size())
        return createIndex(row, column,
                           static_cast<quintptr>(f.entries[r - f.folders.size()]) * 2 + 1);
    return {};
}

QModelIndex SetTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const quintptr id = child.internalId();
    // An entry's parent is the folder holding it; a folder's parent is read from the tree. For
    // example, id 9 is entry position 4, whose folder is tree.FolderOf(4).
    const int folder = id % 2 == 1 ? tree.FolderOf(static_cast<int>(id / 2))
                                   : tree.At(static_cast<int>(id / 2)).parent;
    // Folder 0 is the root, which views reach through an invalid index, so it and anything below
    // zero get no index of their own.
    if (folder <= 0) return {};
    return createIndex(rowInParent[static_cast<size_t>(folder)], 0,
                       static_cast<quintptr>(folder) * 2);
}

int SetTreeModel::rowCount(const QModelIndex& parent) const {
    if (tree.Count() == 0 || parent.column() > 0) return 0;
    // Entries have no children; a folder's row count is its subfolders plus its entries.
    if (parent.isValid() && parent.internalId() % 2 == 1) return 0;
    const FolderTree::Folder& f =
        tree.At(parent.isValid() ? static_cast<int>(parent.internalId() / 2) : 0);
    return static_cast<int>(f.folders.size() + f.entries.size());
}

int SetTreeModel::columnCount(const QModelIndex&) const {
    return Columns;
}

int SetTreeModel::NameOf(const QModelIndex& index) const {
    // Folder rows (even ids) carry no name number.
    if (!index.isValid() || index.internalId() % 2 == 0) return -1;
    return static_cast<int>(names[index.internalId() / 2]);
}

std::string SetTreeModel::PathOf(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const quintptr id = index.internalId();
    if (id % 2 == 1) return winners[id / 2].name;
    std::string path = tree.PathOf(static_cast<int>(id / 2));
    // For example, a folder path of "art/" comes back as "art".
    if (!path.empty()) path.pop_back();  // its last separator
    return path;
}

std::vector<size_t> SetTreeModel::NamesBelow(const QModelIndex& index) const {
    // An invalid index stands for the root, so every shown name is returned.
    if (!index.isValid()) return names;
    if (index.internalId() % 2 == 1) return {names[index.internalId() / 2]};
    std::vector<size_t> below;
    for (const int pos : tree.EntriesBelow(static_cast<int>(index.internalId() / 2)))
        below.push_back(names[static_cast<size_t>(pos)]);
    return below;
}

QVariant SetTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const quintptr id = index.internalId();
    if (id % 2 == 0) {
        const FolderTree::Folder& f = tree.At(static_cast<int>(id / 2));
        if (index.column() == Name) return Text(f.name);
        if (index.column() == Size) return QVariant::fromValue<qulonglong>(f.below);
        return {};
    }
    const size_t pos = id / 2;
    const EntryInfo& e = winners[pos];
    // The first version's archive fills the Archive column, and every later version is listed
    // under Overrides.
    const std::vector<ArchiveSet::Version> versions = set->Versions(names[pos]);
    switch (index.column()) {
        case Name: {
            const std::string& name = e.name;
            const size_t cut = name.find_last_of("\\/");
            return Text(cut == std::string::npos ? name : name.substr(cut + 1));
        }
        case Archive:
            return FileName(set->Archives()[versions[0].archive]);
        case Size:
            // A packed entry shows its unpacked size, others their stored size.
            return e.unpackedSize > 0 ? e.unpackedSize : e.size;
        case Stored:
            return StoredText(e);
        case Overrides: {
            QStringList over;
            for (size_t k = 1; k < versions.size(); ++k)
                over << FileName(set->Archives()[versions[k].archive]);
            // A name that only one archive holds shows an empty cell.
            return over.isEmpty() ? QString() : QStringLiteral("overrides ") + over.join(", ");
        }
        default:
            return {};
    }
}

QVariant SetTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The titles follow the Column enum's order.
    static const char* const kTitles[] = {"Name", "Archive", "Size", "Stored", "Overrides"};
    return section >= 0 && section < Columns ? tr(kTitles[section]) : QVariant();
}

CSetWindow::CSetWindow(CBigDocument& main, QWidget* parent)
    : QMainWindow(parent), mainWindow(main) {
    setWindowTitle(tr("Set of Archives"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    archives = new QListWidget;
    sideLayout->addWidget(new QLabel(tr("Archives, in the order the game reads them:")));
    sideLayout->addWidget(archives);
    auto* buttons = new QHBoxLayout;
    auto* up = new QPushButton(tr("Up"));
    auto* down = new QPushButton(tr("Down"));
    auto* add = new QPushButton(tr("Add Archives..."));
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addWidget(add);
    sideLayout->addLayout(buttons);
    firstWins = new QCheckBox(tr("The first archive that holds a name wins"));
    conflicts = new QCheckBox(tr("Show only names several archives hold"));
    // Named for the tests and for accessibility tools.
    firstWins->setObjectName(QStringLiteral("firstWins"));
    conflicts->setObjectName(QStringLiteral("conflicts"));
    archives->setObjectName(QStringLiteral("archives"));
    up->setObjectName(QStringLiteral("up"));
    sideLayout->addWidget(firstWins);
    sideLayout->addWidget(conflicts);

    tree = new SetTreeView;
    tree->setModel(&model);
    tree->setDragEnabled(true);
    tree->header()->resizeSection(SetTreeModel::Name, 260);
    // The view asks the window for the drag's data; the window writes the files first and then
    // calls `ready`.
    tree->dragOut = [this](std::function<void(QMimeData*)> ready) { DragOut(std::move(ready)); };
    tree->setUniformRowHeights(true);
    // Several rows may be chosen, and export and drag-out take every chosen row.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* preview = new QWidget;
    auto* previewLayout = new QVBoxLayout(preview);
    versions = new QTreeWidget;
    versions->setHeaderLabels({tr("Archive"), tr("Size"), tr("Stored"), tr("CRC-32"), tr("")});
    versions->setRootIsDecorated(false);
    text = new QPlainTextEdit;
    text->setReadOnly(true);
    previewLayout->addWidget(new QLabel(tr("Every archive's version, the winner first:")));
    previewLayout->addWidget(versions, 1);
    previewLayout->addWidget(text, 3);
    auto* exportButton = new QPushButton(tr("Export..."));
    auto* openButton = new QPushButton(tr("Open Archive"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(exportButton);
    actions->addWidget(openButton);
    previewLayout->addLayout(actions);

    auto* split = new QSplitter;
    split->addWidget(side);
    split->addWidget(tree);
    split->addWidget(preview);
    // The tree gets 3 parts of the width and the preview 2; the side list keeps the default
    // factor.
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 2);
    setCentralWidget(split);
    status = new QLabel;
    statusBar()->addWidget(status, 1);
    resize(1200, 700);

    connect(up, &QPushButton::clicked, this, [this] { MoveArchive(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveArchive(1); });
    connect(add, &QPushButton::clicked, this, [this] {
        const QStringList files = QFileDialog::getOpenFileNames(
            this, tr("Add Archives"), QString(), tr("BIG archives (*.big);;All files (*)"));
        if (files.isEmpty()) return;
        // New files go after the current archives, and the whole set is read again.
        std::vector<std::string> paths = set.Archives();
        for (const QString& file : files) paths.push_back(file.toStdString());
        Load(paths);
    });
    connect(firstWins, &QCheckBox::toggled, this, [this](bool on) {
        set.SetFirstWins(on);
        Relay();
    });
    connect(conflicts, &QCheckBox::toggled, this, [this] { Relay(); });
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { ShowName(model.NameOf(current)); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Export Winners To"));
        if (!folder.isEmpty()) ExportTo(folder);
    });
    connect(openButton, &QPushButton::clicked, this, &CSetWindow::OpenChosenArchive);
}

CSetWindow::~CSetWindow() {
    // Stops the work first, because the worker closures use this window's members.
    work.Stop();
}

void CSetWindow::Load(const std::vector<std::string>& paths) {
    // Stops any earlier work so that two loads never fill the set at once.
    work.Stop();
    status->setText(tr("Reading the archives' directories..."));
    auto loaded = std::make_shared<ArchiveSet>();
    auto failed = std::make_shared<QString>();
    work.Start(
        false,
        [this, paths, loaded, failed] {
            FailureLines lines;
            std::vector<std::string> archivesGiven;
            for (const std::string& path : paths) {
                // A folder stands for the archives ArchivesIn finds in it; anything else is taken
                // as an archive.
                if (!fileio::IsFolder(fileio::SystemEnv(), path)) {
                    archivesGiven.push_back(path);
                    continue;
                }
                std::vector<std::string> inFolder;
                ArchiveSet::ArchivesIn(fileio::SystemEnv(), path, inFolder, lines);
                archivesGiven.insert(archivesGiven.end(), inFolder.begin(), inFolder.end());
            }
            // A failed load and any failure line both count as failures, so a partial read still
            // shows its warning.
            if (!loaded->Load(fileio::SystemEnv(), archivesGiven, 0, lines) ||
                !lines.lines.isEmpty())
                *failed = lines.lines;
        },
        [this, loaded, failed] {
            if (!failed->isEmpty()) {
                QMessageBox::warning(this, tr("Open Set"), *failed);
                status->setText(tr("The set could not be read."));
                // When no archive could be read, the current set stays; otherwise the partly read
                // set replaces it, even after the warning.
                if (loaded->Archives().empty()) return;
            }
            // The readers are keyed by path, so documents opened for the old set would be reused
            // for the new one.
            readers.clear();
            set = std::move(*loaded);
            set.SetFirstWins(firstWins->isChecked());
            Relay();
            emit Loaded();
        });
}

void CSetWindow::Relay() {
    // Rebuilds the side list from the set's current order, resets the tree with the conflicts
    // filter, and clears the preview because no row stays current after a reset.
    archives->clear();
    for (const std::string& path : set.Archives()) archives->addItem(QString::fromStdString(path));
    model.Reset(&set, conflicts->isChecked());
    status->setText(
        tr("%1 archives, %2 names shown").arg(set.Archives().size()).arg(model.Shown()));
    versions->clear();
    text->clear();
}

void CSetWindow::MoveArchive(int by) {
    const int row = archives->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= archives->count()) return;
    // Swaps two places in an identity order: with 3 archives, moving row 1 up gives {1, 0, 2}.
    std::vector<size_t> order(set.Archives().size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::swap(order[static_cast<size_t>(row)], order[static_cast<size_t>(to)]);
    set.Reorder(order);
    Relay();
    // Selects the row again after Relay, because Relay has refilled the list.
    archives->setCurrentRow(to);
}

// Opens each archive on its first use and reuses it for later previews; the map entry is created
// empty on lookup.
Document& CSetWindow::Reader(const std::string& path) {
    std::unique_ptr<Document>& doc = readers[path];
    if (!doc) {
        doc = std::make_unique<Document>(fileio::SystemEnv());
        doc->Open(path, OpenMode::Read);
    }
    return *doc;
}

void CSetWindow::ShowName(int name) {
    versions->clear();
    text->clear();
    if (name < 0) return;
    struct Row {
        std::string archive;
        EntryFacts facts;
    };
    auto rows = std::make_shared<std::vector<Row>>();
    auto shown = std::make_shared<QString>();
    // The archive paths and entry indices are copied here, so the worker reads them without
    // touching the set.
    std::vector<std::pair<std::string, int>> wanted;
    for (const ArchiveSet::Version& v : set.Versions(static_cast<size_t>(name)))
        wanted.push_back({set.Archives()[v.archive], v.index});
    work.Stop();
    work.Start(
        false,
        [this, wanted, rows, shown] {
            for (const auto& [path, index] : wanted) {
                Document& doc = Reader(path);
                rows->push_back({path, doc.DescribeEntry(index)});
            }
            std::vector<uint8_t> bytes;
            // Only the first version's contents are previewed, and only its first 256 KiB are
            // checked for a zero byte. Any zero makes the preview a size line; otherwise up to
            // 262144 bytes are decoded as UTF-8.
            if (!wanted.empty() &&
                Reader(wanted[0].first).ReadEntryContents(wanted[0].second, bytes)) {
                const size_t shownBytes = std::min<size_t>(bytes.size(), 256 * 1024);
                if (std::find(bytes.begin(), bytes.begin() + shownBytes, 0) !=
                    bytes.begin() + shownBytes) {
                    *shown = tr("Binary bytes, %1 bytes").arg(bytes.size());
                } else {
                    *shown = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<int>(shownBytes));
                }
            }
        },
        [this, rows, shown] {
            bool first = true;
            for (const Row& row : *rows) {
                // Builds an EntryInfo from the facts so that StoredText can describe them.
                EntryInfo info;
                info.size = row.facts.size;
                info.unpackedSize = row.facts.unpackedSize;
                // The CRC is shown as 8 upper-case hex digits, for example 0x1a2b as 00001A2B. The
                // first row, the winner, is marked as winning.
                auto* item = new QTreeWidgetItem(
                    {FileName(row.archive),
                     QString::number(info.unpackedSize > 0 ? info.unpackedSize : info.size),
                     StoredText(info),
                     row.facts.read ? QStringLiteral("%1")
                                          .arg(row.facts.crc, 8, 16, QLatin1Char('0'))
                                          .toUpper()
                                    : tr("unreadable"),
                     first ? tr("wins") : tr("overridden")});
                versions->addTopLevelItem(item);
                first = false;
            }
            text->setPlainText(*shown);
            emit Shown();
        });
}

void CSetWindow::ExportTo(const QString& folder) {
    status->setText(tr("Exporting..."));
    WriteWinners(folder.toStdString(), [this](size_t written, const QString& failed) {
        status->setText(tr("Exported %1 entries").arg(written));
        if (!failed.isEmpty()) QMessageBox::warning(this, tr("Export"), failed);
    });
}

// A folder row and a name below it can both be chosen, so the names are sorted and duplicates
// removed before grouping.
void CSetWindow::WriteWinners(const std::string& target,
                              std::function<void(size_t, const QString&)> then) {
    // Each archive's winners among the chosen names (every name when none
    // is chosen), in the names' order.
    std::vector<size_t> chosen;
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    if (rows.isEmpty()) chosen = model.NamesBelow({});
    for (const QModelIndex& row : rows) {
        const std::vector<size_t> below = model.NamesBelow(row);
        chosen.insert(chosen.end(), below.begin(), below.end());
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    // Indexed by the archive's place in the set; each list holds the entry indices in that archive
    // that win a chosen name.
    auto perArchive = std::make_shared<std::vector<std::vector<int>>>(set.Archives().size());
    for (const size_t name : chosen) {
        const ArchiveSet::Version won = set.Winner(name);
        (*perArchive)[won.archive].push_back(won.index);
    }
    const std::vector<std::string> paths = set.Archives();
    auto failed = std::make_shared<QString>();
    auto written = std::make_shared<size_t>(0);
    work.Stop();
    work.Start(
        true,
        [this, perArchive, paths, failed, written, target] {
            FailureLines lines;
            for (size_t a = 0; a < paths.size(); ++a) {
                if ((*perArchive)[a].empty()) continue;
                Document doc(fileio::SystemEnv());
                doc.Log().AttachChild(&lines);
                if (doc.Open(paths[a], OpenMode::Read)) {
                    DocumentBatches batches(doc);
                    // Progress goes through work.Report, and its result is returned to the batch.
                    batches.SetProgress([this](size_t done, size_t total, const std::string& n) {
                        return work.Report(done, total, n);
                    });
                    *written +=
                        batches.Extract((*perArchive)[a], target, Existing::Replace).succeeded;
                }
                doc.Close();
                doc.Log().DetachChild(&lines);
            }
            *failed = lines.lines;
        },
        [failed, written, then] { then(*written, *failed); });
}

void CSetWindow::DragOut(std::function<void(QMimeData*)> ready) {
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    // Each drag replaces the previous temporary folder, which deletes that folder along with the
    // files it holds.
    dragFolder = std::make_unique<QTemporaryDir>();
    if (rows.isEmpty() || !dragFolder->isValid()) return ready(nullptr);
    // What each chosen row is once written: its path below the folder.
    QStringList paths;
    for (const QModelIndex& row : rows) {
        std::string path = model.PathOf(row);
        // Backslashes become '/' so the path joins the folder as subfolders: "data\art\a.tga"
        // becomes "<folder>/data/art/a.tga".
        std::replace(path.begin(), path.end(), '\\', '/');
        paths << QDir(dragFolder->path()).filePath(Text(path));
    }
    WriteWinners(dragFolder->path().toStdString(), [paths, ready](size_t, const QString& failed) {
        QList<QUrl> urls;
        for (const QString& path : paths) {
            // Only rows whose file or folder now exists are dragged; any failure line, or no file
            // at all, gives a null drag.
            if (QFileInfo::exists(path)) urls << QUrl::fromLocalFile(path);
        }
        if (!failed.isEmpty() || urls.isEmpty()) return ready(nullptr);
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        ready(mime);
    });
}

void SetTreeView::startDrag(Qt::DropActions) {
    // The supported actions are ignored; the mime data comes back through the callback, and
    // DragWrittenOut receives it.
    if (!dragOut) return;
    // The winners are written out as work; the drag starts once they are.
    dragOut([this](QMimeData* mime) { DragWrittenOut(this, mime); });
}

void CSetWindow::OpenChosenArchive() {
    // Opens, in the main window, the archive holding the current name's winner; folder rows do
    // nothing.
    const int name = model.NameOf(tree->currentIndex());
    if (name < 0) return;
    const ArchiveSet::Version won = set.Winner(static_cast<size_t>(name));
    mainWindow.OpenRecent(QString::fromStdString(set.Archives()[won.archive]));
}
