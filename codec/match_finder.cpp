#include "codec/match_finder.h"

#include <algorithm>

namespace tenfb {

namespace {

constexpr uint64_t kNoHeads =
    uint64_t{~static_cast<uint32_t>(kWindow - 1)} << 32 | ~static_cast<uint32_t>(kWindow - 1);
thread_local std::vector<uint64_t> spareHeads;

}  // namespace

std::vector<uint64_t> MatchFinder::CleanHeads() {
    if (spareHeads.size() == kPairCount) return std::move(spareHeads);
    return std::vector<uint64_t>(kPairCount, kNoHeads);
}

MatchFinder::~MatchFinder() {
    static_assert(kNoHeads == (uint64_t{kNoPosition} << 32 | kNoPosition));
    if (heads_.size() != kPairCount || !spareHeads.empty()) return;
    // Only the pairs of the positions entered (a subset of the input's) hold
    // one; a large input has touched most of the table anyway.
    if (n_ < kPairCount / 4) {
        for (size_t i = 0; i < n_; ++i) heads_[PairAt(i)] = kNoHeads;
    } else {
        std::fill(heads_.begin(), heads_.end(), kNoHeads);
    }
    spareHeads = std::move(heads_);
}

MatchFinder::MatchFinder(const uint8_t* work, size_t n)
    : work_(work),
      n_(n),
      heads_(CleanHeads()),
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
