#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive/directory.h"
#include "archive/placement_index.h"

// Where new entry data go. A batch of single-entry writes asks this once per
// entry, so one answer costs time linear in the entry count: the offsets are
// put in order by a radix sort, and the data behind each gap are found by a
// search outward from the entry's own place in that order.

namespace {

struct Keyed {
    uint32_t key;
    uint32_t value;
};

// From this many items on, a radix sort beats a comparison sort.
constexpr size_t kRadixFrom = 4096;

// Sorts by key (the order of equal keys doesn't matter here): three radix
// passes of 11 bits for large directories, whose counts stay in the cache.
void SortByKey(std::vector<Keyed>& items) {
    if (items.size() < kRadixFrom) {
        std::sort(items.begin(), items.end(),
                  [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        return;
    }
    constexpr int kBits = 11;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    std::vector<Keyed> scratch(items.size());
    std::vector<uint32_t> start(kMask + 2);
    for (int shift = 0; shift < 32; shift += kBits) {
        std::fill(start.begin(), start.end(), 0);
        for (const Keyed& k : items) ++start[((k.key >> shift) & kMask) + 1];
        for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (const Keyed& k : items) scratch[start[(k.key >> shift) & kMask]++] = k;
        items.swap(scratch);
    }
}

// The first position in `sorted` whose key is at least `key`, searched
// outward from `hint`: entries lie mostly one after another, so the answer
// is mostly a step or two from the entry's own position.
size_t LowerBoundFrom(const std::vector<Keyed>& sorted, size_t hint, uint32_t key) {
    auto lower = [&](size_t from, size_t to) {
        return static_cast<size_t>(
            std::lower_bound(sorted.begin() + static_cast<std::ptrdiff_t>(from),
                             sorted.begin() + static_cast<std::ptrdiff_t>(to), key,
                             [](const Keyed& k, uint32_t x) { return k.key < x; }) -
            sorted.begin());
    };
    size_t step = 1;
    if (hint < sorted.size() && sorted[hint].key < key) {
        size_t low = hint;  // sorted[low] is below the key
        while (low + step < sorted.size() && sorted[low + step].key < key) {
            low += step;
            step *= 2;
        }
        return lower(low + 1, std::min(low + step, sorted.size()));
    }
    size_t high = hint;  // sorted[high] is at least the key, or the end
    while (high >= step && sorted[high - step].key >= key) {
        high -= step;
        step *= 2;
    }
    return lower(high >= step ? high - step : 0, high);
}

// Where an entry's data lie. Offsets and sizes are non-negative 32-bit
// numbers, so an end fits too. Kept apart from the entries (names and all) so
// that the lookups below stay in the cache.
struct Extent {
    uint32_t begin;
    uint32_t end;
};

}  // namespace

// Neither the place nor a gap may cover another entry's data: an empty entry
// may share the last offset with one that has data, and archives from other
// tools may hold entries that overlap.
int64_t ChoosePlacePlainly(const std::vector<BigEntry>& entries, size_t index, int64_t size,
                           int64_t fileSize) {
    const size_t n = entries.size();
    std::vector<Extent> extents(n);
    size_t last = 0;
    for (size_t i = 0; i < n; ++i) {
        const BigEntry& e = entries[i];
        extents[i] = {static_cast<uint32_t>(e.offset),
                      static_cast<uint32_t>(e.offset) + static_cast<uint32_t>(e.size)};
        if (e.offset > entries[last].offset) last = i;
    }
    // The other entries' data in the order of their offsets (value: entry).
    std::vector<Keyed> others;
    others.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (i != index) others.push_back({extents[i].begin, static_cast<uint32_t>(i)});
    }
    SortByKey(others);
    std::vector<uint32_t> position(n, 0);  // of each other entry in `others`
    for (size_t k = 0; k < others.size(); ++k) position[others[k].value] = static_cast<uint32_t>(k);
    // reach[k]: how far the data of others[0..k] extend at most.
    std::vector<uint32_t> reach(others.size());
    for (size_t k = 0; k < others.size(); ++k) {
        reach[k] = std::max(extents[others[k].value].end, k > 0 ? reach[k - 1] : 0u);
    }
    // True when data of another entry lie on the byte at `at`; `below` is
    // the number of others that begin before it.
    auto covered = [&](uint32_t at, size_t below) { return below > 0 && reach[below - 1] > at; };

    if (last == index) {
        const uint32_t at = extents[index].begin;
        size_t below = 0;  // others beginning at or before `at`
        while (below < others.size() && others[below].key <= at) ++below;
        if (!covered(at, below)) return at;
    }

    // The gap behind each entry, in directory order; the entry at the last
    // directory position is never a candidate.
    for (size_t i = 0; i + 1 < n; ++i) {
        if (i == index) continue;
        const uint32_t gap = extents[i].end;
        // The others that begin before the gap.
        const size_t below = LowerBoundFrom(others, position[i], gap);
        // A gap ends where the next data begin, whichever entry they belong to.
        if (below < others.size() && int64_t{others[below].key} - gap >= size &&
            !covered(gap, below)) {
            return gap;
        }
    }
    return fileSize;
}
