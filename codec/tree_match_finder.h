#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The match search of the smallest-stream encoder. A command's size depends
// on how far back its match lies (2 bytes up to 1024, 3 up to 16,384, 4 up to
// 131,072), so for each position it reports the longest match within each of
// those three distances.
//
// Positions are kept in binary trees, one per hash of their first four
// bytes, ordered by the bytes that follow them, newest at the root. A search
// walks from the root towards the place of the new position and re-roots the
// tree there. Every position it passes is newer than all positions that lie
// between it and the new one in that order, so for every length the newest
// position sharing that many bytes is passed: the longest match of each
// distance class is found, as long as the walk is not cut short. Matches of
// exactly three bytes, worth a command only within 1024, come from a short
// chain of positions with the same first three bytes.

namespace tenfb {

struct ClassMatch {
    uint32_t length = 0;  // 0: none
    uint32_t distance = 0;
};

// Index 0: distances up to 1024, 1: up to 16,384, 2: up to 131,072. Each
// entry is at least as long as the one before it.
struct ClassMatches {
    ClassMatch best[3];
};

inline constexpr size_t kClassLimit[3] = {1024, 16384, 131072};

class TreeMatchFinder {
public:
    // `work` holds the n input bytes followed by the zero tail and load slack
    // of match_finder.h. A walk stops after `depth` positions, and a match of
    // `nice` bytes ends it. Throws std::bad_alloc.
    TreeMatchFinder(const uint8_t* work, size_t n, size_t depth, size_t nice);

    // Enters position i, which must be the next one, and reports its longest
    // matches, none longer than the bytes left. Only the first `nice` bytes
    // decide which positions are found.
    void FindAndIndex(size_t i, ClassMatches& found);
    // Enters position i without reporting.
    void Index(size_t i);

private:
    template <bool kReport>
    void Walk(size_t i, ClassMatches* found);

    const uint8_t* const work_;
    const size_t n_;
    const size_t depth_;
    const size_t nice_;
    std::vector<int32_t> heads_;           // newest position of each tree, or -1
    std::unique_ptr<int32_t[]> children_;  // two per slot: the smaller side, the larger
    std::vector<int32_t> heads3_;          // newest position of each three-byte hash
    std::vector<int32_t> chain3_;          // the one before it with the same hash
};

}  // namespace tenfb
