#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <vector>

#include "document/document.h"
#include "document/folder_tree.h"

// The entry list's rows: a copy of the engine's directory as the last Refresh
// found it, sorted by one column, either flat (every entry, by its whole
// name) or one folder of it (its subfolders first, then its entries, by the
// rest of their names). A row holds only the entry's directory index or the
// folder's number, so 100,000 entries cost one int each beside the copy.
class EntryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit EntryModel(const Document& doc, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Re-reads the directory (never while work runs) and sorts it: key 0 name (the locale's
    // collation), 1 offset, 2 size, 3 uncompressed size, any other key the
    // directory order. Ties keep the directory order.
    void Refresh(int sortKey, bool descending);

    // Shows only the rows whose names contain `text` without regard to case;
    // an empty text shows every row. Keeps the order of the last Refresh. In
    // a folder it shows the matching entries anywhere below the folder.
    void SetFilter(const QString& text);
    const QString& Filter() const { return filter; }

    // Shows that folder of Tree(), or every entry (flat) for -1. A Refresh
    // keeps the folder of the same path, or the nearest one above it.
    void SetFolder(int folder);
    int Folder() const { return shownFolder; }
    // The shown folder's path, ending in '\\'; empty in the flat list.
    const std::string& ShownPath() const { return shownPath; }
    // Whether an archive was open at the last refresh.
    bool ArchiveOpen() const { return archiveOpen; }
    // What the entries at these directory indices hold.
    struct Totals {
        int entries = 0;
        int compressed = 0;  // stored as 10FB streams
        int64_t stored = 0;
        int64_t unpacked = 0;  // what a program reads
    };
    Totals TotalsOf(const std::vector<int>& indices) const;
    // Of the shown folder and everything below it; of every entry when flat.
    Totals ShownTotals() const;
    const FolderTree& Tree() const { return tree; }

    // The directory index shown in `row`; -1 for a folder's row.
    int EntryIndex(int row) const {
        const int at = rows[static_cast<size_t>(row)];
        return at >= 0 ? at : -1;
    }
    // The folder shown in `row`; -1 for an entry's row.
    int FolderAt(int row) const {
        const int at = rows[static_cast<size_t>(row)];
        return at < 0 ? -at - 1 : -1;
    }
    // The directory as the last Refresh read it.
    const std::vector<EntryInfo>& Entries() const { return entries; }
    // Entry names are bytes; the list shows each byte as its Latin-1 letter.
    // A folder's row: its path, with a backslash after each name.
    QString NameAt(int row) const;
    // The name the row shows: in a folder, what follows the folder's path.
    QString ShownName(int row) const;

    // "%i" grouped by the locale, without fraction digits.
    static QString FormatSize(int value);

signals:
    // The user typed a new name for the entry at `entryIndex`, named
    // `oldName` (its bytes), and confirmed it.
    void RenameRequested(int entryIndex, const QByteArray& oldName, const QString& newName);
    // The user typed a new name for the folder whose path (the archive's
    // bytes) is `path`: `newPath` is the path it would have.
    void FolderRenameRequested(const QByteArray& path, const QString& newPath);
    // Tree() is about to be built anew, and has been.
    void TreeAboutToChange();
    void TreeChanged();

private:
    bool IsCurrent(int row) const;
    const EntryInfo& EntryAt(int row) const;
    void ApplyFilter();
    // How many bytes of each name below the shown folder its path takes.
    size_t PathLength() const { return shownFolder < 0 ? 0 : shownPath.size(); }

    const Document& doc;
    std::vector<EntryInfo> entries;
    std::vector<int> sorted;  // every entry, in the order of the last sort
    std::vector<int> rows;    // the ones shown: entries, and folders as -(folder + 1)
    QString filter;
    FolderTree tree;
    int shownFolder = -1;   // -1: flat
    std::string shownPath;  // its path, as the tree spells it
    bool namesDescending = false;
    bool archiveOpen = false;
};
