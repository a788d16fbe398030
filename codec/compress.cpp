#include <algorithm>
#include <cstring>
#include <new>

#include "codec/codec10fb.h"
#include "codec/match_finder.h"

// The encoder is greedy: at each position it takes the longest earlier match
// the match finder reports, or leaves the byte as a literal. Which candidate
// wins, where a match is cut and when one is rejected decide every byte of the
// stream.

namespace {

using tenfb::kLoadSlack;
using tenfb::kZeroTail;

constexpr size_t kMaxLiteralRun = 112;

static_assert(kMaxLiteralRun % 4 == 0 && kMaxLiteralRun / 4 - 1 <= 27,
              "a literal run's control byte must stay below the end form");

// Longest stream for n bytes: header, end byte, the bytes themselves and one
// control byte per run of 112 literals. A match is never longer in the stream
// than the bytes it covers (2 bytes for 3, 3 for 4, 4 for 5 and up).
constexpr size_t MaxStreamSize(size_t n) {
    return n + k10FBHeaderSize + 1 + (n / 4 + 27) / 28;
}

// Copies the input into a buffer followed by the zero tail and load slack.
std::vector<uint8_t> MakeWorkingCopy(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> work(data.size() + kZeroTail + kLoadSlack);
    std::memcpy(work.data(), data.data(), data.size());
    return work;
}

class Encoder {
public:
    Encoder(const std::vector<uint8_t>& work, size_t n, uint8_t* out)
        : n_(n), base_(work.data()), finder_(base_, n), out_(out) {}

    size_t Run() {
        uint8_t* op = out_;
        *op++ = 0x10;
        *op++ = 0xFB;
        *op++ = static_cast<uint8_t>(n_ >> 16);
        *op++ = static_cast<uint8_t>(n_ >> 8);
        *op++ = static_cast<uint8_t>(n_);

        size_t anchor = 0;  // first byte not yet in the stream
        for (size_t i = 0; i < n_; ++i) {
            finder_.Prefetch(i);
            const tenfb::Match match = finder_.FindAndIndex(i);
            const size_t length = std::min(match.length, n_ - i);
            if (length <= 2 || (length == 3 && match.distance > 1024) ||
                (length == 4 && match.distance > 16384)) {
                continue;
            }

            op = FlushLiterals(op, anchor, i);
            const size_t r = i - anchor;
            op = WriteMatch(op, r, length, match.distance);
            std::memcpy(op, base_ + anchor, r);
            op += r;

            anchor = i + length;
            // No search starts inside the match, but later ones must find it.
            for (size_t j = i + 1; j < anchor; ++j) finder_.Index(j);
            i = anchor - 1;
        }

        op = FlushLiterals(op, anchor, n_);
        const size_t r = n_ - anchor;
        *op++ = static_cast<uint8_t>(0xFC + r);
        std::memcpy(op, base_ + anchor, r);
        op += r;
        return static_cast<size_t>(op - out_);
    }

private:
    // Writes the pending bytes from anchor up to `end` as runs of at most 112
    // (a multiple of 4 each), leaving 0 to 3 for the next command.
    uint8_t* FlushLiterals(uint8_t* op, size_t& anchor, size_t end) const {
        while (end - anchor >= 4) {
            const size_t run = std::min((end - anchor) & ~size_t{3}, kMaxLiteralRun);
            *op++ = static_cast<uint8_t>(0xE0 + run / 4 - 1);
            std::memcpy(op, base_ + anchor, run);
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
    const uint8_t* const base_;  // the working copy
    tenfb::MatchFinder finder_;
    uint8_t* const out_;
};

}  // namespace

bool Compress10FB(std::vector<uint8_t>& data) {
    const size_t n = data.size();
    if (n == 0 || n > static_cast<size_t>(k10FBMaxSize) || Is10FB(data.data(), n)) return false;
    try {
        const std::vector<uint8_t> work = MakeWorkingCopy(data);
        std::vector<uint8_t> out(MaxStreamSize(n));
        const size_t length = Encoder(work, n, out.data()).Run();
        out.resize(length);
        out.shrink_to_fit();
        data.swap(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
