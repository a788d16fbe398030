#pragma once

// Byte ranges of the archive file, [begin, end): merging them, and what a
// range leaves uncovered. The one home of these rules for the header update,
// the dead-space count and the batched deletion.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

struct Interval {
    int64_t begin;
    int64_t end;
};

// Sorted, disjoint intervals covering the same bytes as `spans`.
inline std::vector<Interval> Merged(std::vector<Interval> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Interval& a, const Interval& b) { return a.begin < b.begin; });
    std::vector<Interval> merged;
    for (const Interval& span : spans) {
        if (!merged.empty() && span.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

// Appends the parts of `place` at or behind `from` that no interval of
// `taken` (sorted, disjoint) covers.
inline void AddUncovered(Interval place, int64_t from, const std::vector<Interval>& taken,
                         std::vector<Interval>& out) {
    int64_t at = std::max(place.begin, from);
    auto it = std::upper_bound(taken.begin(), taken.end(), at,
                               [](int64_t x, const Interval& i) { return x < i.end; });
    for (; at < place.end && it != taken.end() && it->begin < place.end; ++it) {
        if (it->begin > at) out.push_back({at, it->begin});
        at = std::max(at, it->end);
    }
    if (at < place.end) out.push_back({at, place.end});
}

// A union of intervals that grows one interval at a time.
class IntervalSet {
public:
    // Adds `span` and appends to `fresh` the parts of it that were not in
    // the set before, in order.
    void Add(Interval span, std::vector<Interval>& fresh) {
        if (span.begin >= span.end) return;
        // The first interval that ends at or behind the span's begin.
        auto it = spans.upper_bound(span.begin);
        if (it != spans.begin() && std::prev(it)->second >= span.begin) --it;
        int64_t at = span.begin;
        Interval joined = span;
        while (it != spans.end() && it->first <= span.end) {
            if (it->first > at) fresh.push_back({at, it->first});
            at = std::max(at, it->second);
            joined.begin = std::min(joined.begin, it->first);
            joined.end = std::max(joined.end, it->second);
            it = spans.erase(it);
        }
        if (at < span.end) fresh.push_back({at, span.end});
        spans.emplace(joined.begin, joined.end);
    }

private:
    std::map<int64_t, int64_t> spans;  // begin -> end, disjoint and not touching
};
