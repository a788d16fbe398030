#include "codec/tree_match_finder.h"

#include <algorithm>
#include <cstring>

#include "codec/match_finder.h"

namespace tenfb {

namespace {

constexpr unsigned kHashBits = 16;
// More slots than the farthest distance, so that a position still in reach
// never shares its slot with a newer one.
constexpr size_t kSlots = size_t{1} << 18;
static_assert(kSlots > kClassLimit[2]);
// Three-byte chains reach 1024 back; their slots the same way.
constexpr size_t kChain3Slots = 2048;
static_assert(kChain3Slots > kClassLimit[0]);
// Positions tried for a three-byte match: enough to pass the few whose
// hash agrees but whose bytes do not.
constexpr size_t kChain3Tries = 8;

inline uint32_t Hash(uint32_t v) {
    return (v * 2654435761u) >> (32 - kHashBits);
}
inline uint32_t Hash3(const uint8_t* p) {
    return Hash(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16));
}
inline uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return Hash(v);
}

inline void Prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

inline void Report(ClassMatches& found, size_t length, size_t distance) {
    if (length < 3) return;
    const size_t first = distance <= kClassLimit[0] ? 0 : distance <= kClassLimit[1] ? 1 : 2;
    for (size_t k = first; k < 3; ++k) {
        if (length > found.best[k].length) {
            found.best[k] = {static_cast<uint32_t>(length), static_cast<uint32_t>(distance)};
        }
    }
}

}  // namespace

TreeMatchFinder::TreeMatchFinder(const uint8_t* work, size_t n, size_t depth, size_t nice)
    : work_(work),
      n_(n),
      depth_(depth),
      nice_(std::min(nice, kMaxMatch)),
      heads_(size_t{1} << kHashBits, -1),
      children_(std::make_unique_for_overwrite<int32_t[]>(2 * std::min(n, kSlots))),
      heads3_(size_t{1} << kHashBits, -1),
      chain3_(kChain3Slots) {}

void TreeMatchFinder::FindAndIndex(size_t i, ClassMatches& found) {
    found = {};
    Walk<true>(i, &found);
    // A walk stops at `nice` bytes; a match that long is measured in full.
    const size_t limit = std::min(kMaxMatch, n_ - i);
    if (nice_ >= limit) return;
    for (ClassMatch& match : found.best) {
        if (match.length == nice_) {
            match.length = static_cast<uint32_t>(
                CommonLength(work_ + i, work_ + i - match.distance, nice_, limit));
        }
    }
}

void TreeMatchFinder::Index(size_t i) {
    Walk<false>(i, nullptr);
}

template <bool kReport>
void TreeMatchFinder::Walk(size_t i, ClassMatches* found) {
    const size_t limit = std::min(nice_, n_ - i);
    // The last two positions start no match; nothing after them searches.
    if (limit < 3) return;
    const uint8_t* const ip = work_ + i;

    const uint32_t hash3 = Hash3(ip);
    int32_t near = heads3_[hash3];
    heads3_[hash3] = static_cast<int32_t>(i);
    chain3_[i % kChain3Slots] = near;
    if constexpr (kReport) {
        for (size_t tries = 0;
             tries < kChain3Tries && near >= 0 && i - static_cast<size_t>(near) <= kClassLimit[0];
             ++tries) {
            if (std::memcmp(work_ + near, ip, 3) == 0) {
                Report(*found, CommonLength(ip, work_ + near, 3, limit),
                       i - static_cast<size_t>(near));
                break;
            }
            near = chain3_[static_cast<size_t>(near) % kChain3Slots];
        }
    }

    const uint32_t hash = Hash4(ip);
    int32_t candidate = heads_[hash];
    heads_[hash] = static_cast<int32_t>(i);
    // The next position's heads and this walk's first node are needed soon;
    // their loads would otherwise queue behind the walk's own.
    Prefetch(&heads_[Hash4(ip + 1)]);
    Prefetch(&heads3_[Hash3(ip + 1)]);
    if (candidate >= 0) {
        Prefetch(&children_[2 * (static_cast<size_t>(candidate) & (kSlots - 1))]);
        Prefetch(work_ + candidate);
    }

    // The new position becomes the root: the walk splits the old tree into
    // the positions whose bytes sort before it and those that sort after.
    int32_t* smaller = &children_[2 * (i & (kSlots - 1))];
    int32_t* larger = smaller + 1;
    size_t smallerLength = 0;  // bytes shared with every position on that side
    size_t largerLength = 0;
    for (size_t steps = 0;; ++steps) {
        if (candidate < 0 || i - static_cast<size_t>(candidate) > kClassLimit[2] ||
            steps == depth_) {
            *smaller = *larger = -1;
            return;
        }
        int32_t* const node = &children_[2 * (static_cast<size_t>(candidate) & (kSlots - 1))];
        const uint8_t* const match = work_ + candidate;
        size_t length = std::min(smallerLength, largerLength);
        if (match[length] == ip[length]) {
            length = CommonLength(ip, match, length + 1, limit);
            if constexpr (kReport) Report(*found, length, i - static_cast<size_t>(candidate));
            if (length == limit) {
                // Equal as far as we look: the new position takes its place.
                *smaller = node[0];
                *larger = node[1];
                return;
            }
        }
        if (match[length] < ip[length]) {
            *smaller = candidate;
            smaller = node + 1;
            candidate = *smaller;
            smallerLength = length;
        } else {
            *larger = candidate;
            larger = node;
            candidate = *larger;
            largerLength = length;
        }
    }
}

}  // namespace tenfb
