#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The encoder's match search, kept apart from the stream writer.
//
// The search that decides the stream: at each position, walk the earlier
// positions that start with the same two bytes, newest first, at most 50 of
// them and only while the distance is below 131,072; measure each against the
// bytes that follow (up to 1028, in a copy of the input followed by 1028 zero
// bytes) and keep the first one that is strictly longer than all before it.
//
// Every position is entered into a chain through one table: the two newest
// positions of each pair, and for each position the one before it with the
// same pair. Walking a chain is a series of loads that each wait for the one
// before. For pairs that are rare within the window (in data that does not
// compress, all of them) the walk is short but its length varies without
// pattern, so its first steps run without a branch on its end, and the first
// two candidates come from the table at once. Frequent pairs walk the full 50
// steps; a pair whose walk gets long therefore also gets a ring of its 50
// newest positions, kept up to date from then on. Beside each position the
// ring keeps the byte 2 after it: a candidate that differs there has a length
// of 2, which can neither beat a longer one nor be used if it wins, so one
// test of eight such bytes at a time leaves only the candidates worth
// measuring. The chain walk skips measuring such candidates too.

namespace tenfb {

inline constexpr size_t kMaxMatch = 1028;
inline constexpr size_t kWindow = 131072;  // distances stay strictly below this
inline constexpr size_t kMaxCandidates = 50;

// The working copy holds the input, then kZeroTail zero bytes that matches may
// be measured into, then kLoadSlack bytes for the last 8-byte load.
inline constexpr size_t kZeroTail = kMaxMatch;
inline constexpr size_t kLoadSlack = 8;

struct Match {
    size_t length = 0;  // as measured, before any cut to the bytes left
    size_t distance = 0;
};

class MatchFinder {
public:
    // `work` is the working copy of an input of n bytes (1 <= n < 2^31), laid
    // out as above; it must outlive the finder. Throws std::bad_alloc.
    MatchFinder(const uint8_t* work, size_t n);
    ~MatchFinder();
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;

    // Enters position i, which must be the next one, and returns the best
    // match for it among the positions before it. A length below 3 is no
    // match worth a command.
    Match FindAndIndex(size_t i);

    // Enters position i without a search. Every position is entered, in
    // order, also those inside a match that was already written.
    void Index(size_t i);

    // A hint that the search kHeadAhead positions after i will read its
    // pair's head, which is rarely cached when pairs are rare. Changes no
    // answer.
    void Prefetch(size_t i) const;

private:
    static constexpr size_t kTagWords = (kMaxCandidates + 7) / 8;
    // No position, in the heads and the chain (negative there): as a distance
    // back from any position it wraps far outside the window, and its slot in
    // the chain is 0, which inputs shorter than the window have too.
    static constexpr uint32_t kNoPosition = ~static_cast<uint32_t>(kWindow - 1);
    // Chain steps taken without a branch on the chain's end.
    static constexpr size_t kSteadyWalk = 4;
    static constexpr size_t kHeadAhead = 16;
    static_assert(kHeadAhead + 1 < kZeroTail, "the pair read ahead stays inside the zero tail");

    // The 50 newest positions of a pair; slots never written hold a position
    // that is never in the window.
    struct Ring {
        int32_t position[kMaxCandidates];
        uint8_t third[kTagWords * 8];  // the byte 2 after each position
        uint32_t next;                 // the slot the next position goes to
    };

    size_t PairAt(size_t i) const { return (size_t{work_[i]} << 8) | work_[i + 1]; }
    bool HasRing(size_t pair) const { return (hasRing_[pair / 64] >> (pair % 64)) & 1; }
    Ring& RingOf(size_t pair) const { return rings_[ringOf_[pair]]; }
    Ring& MakeRing(size_t pair, size_t i);
    void AddToRing(Ring& ring, size_t i) const;
    Match FindInRing(size_t i, const Ring& ring) const;

    // A table of heads that holds no position, the thread's spare if it has
    // one: filling 512 KB cost a small entry more than its whole search.
    static std::vector<uint64_t> CleanHeads();

