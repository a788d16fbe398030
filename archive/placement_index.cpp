#include "archive/placement_index.h"

#include <algorithm>
#include <limits>

#include "archive/directory.h"

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();
constexpr int64_t kNoGap = -1;
// More entries than this to look at apart: the plain search is as quick.
constexpr size_t kMostApart = 64;

}  // namespace

void PlacementIndex::Build(const std::vector<BigEntry>& entries) {
    extents.clear();
    begins.clear();
    ends.clear();
    filled.clear();
    overlapping = 0;
    extents.reserve(entries.size());
    for (const BigEntry& e : entries) extents.push_back({e.offset, int64_t{e.offset} + e.size});
    // Sorted first, the sets are laid in order, and the gaps are found in
    // arrays rather than in the sets' nodes.
    std::vector<Key> byBegin(extents.size()), byEnd(extents.size()), withData;
    for (size_t pos = 0; pos < extents.size(); ++pos) {
        byBegin[pos] = {extents[pos].begin, pos};
        byEnd[pos] = {extents[pos].end, pos};
    }
    std::sort(byBegin.begin(), byBegin.end());
    std::sort(byEnd.begin(), byEnd.end());
    for (const Key& key : byBegin) {
        begins.insert(begins.end(), key);
        if (extents[key.second].end > key.first) {
            filled.insert(filled.end(), key);
            withData.push_back(key);
        }
    }
    for (const Key& key : byEnd) ends.insert(ends.end(), key);
    for (size_t k = 1; k < withData.size(); ++k)
        overlapping += Overlaps(withData[k - 1], withData[k]) ? 1 : 0;

    leaves = 1;
    while (leaves < extents.size() + 1) leaves *= 2;
    tree.assign(2 * leaves, kNoGap);
    for (size_t pos = 0; pos + 1 < extents.size(); ++pos) {
        const int64_t end = extents[pos].end;
        const auto next = std::lower_bound(byBegin.begin(), byBegin.end(), Key{end, 0});
        const auto cover = std::lower_bound(withData.begin(), withData.end(), Key{end, 0});
        const bool inside =
            cover != withData.begin() && extents[std::prev(cover)->second].end > end;
        tree[leaves + pos] =
            Gap(end, next == byBegin.end() ? std::nullopt : std::optional(next->first), inside);
    }
    for (size_t node = leaves - 1; node >= 1; --node)
        tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
    valid = overlapping == 0;
}

void PlacementIndex::Append(Extent extent) {
    if (!valid) return;
    const size_t pos = extents.size();
    extents.push_back(extent);
    if (extents.size() >= leaves) {
        // Room for more positions: the tree doubles, the sets stay.
        std::vector<int64_t> grown(4 * leaves, kNoGap);
        std::copy(tree.begin() + static_cast<std::ptrdiff_t>(leaves), tree.end(),
                  grown.begin() + static_cast<std::ptrdiff_t>(2 * leaves));
        leaves *= 2;
        tree.swap(grown);
        for (size_t node = leaves - 1; node >= 1; --node)
            tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
    }
    Insert(pos);
    if (!valid) return;
    if (pos > 0) Refresh(pos - 1);  // no longer the last position
    RefreshAround(extent.begin, extent.end);
    Refresh(pos);
}

void PlacementIndex::PopBack() {
    if (!valid || extents.empty()) return;
    const size_t pos = extents.size() - 1;
    const Extent old = extents[pos];
    Erase(pos);
    extents.pop_back();
    SetValue(pos, kNoGap);
    RefreshAround(old.begin, old.end);
    if (pos > 0) Refresh(pos - 1);  // the last position now
}

void PlacementIndex::Move(size_t pos, Extent extent) {
    if (!valid) return;
    const Extent old = extents[pos];
    if (old.begin == extent.begin && old.end == extent.end) return;
    Erase(pos);
    extents[pos] = extent;
    Insert(pos);
    if (!valid) return;
    RefreshAround(old.begin, old.end);
    RefreshAround(extent.begin, extent.end);
    Refresh(pos);
}

