#include "codec/match_finder.h"

#include <algorithm>

namespace tenfb {

MatchFinder::MatchFinder(const uint8_t* work, size_t n)
    : work_(work),
      heads_(kPairCount, uint64_t{kNoPosition} << 32 | kNoPosition),
      // Inputs shorter than the window use their positions as slots directly.
      chain_(std::make_unique_for_overwrite<int32_t[]>(std::min(n, kWindow))),
      hasRing_(kPairCount / 64),
      ringOf_(std::make_unique_for_overwrite<uint32_t[]>(kPairCount)),
      // A pair gets a ring only after more than kRingAfter of its positions;
      // pages of rings never handed out are never touched.
      rings_(
          std::make_unique_for_overwrite<Ring[]>(std::min(kPairCount, n / (kRingAfter + 1) + 1))) {}

MatchFinder::Ring& MatchFinder::MakeRing(size_t pair, size_t i) {
    Ring& ring = rings_[ringsUsed_];
    ringOf_[pair] = static_cast<uint32_t>(ringsUsed_++);
    hasRing_[pair / 64] |= uint64_t{1} << (pair % 64);

    std::fill(std::begin(ring.position), std::end(ring.position), kNowhere);
    std::fill(std::begin(ring.third), std::end(ring.third), uint8_t{0});
    ring.next = 0;
    // The newest positions before i from the chain, entered oldest first. The
    // chain of a position outside the window may be overwritten, so the walk
    // stops there.
    size_t newest[kMaxCandidates];
    size_t count = 0;
    for (int32_t c = chain_[i & kWindowMask];
         count < kMaxCandidates && c >= 0 && i - static_cast<size_t>(c) < kWindow;
         c = chain_[static_cast<size_t>(c) & kWindowMask]) {
        newest[count++] = static_cast<size_t>(c);
    }
    while (count > 0) AddToRing(ring, newest[--count]);
    return ring;
}

}  // namespace tenfb
