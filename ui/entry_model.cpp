/*
 * Serves the entry list from a copy of the directory taken at each Refresh. Refresh copies the
 * entries, rebuilds the folder tree, finds the shown folder again and sorts every index into
 * `sorted`. ApplyFilter then derives `rows` from `sorted`, the shown folder and the filter text.
 * SetFolder and SetFilter rerun only ApplyFilter, inside a model reset. Edits change nothing here:
 * they emit rename signals, and the next Refresh shows the result.
 */
#include "ui/entry_model.h"

#include <QLocale>
#include <algorithm>
#include <numeric>

#include "document/natural_order.h"
#include "paths/name_text.h"
#include "ui/app_icon.h"
#include "ui/engine_text.h"

namespace {

const char* const kHeadings[] = {"Filename", "Offset", "Size", "Packed (uncompressed)"};

}  // namespace

EntryModel::EntryModel(const Document& archive, QObject* parent)
    : QAbstractTableModel(parent), doc(archive) {
    // An empty tree lets Tree() and the folder code work before the first Refresh.
    tree.Build({});
}

int EntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int EntryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

bool EntryModel::IsCurrent(int row) const {
    return row >= 0 && row < rowCount();
}

const EntryInfo& EntryModel::EntryAt(int row) const {
    // Only for an entry's row: a folder's row gives index -1.
    return entries[static_cast<size_t>(EntryIndex(row))];
}

QString EntryModel::NameAt(int row) const {
    if (!IsCurrent(row)) return {};
    const int folder = FolderAt(row);
    return EntryText(folder >= 0 ? tree.PathOf(folder) : EntryAt(row).name);
}

QString EntryModel::ShownName(int row) const {
    if (!IsCurrent(row)) return {};
    const int folder = FolderAt(row);
    if (folder >= 0) return EntryText(tree.At(folder).name);
    // The shown folder's path bytes are cut off the front. In the folder "data\", "data\a.txt"
    // shows as "a.txt".
    return EntryText(std::string_view(EntryAt(row).name).substr(PathLength()));
}

QString EntryModel::FormatSize(int value) {
    QLocale locale;
    return locale.toString(value);
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !IsCurrent(index.row())) return {};
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    const int folder = FolderAt(index.row());
    if (folder >= 0) {
        if (index.column() == 0 && role == Qt::DecorationRole) return FolderIcon();
        // Counts every entry below the folder, grouped by the locale.
        if (index.column() == 0 && role == Qt::ToolTipRole)
            return QStringLiteral("%1 entries")
                .arg(FormatSize(static_cast<int>(tree.At(folder).below)));
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            return ShownName(index.row());
        return {};
    }
    const EntryInfo& e = EntryAt(index.row());
    // Only inside a folder does the tooltip give the whole name, because the flat list already
    // shows it.
    if (role == Qt::ToolTipRole && index.column() == 0 && shownFolder >= 0)
        return EntryText(e.name);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
        case 0:
            return ShownName(index.row());
        case 1:
            // The offset as 8 uppercase hex digits. For example, 4096 shows as 0x00001000.
            return QString::asprintf("0x%.8X", static_cast<unsigned>(e.offset));
        case 2:
            return FormatSize(e.size);
        default:
            // An unpackedSize of 0 or less means stored uncompressed.
            return e.unpackedSize <= 0 ? QStringLiteral("no")
                                       : QStringLiteral("yes (%1)").arg(FormatSize(e.unpackedSize));
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section > 3) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kHeadings[section]);
    if (role == Qt::TextAlignmentRole) {
        return section == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags EntryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the name column can be edited in place.
    if (index.isValid() && index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

bool EntryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole) return false;
    // The engine decides; the row shows its name again after the next refresh.
    // A name typed in a folder stays in the folder the row stands for.
    const int folder = FolderAt(index.row());
    if (folder >= 0) {
        const std::string path = tree.PathOf(folder);
        const std::string parent = tree.PathOf(tree.At(folder).parent);
        // The new path is the parent's path, the typed name and a backslash. Renaming "a\b\" to
        // "c" asks for "a\c\".
        emit FolderRenameRequested(QByteArray(path.data(), static_cast<qsizetype>(path.size())),
                                   EntryText(parent) + value.toString() + QLatin1Char('\\'));
        return false;
    }
    const std::string& name = EntryAt(index.row()).name;
    // The typed name keeps the shown folder's path in front of it, so the entry stays in that
    // folder.
    emit RenameRequested(
        EntryIndex(index.row()), QByteArray(name.data(), static_cast<qsizetype>(name.size())),
        EntryText(std::string_view(name).substr(0, PathLength())) + value.toString());
    return false;
}