std::optional<int64_t> PlacementIndex::Place(size_t index, int64_t size, int64_t fileSize) {
    if (!valid || index >= extents.size()) return std::nullopt;
    const Extent self = extents[index];

    // In place when its data lie last (the first of those that begin last)
    // and no other data cover their first byte.
    const int64_t lastBegin = begins.rbegin()->first;
    if (begins.lower_bound({lastBegin, 0})->second == index) {
        auto it = filled.upper_bound({self.begin, kNone});
        if (it != filled.begin() && std::prev(it)->second == index) --it;
        const bool covered =
            it != filled.begin() && extents[std::prev(it)->second].end > self.begin;
        if (!covered) return self.begin;
    }

    // The gaps that leaving this entry out changes: those it was the next
    // data for, unless another begins where it does, and empty entries its
    // data cover. The others' gaps stand in the tree.
    std::vector<size_t> apart;
    const auto sameBegin = begins.lower_bound({self.begin, 0});
    const bool alone =
        std::next(sameBegin) == begins.end() || std::next(sameBegin)->first != self.begin;
    if (alone) {
        const int64_t before = sameBegin == begins.begin() ? std::numeric_limits<int64_t>::min()
                                                           : std::prev(sameBegin)->first;
        for (auto it = ends.upper_bound({before, kNone});
             it != ends.end() && it->first <= self.begin; ++it) {
            if (it->second != index) apart.push_back(it->second);
        }
    }
    for (auto it = begins.lower_bound({self.begin + 1, 0});
         it != begins.end() && it->first < self.end; ++it) {
        const Extent& e = extents[it->second];
        if (e.begin == e.end) apart.push_back(it->second);
    }
    if (apart.size() > kMostApart) return std::nullopt;
    apart.push_back(index);

    std::vector<int64_t> saved;
    for (size_t pos : apart) {
        saved.push_back(tree[leaves + pos]);
        SetValue(pos, kNoGap);
    }
    size_t best = FirstAtLeast(size, extents.size());
    // Back in reverse: a position may stand twice in the list.
    for (size_t k = apart.size(); k-- > 0;) SetValue(apart[k], saved[k]);
    for (size_t pos : apart) {
        if (pos != index && pos < best && GapOf(pos, index) >= size) best = pos;
    }
    return best < extents.size() ? extents[best].end : fileSize;
}

void PlacementIndex::Insert(size_t pos) {
    const Extent& e = extents[pos];
    begins.insert({e.begin, pos});
    ends.insert({e.end, pos});
    if (e.end > e.begin) CountOverlap(filled.insert({e.begin, pos}).first, +1);
    if (overlapping != 0) valid = false;
}

void PlacementIndex::Erase(size_t pos) {
    const Extent& e = extents[pos];
    begins.erase({e.begin, pos});
    ends.erase({e.end, pos});
    if (e.end > e.begin) {
        auto it = filled.find({e.begin, pos});
        CountOverlap(it, -1);
        filled.erase(it);
    }
}

// Adds (or takes back) the overlaps that the entry at `it` makes with its
// neighbours, in place of the one those neighbours made with each other.
void PlacementIndex::CountOverlap(KeySet::iterator it, int delta) {
    const bool hasPrev = it != filled.begin();
    const auto next = std::next(it);
    const bool hasNext = next != filled.end();
    long change = 0;
    if (hasPrev && hasNext) change -= Overlaps(*std::prev(it), *next);
    if (hasPrev) change += Overlaps(*std::prev(it), *it);
    if (hasNext) change += Overlaps(*it, *next);
    overlapping += delta * change;
}

bool PlacementIndex::Overlaps(const Key& a, const Key& b) const {
    return extents[a.second].end > extents[b.second].begin;
}

void PlacementIndex::Refresh(size_t pos) {
    SetValue(pos, GapOf(pos, kNone));
}

void PlacementIndex::RefreshAround(int64_t begin, int64_t end) {
    // Entries whose next data begin at `begin`, or began there before.
    const auto at = begins.lower_bound({begin, 0});
    const int64_t before =
        at == begins.begin() ? std::numeric_limits<int64_t>::min() : std::prev(at)->first;
    for (auto it = ends.upper_bound({before, kNone}); it != ends.end() && it->first <= begin; ++it)
        Refresh(it->second);
    // Empty entries inside [begin, end), whose first byte may be covered now.
    for (auto it = begins.lower_bound({begin + 1, 0}); it != begins.end() && it->first < end;
         ++it) {
        const Extent& e = extents[it->second];
        if (e.begin == e.end) Refresh(it->second);
    }
}

int64_t PlacementIndex::Gap(int64_t end, std::optional<int64_t> next, bool inside) {
    if (!next || inside) return kNoGap;
    return *next - end;
}

int64_t PlacementIndex::GapOf(size_t pos, size_t without) const {
    if (pos + 1 >= extents.size()) return kNoGap;  // the last position is never a candidate
    const int64_t end = extents[pos].end;
    return Gap(end, NextBegin(end, without), InsideOther(end, without));
}

std::optional<int64_t> PlacementIndex::NextBegin(int64_t at, size_t without) const {
    auto it = begins.lower_bound({at, 0});
    if (it != begins.end() && it->second == without) ++it;
    if (it == begins.end()) return std::nullopt;
    return it->first;
}

bool PlacementIndex::InsideOther(int64_t at, size_t without) const {
    // Data never overlap here, so only the last data to begin before `at`
    // can reach over it.
    auto it = filled.lower_bound({at, 0});
    if (it == filled.begin()) return false;
    --it;
    if (it->second == without) return false;
    return extents[it->second].end > at;
}

void PlacementIndex::SetValue(size_t pos, int64_t value) {
    size_t node = leaves + pos;
    tree[node] = value;
    for (node /= 2; node >= 1; node /= 2) tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
}

size_t PlacementIndex::FirstAtLeast(int64_t size, size_t limit) const {
    if (tree[1] < size) return limit;
    size_t node = 1;
    while (node < leaves) node = tree[2 * node] >= size ? 2 * node : 2 * node + 1;
    return std::min(node - leaves, limit);
}