    const uint8_t* const work_;
    const size_t n_;
    // The two newest positions of each pair, the newest in the low half;
    // kNoPosition where there are fewer. The second is the first's link in
    // the chain, read here without waiting for the first.
    std::vector<uint64_t> heads_;
    std::unique_ptr<int32_t[]> chain_;  // previous position with the same pair, or kNoPosition
    std::vector<uint64_t> hasRing_;     // one bit per pair
    std::unique_ptr<uint32_t[]> ringOf_;
    std::unique_ptr<Ring[]> rings_;
    size_t ringsUsed_ = 0;
};

// The search runs once per position of the input, so its parts are inline.

inline constexpr size_t kPairCount = 256 * 256;
inline constexpr size_t kWindowMask = kWindow - 1;
static_assert(std::has_single_bit(kWindow), "chain slots are taken with a mask");

// A pair gets its ring when a walk finds this many candidates in the window
// and is about to look at one more.
inline constexpr size_t kRingAfter = 8;
static_assert(kRingAfter < kMaxCandidates);

// Fills the slots of a new ring: a position this far back is never a candidate.
inline constexpr int32_t kNowhere = -static_cast<int32_t>(kWindow);

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight bytes with p[0] in the lowest, whatever the machine's byte order.
inline uint64_t Load64LittleEndian(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        return Load64(p);
    } else {
        uint64_t v = 0;
        for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
        return v;
    }
}

// Bit k set exactly when byte k of v (counted from the lowest) is zero.
inline uint64_t ZeroByteMask(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // The high bit of each byte ends up set exactly for the zero bytes; no
    // carry crosses a byte boundary.
    const uint64_t high = ~(((v & kLow7) + kLow7) | v | kLow7);
    // Gather the eight high bits into the top byte, byte k to bit 56 + k.
    return ((high >> 7) * 0x0102040810204080ull) >> 56;
}

// Index of the first differing byte of two 8-byte loads whose XOR is `diff`
// (not 0).
inline size_t FirstDifference(uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<size_t>(std::countr_zero(diff)) / 8;
    } else {
        return static_cast<size_t>(std::countl_zero(diff)) / 8;
    }
}

// Extends a common run of `from` bytes at ip and match, up to `limit`. Reads
// up to 7 bytes past limit at both, which the zero tail and the load slack of
// the working copy cover.
inline size_t CommonLength(const uint8_t* ip, const uint8_t* match, size_t from, size_t limit) {
    for (size_t k = from; k < limit; k += 8) {
        const uint64_t diff = Load64(ip + k) ^ Load64(match + k);
        if (diff != 0) return std::min(k + FirstDifference(diff), limit);
    }
    return limit;
}

// Length of the common run at ip and match, at most kMaxMatch; their first two
// bytes are equal.
inline size_t MatchLength(const uint8_t* ip, const uint8_t* match) {
    return CommonLength(ip, match, 2, kMaxMatch);
}

