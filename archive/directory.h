#pragma once

// The archive's directory in memory: its entries, with the indexes that find
// an entry by name and place new data, and the marks that tell a directory
// rewrite which records in the file it may leave or copy. Every change of an
// entry goes through a method here, which keeps the indexes and the marks
// valid itself; the indexes are laid lazily, after a few questions, so that a
// change they can't follow costs nothing until they are needed again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_name.h"
#include "archive/name_index.h"
#include "archive/placement_index.h"

struct BigEntry {
    int32_t offset = 0;        // of the stored bytes in the file in use
    int32_t size = 0;          // stored bytes (the compressed length for 10FB)
    EntryName name;            // at most 258 bytes
    int32_t unpackedSize = 0;  // the 10FB declared size, 0 for plain data
    int32_t recordPos = 0;     // where this entry's directory record lies
};
// What a directory of millions of records holds per record.
static_assert(sizeof(BigEntry) <= 24);

class Directory {
public:
    size_t Size() const { return entries.size(); }
    bool Empty() const { return entries.empty(); }
    const BigEntry& At(size_t i) const { return entries[i]; }
    const std::vector<BigEntry>& Entries() const { return entries; }

    // The first entry of exactly that name, else the first whose name equals
    // it without regard to ASCII case, in directory order; -1 if none. Entries
    // that `gone` marks don't count.
    int Find(const std::string& name, const std::vector<bool>* gone = nullptr) const;
    // Where entry `index`'s new data of `size` bytes go in a file of
    // `fileSize` bytes: in place when its data lie last, else the first gap
    // long enough behind an entry, in directory order (its own old bytes
    // count as free), else the end. See ChoosePlacePlainly.
    int64_t Place(size_t index, int64_t size, int64_t fileSize) const;
    // The lowest offset of an entry that `skip` does not name.
    template <class Skip>
    std::optional<int64_t> LowestBeginExcept(Skip skip) const;
    std::optional<int64_t> LowestBegin() const {
        return LowestBeginExcept([](size_t) { return false; });
    }
    // Adds (offset, index) of the entries whose data begin at or before
    // `limit` to `out`, in no particular order.
    void BeginningUpTo(int64_t limit, std::vector<std::pair<int64_t, size_t>>& out) const;

    // Records [0, FirstChangedRecord()) stand in the file (its pending
    // writes included) as their entries say, at their recordPos.
    size_t FirstChangedRecord() const { return std::min(encodedPrefix, entries.size()); }
    // Records [FirstIntactRecord(), Size()) stand in the file one after
    // another as their entries say, at their recordPos, which may lie behind
    // where the directory now puts them: a rename or a deletion changes one
    // record, and the next rewrite copies those behind it rather than
    // encoding them anew. Size() when there are none.
    size_t FirstIntactRecord() const { return std::min(intactFrom, entries.size()); }
    // Tests hold the copying of intact records against encoding.
    void SetCopyIntactRecords(bool copy) { copyIntact = copy; }

    // A whole directory whose records stand in the file as its entries say
    // (one just read, or a rebuilt archive's).
    void Load(std::vector<BigEntry> list);
    // No entries, and their memory given back.
    void Clear();
    // A new entry of that name without data or record, at the end; returns
    // its index.
    size_t Append(std::string name);
    // Takes back the last entry.
    void PopBack();
    // Deletes entry `i`, returning it; Insert puts it back.
    BigEntry Erase(size_t i);
    void Insert(size_t i, BigEntry entry);
    // Deletes the entries that `gone` marks (one flag per entry).
    void KeepOnly(const std::vector<bool>& gone);
    void Rename(size_t i, std::string name);
    // Entry `i`'s data lie at [offset, offset + size) from now on.
    void SetExtent(size_t i, int64_t offset, int64_t size);
    // The same, where the entry's record in the file says so already.
    void SetExtentAsRecorded(size_t i, int64_t offset, int64_t size);
    void SetUnpackedSize(size_t i, int32_t unpackedSize) { entries[i].unpackedSize = unpackedSize; }
    // Puts entry `i` back as it was before a change that failed.
    void Restore(size_t i, BigEntry entry);
    // The records from FirstChangedRecord() on have been written one after
    // another from `start`, so that every record stands as its entry says.
    void MarkWritten(int64_t start);
    // Lays the indexes anew when they are next needed, as after a change
    // they can't follow; the answers stay the same.
    void ForgetIndexes() const;

private:
    static constexpr size_t kNoneIntact = SIZE_MAX;
    // The record of entry `i` no longer says what the entry does.
    void RecordChanged(size_t i);
    auto NameAt() const {
        return [this](size_t i) { return entries[i].name.View(); };
    }

    std::vector<BigEntry> entries;
    size_t encodedPrefix = 0;
    size_t intactFrom = kNoneIntact;
    bool copyIntact = true;
    // Directory indices by name folded to lower case, ascending; kept while
    // entries are added or renamed, laid anew at the eighth lookup after any
    // other change.
    mutable NameIndex byName;
    mutable int nameQuestions = 0;
    // Answers Place while entries change one at a time; laid anew at the
    // second question after a change it can't follow.
    mutable PlacementIndex placement;
    mutable int placementQuestions = 0;
};

template <class Skip>
std::optional<int64_t> Directory::LowestBeginExcept(Skip skip) const {
    if (placement.IsValid()) return placement.LowestBeginExcept(skip);
    std::optional<int64_t> lowest;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!skip(i) && (!lowest || entries[i].offset < *lowest)) lowest = entries[i].offset;
    }
    return lowest;
}