void EntryModel::Refresh(int sortKey, bool descending) {
    beginResetModel();
    // Sent inside the reset and before the tree is rebuilt, so listeners still see the old tree.
    emit TreeAboutToChange();
    // A copy: while work runs the engine belongs to the worker, and the list
    // repaints from what it read here.
    entries = doc.Entries();
    archiveOpen = doc.IsOpen();
    tree.Build(entries);
    if (shownFolder >= 0) {
        // The folder of the same path, or the nearest one that is left.
        std::string path = shownPath;
        // Each failed lookup drops the last folder from the path. For example, "a\b\" loses its
        // trailing backslash and then everything after the last separator, giving "a\".
        while ((shownFolder = tree.Find(path)) < 0) {
            path.pop_back();
            path.erase(path.find_last_of("\\/") + 1);
        }
        shownPath = tree.PathOf(shownFolder);
    }
    // Only a descending sort by name reverses the subfolder rows in ApplyFilter.
    namesDescending = sortKey == 0 && descending;
    std::vector<int>& order = sorted;
    order.resize(entries.size());
    // The sort starts from directory order.
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);

    auto sortBy = [&](auto key) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // Descending swaps the operands rather than reversing the result, so with the stable
            // sort, ties keep directory order both ways.
            return descending ? key(b) < key(a) : key(a) < key(b);
        });
    };
    switch (sortKey) {
        case 0: {
            // Natural order, by a key made once per entry.
            std::vector<std::string> keys;
            keys.reserve(entries.size());
            for (const EntryInfo& e : entries) keys.push_back(NaturalKey(e.name));
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                // Comparing the keys as byte strings gives the natural order in which they were
                // built.
                const int c = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
                return descending ? c > 0 : c < 0;
            });
            break;
        }
        case 1:
            sortBy([&](int i) { return entries[static_cast<size_t>(i)].offset; });
            break;
        case 2:
            sortBy([&](int i) { return entries[static_cast<size_t>(i)].size; });
            break;
        case 3:
            sortBy([&](int i) { return entries[static_cast<size_t>(i)].unpackedSize; });
            break;
        default:
            break;
    }
    // `rows` must be rebuilt from the new `sorted` before the reset ends, because the old rows
    // point into the old copy.
    ApplyFilter();
    emit TreeChanged();
    endResetModel();
}

void EntryModel::SetFolder(int folder) {
    beginResetModel();
    // An out-of-range folder number falls back to the flat list.
    shownFolder = folder >= 0 && static_cast<size_t>(folder) < tree.Count() ? folder : -1;
    shownPath = shownFolder >= 0 ? tree.PathOf(shownFolder) : std::string();
    ApplyFilter();
    endResetModel();
}

void EntryModel::SetFilter(const QString& text) {
    // The same text returns at once, without a reset.
    if (text == filter) return;
    beginResetModel();
    filter = text;
    ApplyFilter();
    endResetModel();
}

void EntryModel::ApplyFilter() {
    if (filter.isEmpty() && shownFolder < 0) {
        rows = sorted;
        return;
    }
    rows.clear();
    if (filter.isEmpty()) {
        // The folder's subfolders come first, by name, then its entries.
        const std::vector<int>& folders = tree.At(shownFolder).folders;
        // A folder is stored as -(folder + 1), so folder 0 becomes -1 and folder 3 becomes -4.
        // FolderAt undoes this. Entry indices stay at 0 or above.
        for (const int f : folders) rows.push_back(-f - 1);
        if (namesDescending) std::reverse(rows.begin(), rows.end());
        for (const int i : sorted) {
            // Without a filter, only the folder's own entries show, not those of its subfolders.
            if (tree.FolderOf(i) == shownFolder) rows.push_back(i);
        }
        return;
    }
    // The needle in the names' own bytes, both seen as Latin-1: no name is
    // converted, and case is folded for every letter but the few Windows-1252
    // keeps in 80 to 9F. A needle Windows-1252 can't hold matches nothing.
    std::string bytes;
    // A text that can't be converted leaves `rows` empty.
    if (!NameFromUtf8(Utf8Bytes(filter), bytes)) return;
    const QString needle = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // The shown folder's path is skipped in each name, so a needle found only in that path matches
    // nothing.
    const size_t skip = PathLength();
    for (const int i : sorted) {
        if (shownFolder >= 0 && !tree.IsWithin(tree.FolderOf(i), shownFolder)) continue;
        const std::string& name = entries[static_cast<size_t>(i)].name;
        const QLatin1StringView view(name.data() + skip,
                                     static_cast<qsizetype>(name.size() - skip));
        if (view.contains(needle, Qt::CaseInsensitive)) rows.push_back(i);
    }
}

EntryModel::Totals EntryModel::TotalsOf(const std::vector<int>& indices) const {
    Totals totals;
    for (const int i : indices) {
        // Indices out of range, such as a folder row's -1, are skipped.
        if (i < 0 || static_cast<size_t>(i) >= entries.size()) continue;
        const EntryInfo& e = entries[static_cast<size_t>(i)];
        ++totals.entries;
        totals.stored += e.size;
        // An uncompressed entry counts its stored size as unpacked.
        totals.unpacked += e.unpackedSize > 0 ? e.unpackedSize : e.size;
        if (e.unpackedSize > 0) ++totals.compressed;
    }
    return totals;
}

EntryModel::Totals EntryModel::ShownTotals() const {
    // Only a folder numbered above 0 limits the totals. The flat list and folder 0 total every
    // entry.
    if (shownFolder > 0) return TotalsOf(tree.EntriesBelow(shownFolder));
    std::vector<int> all(entries.size());
    std::iota(all.begin(), all.end(), 0);
    return TotalsOf(all);
}
