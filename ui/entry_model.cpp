#include "ui/entry_model.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

#include "paths/name_text.h"
#include "ui/engine_text.h"

namespace {

const char* const kHeadings[] = {"Filename", "Offset", "Size", "Packed (uncompressed)"};

}  // namespace

EntryModel::EntryModel(const Document& doc, QObject* parent)
    : QAbstractTableModel(parent), doc(doc) {}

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
    return entries[static_cast<size_t>(EntryIndex(row))];
}

QString EntryModel::NameAt(int row) const {
    if (!IsCurrent(row)) return {};
    return EntryText(EntryAt(row).name);
}

QString EntryModel::FormatSize(int value) {
    QLocale locale;
    return locale.toString(value);
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !IsCurrent(index.row())) return {};
    const EntryInfo& e = EntryAt(index.row());
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
        case 0:
            return NameAt(index.row());
        case 1:
            return QString::asprintf("0x%.8X", static_cast<unsigned>(e.offset));
        case 2:
            return FormatSize(e.size);
        default:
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
    if (index.isValid() && index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

bool EntryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole) return false;
    // The engine decides; the row shows its name again after the next refresh.
    const std::string& name = EntryAt(index.row()).name;
    emit RenameRequested(EntryIndex(index.row()),
                         QByteArray(name.data(), static_cast<qsizetype>(name.size())),
                         value.toString());
    return false;
}

void EntryModel::Refresh(int sortKey, bool descending) {
    beginResetModel();
    // A copy: while work runs the engine belongs to the worker, and the list
    // repaints from what it read here.
    entries = doc.Entries();
    std::vector<int>& rows = sorted;
    rows.resize(entries.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);

    auto sortBy = [&](auto key) {
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return descending ? key(b) < key(a) : key(a) < key(b);
        });
    };
    switch (sortKey) {
        case 0: {
            // Sort keys once per entry: comparing through the collator
            // itself would cost far more on large archives.
            QCollator collator;
            std::vector<QCollatorSortKey> keys;
            keys.reserve(entries.size());
            for (const EntryInfo& e : entries) {
                keys.push_back(collator.sortKey(EntryText(e.name)));
            }
            std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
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
    ApplyFilter();
    endResetModel();
}

void EntryModel::SetFilter(const QString& text) {
    if (text == filter) return;
    beginResetModel();
    filter = text;
    ApplyFilter();
    endResetModel();
}

void EntryModel::ApplyFilter() {
    if (filter.isEmpty()) {
        rows = sorted;
        return;
    }
    // The needle in the names' own bytes, both seen as Latin-1: no name is
    // converted, and case is folded for every letter but the few Windows-1252
    // keeps in 80 to 9F. A needle Windows-1252 can't hold matches nothing.
    rows.clear();
    std::string bytes;
    if (!NameFromUtf8(Utf8Bytes(filter), bytes)) return;
    const QString needle = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (const int i : sorted) {
        const std::string& name = entries[static_cast<size_t>(i)].name;
        const QLatin1StringView view(name.data(), static_cast<qsizetype>(name.size()));
        if (view.contains(needle, Qt::CaseInsensitive)) rows.push_back(i);
    }
}
