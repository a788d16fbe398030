#include "codec/match_finder.h"

#include <algorithm>

namespace tenfb {

MatchFinder::MatchFinder(const uint8_t* work, size_t n)
    : work_(work),
      heads_(kPairCount, -1),
      // Inputs shorter than the window use their positions as slots directly.
      chain_(std::make_unique_for_overwrite<int32_t[]>(std::min(n, kWindow))),
      hasRing_(kPairCount / 64),
      ringOf_(std::make_unique_for_overwrite<uint32_t[]>(kPairCount)),
      // A pair gets a ring only after more than kRingAfter of its positions;
      // pages of rings never handed out are never touched.
      rings_(std::make_unique_for_overwrite<int32_t[]>(
          std::min(kPairCount, n / (kRingAfter + 1) + 1) * kRingStride)) {}

int32_t* MatchFinder::MakeRing(size_t pair, size_t i) {
    int32_t* const ring = rings_.get() + ringsUsed_ * kRingStride;
    ringOf_[pair] = static_cast<uint32_t>(ringsUsed_++);
    hasRing_[pair / 64] |= uint64_t{1} << (pair % 64);
    // The newest positions before i from the chain, oldest first. The chain
    // of a position outside the window may be overwritten, so the walk stops
    // there.
    int32_t newest[kMaxCandidates];
    size_t count = 0;
    for (int32_t c = chain_[i & kWindowMask];
         count < kMaxCandidates && c >= 0 && i - static_cast<size_t>(c) < kWindow;
         c = chain_[static_cast<size_t>(c) & kWindowMask]) {
        newest[count++] = c;
    }
    std::fill_n(ring, kMaxCandidates, kNowhere);
    std::reverse_copy(newest, newest + count, ring);
    ring[kMaxCandidates] = static_cast<int32_t>(count % kMaxCandidates);
    return ring;
}

}  // namespace tenfb
