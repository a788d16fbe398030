#pragma once

// Answers "where do these bytes go" for Directory::Place in logarithmic
// time while the directory changes one entry at a time, as a batch changes
// it. Kept by directory position; a change that shifts positions (a delete)
// or a layout it does not cover (data of two entries overlapping, as archives
// from other tools may have) makes it step aside, and the plain linear search
// answers instead.
//
// For each directory position it keeps the usable gap behind that entry's
// data: from its end to the next data that begin at or after it, or -1 where
// there is none or the gap's first byte lies inside other data. A max-tree
// over the positions finds the first one whose gap is long enough.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct BigEntry;

// The plain linear search for Directory::Place: in place when entry
// `index`'s data lie last in the file, else the first gap long enough behind
// an entry, in directory order (its own old bytes count as free), else the
// end of the file. Neither the place nor a gap may cover another entry's
// data.
int64_t ChoosePlacePlainly(const std::vector<BigEntry>& entries, size_t index, int64_t size,
                           int64_t fileSize);

class PlacementIndex {
public:
    struct Extent {
        int64_t begin;
        int64_t end;
    };

    bool IsValid() const { return valid; }
    void Invalidate() { valid = false; }
    void Build(const std::vector<BigEntry>& entries);

    // The directory grew by one entry (its data at `extent`) at the end, or
    // lost its last one.
    void Append(Extent extent);
    void PopBack();
    // Entry `pos` now has its data at `extent`.
    void Move(size_t pos, Extent extent);

    // ChoosePlace's answer for entry `index` and `size` bytes, or nothing
    // when the index can't give it (the caller then searches plainly).
    std::optional<int64_t> Place(size_t index, int64_t size, int64_t fileSize);

    // The entries whose data begin at or before `limit`, lowest offset first
    // and then in directory order; false when the index can't tell.
    bool BeginningUpTo(int64_t limit, std::vector<std::pair<int64_t, size_t>>& out) const {
        if (!valid) return false;
        for (auto it = begins.begin(); it != begins.end() && it->first <= limit; ++it)
            out.push_back(*it);
        return true;
    }
    // The lowest offset of an entry that `skip` does not name.
    template <class Skip>
    std::optional<int64_t> LowestBeginExcept(Skip skip) const {
        for (const Key& key : begins)
            if (!skip(key.second)) return key.first;
        return std::nullopt;
    }

private:
    using Key = std::pair<int64_t, size_t>;  // (offset, position)

    void Insert(size_t pos);
    void Erase(size_t pos);
    // Recomputes the gap of `pos` and stores it in the tree.
    void Refresh(size_t pos);
    // Gaps that a change around [begin, end) may have changed.
    void RefreshAround(int64_t begin, int64_t end);
    int64_t GapOf(size_t pos, size_t without) const;
    // The smallest begin at or after `at`, leaving out entry `without`.
    std::optional<int64_t> NextBegin(int64_t at, size_t without) const;
    // True when the byte at `at` lies inside the data of an entry other than
    // `without` that begins before it.
    bool InsideOther(int64_t at, size_t without) const;
    void SetValue(size_t pos, int64_t value);
    // The first position whose value is at least `size`; `limit` if none.
    size_t FirstAtLeast(int64_t size, size_t limit) const;
    bool Overlaps(const Key& a, const Key& b) const;
    using KeySet = std::pmr::set<Key>;
    void CountOverlap(KeySet::iterator it, int delta);
    // The gap behind data that end at `end`, given the next data to begin
    // at or behind it and whether other data cover its first byte.
    static int64_t Gap(int64_t end, std::optional<int64_t> next, bool inside);

    bool valid = false;
    std::vector<Extent> extents;  // by position
    // The sets' nodes come from a pool: laying a large index anew and
    // dropping it costs few allocations.
    std::pmr::unsynchronized_pool_resource pool;
    KeySet begins{&pool};       // every entry
    KeySet ends{&pool};         // every entry, by the end of its data
    KeySet filled{&pool};       // entries with data, by begin
    long overlapping = 0;       // neighbours in `filled` whose data overlap
    size_t leaves = 1;          // tree leaves, a power of two
    std::vector<int64_t> tree;  // max of the gaps, leaves from `leaves` on
};
