#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "codec/codec10fb.h"

// The encoder is greedy: at each position it takes the longest earlier match
// found among the candidates of a two-byte pair index, or leaves the byte as a
// literal. Which candidate wins, where a match is cut and when one is rejected
// decide every byte of the stream, so the speedups below only skip work whose
// result could not have been used.

namespace {

constexpr size_t kMaxMatch = 1028;
constexpr size_t kWindow = 131072;  // distances stay strictly below this
constexpr size_t kWindowMask = kWindow - 1;
constexpr int kMaxCandidates = 50;
constexpr size_t kMaxLiteralRun = 112;
constexpr size_t kPairCount = 256 * 256;

// The search compares into a tail of 1028 zero bytes after the input; a match
// measured there can be longer than the bytes left, and that uncut length still
// decides between candidates. Eight more bytes let the last 8-byte load of a
// comparison stay inside the buffer.
constexpr size_t kZeroTail = kMaxMatch;
constexpr size_t kLoadSlack = 8;

static_assert((kWindow & kWindowMask) == 0, "the chain is indexed with a mask");
static_assert(kMaxLiteralRun % 4 == 0 && kMaxLiteralRun / 4 - 1 <= 27,
              "a literal run's control byte must stay below the end form");

// Longest stream for n bytes: header, end byte, the bytes themselves and one
// control byte per run of 112 literals. A match is never longer in the stream
// than the bytes it covers (2 bytes for 3, 3 for 4, 4 for 5 and up).
constexpr size_t MaxStreamSize(size_t n) {
    return n + k10FBHeaderSize + 1 + (n / 4 + 27) / 28;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index of the first differing byte in two 8-byte loads whose XOR is `diff`
// (not 0).
inline size_t FirstDifference(uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<size_t>(std::countr_zero(diff)) / 8;
    } else {
        return static_cast<size_t>(std::countl_zero(diff)) / 8;
    }
}

// Length of the common run of ip and match, at most kMaxMatch; the first two
// bytes are known to be equal. Reads up to kMaxMatch + 7 bytes at both; the
// working copy is padded so that this stays inside it.
inline size_t MatchLength(const uint8_t* ip, const uint8_t* match) {
    size_t k = 2;
    while (k < kMaxMatch) {
        const uint64_t diff = Load64(ip + k) ^ Load64(match + k);
        if (diff != 0) return std::min(k + FirstDifference(diff), kMaxMatch);
        k += 8;
    }
    return kMaxMatch;
}

class Encoder {
public:
    Encoder(const uint8_t* src, size_t n, uint8_t* out)
        : n_(n),
          work_(n + kZeroTail + kLoadSlack),
          pairs_(kPairCount, -1),
          chain_(std::min(n, kWindow)),
          out_(out) {
        std::memcpy(work_.data(), src, n);
    }

    size_t Run() {
        uint8_t* op = out_;
        *op++ = 0x10;
        *op++ = 0xFB;
        *op++ = static_cast<uint8_t>(n_ >> 16);
        *op++ = static_cast<uint8_t>(n_ >> 8);
        *op++ = static_cast<uint8_t>(n_);

        const uint8_t* const base = work_.data();
        size_t anchor = 0;  // first byte not yet in the stream
        for (size_t i = 0; i < n_; ++i) {
            int32_t candidate = Index(i);

            size_t best = 0;
            size_t distance = 0;
            const uint8_t* const ip = base + i;
            for (int tries = kMaxCandidates;
                 candidate >= 0 && i - static_cast<size_t>(candidate) < kWindow && tries > 0;
                 --tries) {
                const uint8_t* const match = base + candidate;
                // Only a candidate that also agrees at byte `best` can be longer.
                if (match[best] == ip[best]) {
                    const size_t length = MatchLength(ip, match);
                    if (length > best) {
                        best = length;
                        distance = i - static_cast<size_t>(candidate);
                        if (best == kMaxMatch) break;
                    }
                }
                candidate = chain_[static_cast<size_t>(candidate) & kWindowMask];
            }

            best = std::min(best, n_ - i);
            if (best <= 2 || (best == 3 && distance > 1024) || (best == 4 && distance > 16384)) {
                continue;
            }

            op = FlushLiterals(op, anchor, i);
            const size_t r = i - anchor;
            op = WriteMatch(op, r, best, distance);
            std::memcpy(op, base + anchor, r);
            op += r;

            anchor = i + best;
            // The bytes inside the match are never searched from, but later
            // searches must find them.
            for (size_t j = i + 1; j < anchor; ++j) Index(j);
            i = anchor - 1;
        }

        op = FlushLiterals(op, anchor, n_);
        const size_t r = n_ - anchor;
        *op++ = static_cast<uint8_t>(0xFC + r);
        std::memcpy(op, base + anchor, r);
        op += r;
        return static_cast<size_t>(op - out_);
    }

private:
    // Enters position i into the pair index and returns the previous position
    // with the same two bytes, or -1. The pair at the last position takes its
    // second byte from the zero tail.
    int32_t Index(size_t i) {
        const size_t pair = (size_t{work_[i]} << 8) | work_[i + 1];
        const int32_t previous = pairs_[pair];
        chain_[i & kWindowMask] = previous;
        pairs_[pair] = static_cast<int32_t>(i);
        return previous;
    }

    // Writes the pending bytes from anchor up to `end` as runs of at most 112
    // (a multiple of 4 each), leaving 0 to 3 for the next command.
    uint8_t* FlushLiterals(uint8_t* op, size_t& anchor, size_t end) const {
        while (end - anchor >= 4) {
            const size_t run = std::min((end - anchor) & ~size_t{3}, kMaxLiteralRun);
            *op++ = static_cast<uint8_t>(0xE0 + run / 4 - 1);
            std::memcpy(op, work_.data() + anchor, run);
            op += run;
            anchor += run;
        }
        return op;
    }

    // The first form that can hold the match; `literals` (0-3) follow it.
    static uint8_t* WriteMatch(uint8_t* op, size_t literals, size_t length, size_t distance) {
        const size_t o = distance - 1;
        if (length <= 10 && distance <= 1024) {
            *op++ = static_cast<uint8_t>(((o >> 3) & 0x60) | ((length - 3) << 2) | literals);
            *op++ = static_cast<uint8_t>(o);
        } else if (length <= 67 && distance <= 16384) {
            *op++ = static_cast<uint8_t>(0x80 | (length - 4));
            *op++ = static_cast<uint8_t>((literals << 6) | (o >> 8));
            *op++ = static_cast<uint8_t>(o);
        } else {
            const size_t l = length - 5;
            *op++ = static_cast<uint8_t>(0xC0 | ((o >> 12) & 0x10) | ((l >> 6) & 0x0C) | literals);
            *op++ = static_cast<uint8_t>(o >> 8);
            *op++ = static_cast<uint8_t>(o);
            *op++ = static_cast<uint8_t>(l);
        }
        return op;
    }

    const size_t n_;
    std::vector<uint8_t> work_;   // input, zero tail, load slack
    std::vector<int32_t> pairs_;  // latest position of each two-byte pair
    std::vector<int32_t> chain_;  // previous position with the same pair
    uint8_t* const out_;
};

}  // namespace

bool Compress10FB(std::vector<uint8_t>& data) {
    const size_t n = data.size();
    if (n == 0 || n > static_cast<size_t>(k10FBMaxSize) || Is10FB(data.data(), n)) return false;
    try {
        std::vector<uint8_t> out(MaxStreamSize(n));
        const size_t length = Encoder(data.data(), n, out.data()).Run();
        out.resize(length);
        out.shrink_to_fit();
        data.swap(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
