#include <algorithm>
#include <new>
#include <vector>

#include "codec/codec10fb.h"
#include "codec/match_finder.h"
#include "codec/stream_writer.h"

// The encoder is greedy: at each position it takes the longest earlier match
// the match finder reports, or leaves the byte as a literal. Which candidate
// wins, where a match is cut and when one is rejected decide every byte of the
// stream.

namespace {

using namespace tenfb;

class Encoder {
public:
    Encoder(const std::vector<uint8_t>& work, size_t n, uint8_t* out)
        : n_(n), base_(work.data()), finder_(base_, n), out_(out) {}

    size_t Run() {
        uint8_t* op = WriteHeader(out_, n_);

        size_t anchor = 0;  // first byte not yet in the stream
        for (size_t i = 0; i < n_; ++i) {
            finder_.Prefetch(i);
            const Match match = finder_.FindAndIndex(i);
            const size_t length = std::min(match.length, n_ - i);
            if (length <= 2 || (length == 3 && match.distance > 1024) ||
                (length == 4 && match.distance > 16384)) {
                continue;
            }

            op = FlushLiterals(op, anchor, i);
            op = WriteMatch(op, base_ + anchor, i - anchor, length, match.distance);

            anchor = i + length;
            // No search starts inside the match, but later ones must find it.
            for (size_t j = i + 1; j < anchor; ++j) finder_.Index(j);
            i = anchor - 1;
        }

        op = FlushLiterals(op, anchor, n_);
        op = WriteEnd(op, base_ + anchor, n_ - anchor);
        return static_cast<size_t>(op - out_);
    }

private:
    // Writes the pending bytes from anchor up to `end` as runs of at most 112
    // (a multiple of 4 each), leaving 0 to 3 for the next command.
    uint8_t* FlushLiterals(uint8_t* op, size_t& anchor, size_t end) const {
        while (end - anchor >= 4) {
            const size_t run = std::min((end - anchor) & ~size_t{3}, kMaxLiteralRun);
            op = WriteLiteralRun(op, base_ + anchor, run);
            anchor += run;
        }
        return op;
    }

    const size_t n_;
    const uint8_t* const base_;  // the working copy
    MatchFinder finder_;
    uint8_t* const out_;
};

}  // namespace

bool Compress10FB(std::vector<uint8_t>& data) {
    if (!Encodable(data)) return false;
    const size_t n = data.size();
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
