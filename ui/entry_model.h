#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <vector>

#include "document/document.h"

// The entry list's rows: a copy of the engine's directory as the last Refresh
// found it, sorted by one column. A row holds only the entry's directory
// index, so 100,000 entries cost one int each beside the copy.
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
    // an empty text shows every row. Keeps the order of the last Refresh.
    void SetFilter(const QString& text);
    const QString& Filter() const { return filter; }

    // The directory index shown in `row`.
    int EntryIndex(int row) const { return rows[static_cast<size_t>(row)]; }
    // The directory as the last Refresh read it.
    const std::vector<EntryInfo>& Entries() const { return entries; }
    // Entry names are bytes; the list shows each byte as its Latin-1 letter.
    QString NameAt(int row) const;

    // "%i" grouped by the locale, without fraction digits.
    static QString FormatSize(int value);

signals:
    // The user typed a new name for the entry at `entryIndex`, named
    // `oldName` (its bytes), and confirmed it.
    void RenameRequested(int entryIndex, const QByteArray& oldName, const QString& newName);

private:
    bool IsCurrent(int row) const;
    const EntryInfo& EntryAt(int row) const;
    void ApplyFilter();

    const Document& doc;
    std::vector<EntryInfo> entries;
    std::vector<int> sorted;  // every entry, in the order of the last sort
    std::vector<int> rows;    // the ones the filter lets through
    QString filter;
};