inline Match MatchFinder::FindAndIndex(size_t i) {
    const size_t pair = PairAt(i);
    const uint64_t newest = heads_[pair];
    chain_[i & kWindowMask] = static_cast<int32_t>(static_cast<uint32_t>(newest));
    heads_[pair] = newest << 32 | i;
    if (HasRing(pair)) {
        Ring& ring = RingOf(pair);
        const Match best = FindInRing(i, ring);
        AddToRing(ring, i);
        return best;
    }

    const uint8_t* const ip = work_ + i;
    // A length of 2 can neither be used nor stop a longer candidate from
    // winning, so the walk starts as if one had been found: a candidate
    // then needs byte 2 to agree before it is measured.
    Match best{2, 0};
    // The first kSteadyWalk steps run whether or not the chain has ended, so
    // that its length, which varies without pattern in data with rare pairs,
    // costs no mispredicted loop exit. A step past the end reads position 0
    // and its link and uses neither; masks stand for conditions, which
    // compilers turn into branches. Returns the next candidate, or
    // kNoPosition.
    const auto step = [&](uint32_t candidate, uint32_t link) {
        const uint64_t distance = uint64_t{i} - candidate;  // kNoPosition wraps out of the window
        const uint32_t keep = 0u - static_cast<uint32_t>(distance < kWindow);
        const uint8_t* const match = work_ + (candidate & keep);
        // Only a candidate that also agrees at byte `best` can be longer.
        if (((match[best.length] ^ ip[best.length]) | (~keep & 1u)) == 0) {
            const size_t length = MatchLength(ip, match);
            if (length > best.length) best = {length, static_cast<size_t>(distance)};
        }
        return (link & keep) | (kNoPosition & ~keep);
    };
    const auto linkOf = [&](uint32_t candidate) {
        return static_cast<uint32_t>(chain_[candidate & kWindowMask]);
    };
    uint32_t candidate = step(static_cast<uint32_t>(newest), static_cast<uint32_t>(newest >> 32));
    if (best.length == kMaxMatch) return best;
    candidate = step(candidate, linkOf(candidate));
    if (best.length == kMaxMatch) return best;
    candidate = step(candidate, linkOf(candidate));
    if (best.length == kMaxMatch) return best;
    candidate = step(candidate, linkOf(candidate));
    if (best.length == kMaxMatch) return best;
    static_assert(kSteadyWalk == 4 && kSteadyWalk < kRingAfter, "four steps above, then the ring");

    for (size_t tries = kSteadyWalk; i - uint64_t{candidate} < kWindow; ++tries) {
        if (tries == kRingAfter) {
            Ring& ring = MakeRing(pair, i);
            best = FindInRing(i, ring);
            AddToRing(ring, i);
            return best;
        }
        const uint8_t* const match = work_ + candidate;
        if (match[best.length] == ip[best.length]) {
            const size_t length = MatchLength(ip, match);
            if (length > best.length) {
                best = {length, i - candidate};
                if (length == kMaxMatch) break;
            }
        }
        candidate = linkOf(candidate);
    }
    return best;
}

inline Match MatchFinder::FindInRing(size_t i, const Ring& ring) const {
    const uint8_t* const ip = work_ + i;
    // Slots whose byte 2 agrees with position i's.
    const uint64_t want = 0x0101010101010101ull * ip[2];
    uint64_t agree = 0;
    for (size_t w = 0; w < kTagWords; ++w) {
        agree |= ZeroByteMask(Load64LittleEndian(ring.third + 8 * w) ^ want) << (8 * w);
    }
    agree &= (uint64_t{1} << kMaxCandidates) - 1;

    // Newest first: the slots below `next`, then those from `next` up.
    const uint64_t newer = (uint64_t{1} << ring.next) - 1;
    Match best;
    for (uint64_t slots : {agree & newer, agree & ~newer}) {
        while (slots != 0) {
            const int slot = 63 - std::countl_zero(slots);
            slots &= ~(uint64_t{1} << slot);
            const size_t distance = i - static_cast<size_t>(ring.position[slot]);
            if (distance >= kWindow) return best;  // so are all older ones
            const uint8_t* const match = ip - distance;
            if (match[best.length] == ip[best.length]) {
                const size_t length = MatchLength(ip, match);
                if (length > best.length) {
                    best = {length, distance};
                    if (length == kMaxMatch) return best;
                }
            }
        }
    }
    return best;
}

inline void MatchFinder::AddToRing(Ring& ring, size_t i) const {
    ring.position[ring.next] = static_cast<int32_t>(i);
    ring.third[ring.next] = work_[i + 2];  // the zero tail covers the last positions
    ring.next = ring.next + 1 == kMaxCandidates ? 0 : ring.next + 1;
}

inline void MatchFinder::Prefetch(size_t i) const {
#if defined(__GNUC__)
    __builtin_prefetch(&heads_[PairAt(i + kHeadAhead)]);
#else
    (void)i;
#endif
}

inline void MatchFinder::Index(size_t i) {
    // The pair at the last position takes its second byte from the zero tail.
    const size_t pair = PairAt(i);
    const uint64_t newest = heads_[pair];
    chain_[i & kWindowMask] = static_cast<int32_t>(static_cast<uint32_t>(newest));
    heads_[pair] = newest << 32 | i;
    if (HasRing(pair)) AddToRing(RingOf(pair), i);
}

}  // namespace tenfb
