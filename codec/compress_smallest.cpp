#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "codec/codec10fb.h"
#include "codec/match_finder.h"
#include "codec/stream_writer.h"
#include "codec/tree_match_finder.h"
#include "threads/parallel.h"

// The smallest stream over the matches the tree finder reports: a shortest
// path through the input where every position at which a command may end is
// a node. Commands cost their exact size in the stream: a literal run 1 + its
// 4 to 112 bytes, a match 2, 3 or 4 bytes by its form plus the 0 to 3
// literals it carries, the end command 1 plus its literals. Every command
// moves forward, so one pass in order settles each position before any
// command starts there.

namespace {

using namespace tenfb;

// How far the search looks: positions per walk, and bytes compared per
// position. A match of kTakeWhole bytes or more is taken whole: the
// positions inside it are entered but not searched, which keeps long
// repeats from costing a search per byte.
constexpr size_t kDepth = 16;
constexpr size_t kNice = 128;
constexpr size_t kTakeWhole = 32;

constexpr int32_t kUnreached = INT32_MAX / 2;

// Costs are kept from 3 positions behind the current one to kMaxMatch ahead.
constexpr size_t kCostRing = 2048;
static_assert(kCostRing > kMaxMatch + 4 && (kCostRing & (kCostRing - 1)) == 0);

// The last command of the cheapest way to reach a position, in 32 bits.
//   literal run:  bit 31, its length in the low bits;
//   match:        bits 0-10 length, 11-27 distance - 1, 28-29 literals carried.
struct Step {
    static constexpr uint32_t kRunBit = 0x80000000u;

    static uint32_t Run(size_t length) { return kRunBit | static_cast<uint32_t>(length); }
    static uint32_t Match(size_t length, size_t distance, size_t literals) {
        return static_cast<uint32_t>(length | ((distance - 1) << 11) | (literals << 28));
    }
    static bool IsRun(uint32_t s) { return (s & kRunBit) != 0; }
    static size_t Length(uint32_t s) { return IsRun(s) ? s & ~kRunBit : s & 0x7FF; }
    static size_t Distance(uint32_t s) { return ((s >> 11) & 0x1FFFF) + 1; }
    static size_t Literals(uint32_t s) { return IsRun(s) ? 0 : (s >> 28) & 3; }
    // Bytes of input the command covers.
    static size_t Covers(uint32_t s) { return Length(s) + Literals(s); }
};

// Where a literal run ending at p best starts: among the positions 4 to 112
// before p with p's remainder modulo 4, the one whose cost minus its position
// is least. A queue in which that value only rises from front to back.
class RunStarts {
public:
    void Push(size_t position, int32_t value) {
        while (size_ > 0 && slots_[(first_ + size_ - 1) % kSlots].value >= value) --size_;
        slots_[(first_ + size_++) % kSlots] = {position, value};
    }
    // The best start at or after `from`; false when there is none.
    bool Best(size_t from, size_t& position, int32_t& value) {
        while (size_ > 0 && slots_[first_].position < from) {
            first_ = (first_ + 1) % kSlots;
            --size_;
        }
        if (size_ == 0) return false;
        position = slots_[first_].position;
        value = slots_[first_].value;
        return true;
    }

private:
    struct Start {
        size_t position;
        int32_t value;
    };
    static constexpr size_t kSlots = 32;  // 28 starts in reach, and the newest
    Start slots_[kSlots];
    size_t first_ = 0;
    size_t size_ = 0;
};

// The cheapest commands for the bytes [start, n) of `work`, with the bytes
// before `start` (at most a match's reach) as history that matches may refer
// to. A part that is not the last ends exactly at n, without an end command.
class Parser {
public:
    Parser(const uint8_t* work, size_t n, size_t start, bool last)
        : work_(work),
          n_(n),
          start_(start),
          last_(last),
          finder_(work, n, kDepth, kNice),
          steps_(std::make_unique<uint32_t[]>(n + 1)) {  // zeros: relaxing reads them
        std::fill(std::begin(cost_), std::end(cost_), kUnreached);
        Cost(start) = 0;
    }

    // Settles every position; returns the size of the commands.
    size_t Run() {
        for (size_t p = 0; p < start_; ++p) finder_.Index(p);
        size_t searchFrom = 0;  // positions inside a long match taken whole are not searched
        for (size_t p = start_;; ++p) {
            Settle(p);
            if (p == n_) break;
            cost_[(p + kMaxMatch) & (kCostRing - 1)] = kUnreached;
            if (p < searchFrom) {
                finder_.Index(p);
                continue;
            }
            ClassMatches found;
            finder_.FindAndIndex(p, found);
            const size_t longest = found.best[2].length;
            if (longest < 3) continue;
            Relax(p, found);
            if (longest >= kTakeWhole) searchFrom = p + longest;
        }
        endLiterals_ = 0;
        // A part before the last ends where the next begins: runs of four
        // reach it, as parts are whole multiples of four long.
        if (!last_) return static_cast<size_t>(Cost(n_));
        int32_t best = kUnreached;
        for (size_t c = 0; c <= std::min<size_t>(3, n_ - start_); ++c) {
            const int32_t total = Cost(n_ - c) + static_cast<int32_t>(c) + 1;
            if (total < best) {
                best = total;
                endLiterals_ = c;
            }
        }
        return static_cast<size_t>(best);
    }

    // Writes the commands Run() priced to `op` (the last part's with the end
    // command); returns the end of them.
    uint8_t* Write(uint8_t* op) const {
        std::vector<size_t> ends;
        for (size_t t = n_ - endLiterals_; t > start_; t -= Step::Covers(steps_[t]))
            ends.push_back(t);
        for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
            const uint32_t step = steps_[*it];
            const size_t start = *it - Step::Covers(step);
            if (Step::IsRun(step)) {
                op = WriteLiteralRun(op, work_ + start, Step::Length(step));
            } else {
                op = WriteMatch(op, work_ + start, Step::Literals(step), Step::Length(step),
                                Step::Distance(step));
            }
        }
        return last_ ? WriteEnd(op, work_ + n_ - endLiterals_, endLiterals_) : op;
    }

private:
    int32_t& Cost(size_t p) { return cost_[p & (kCostRing - 1)]; }

    // Every way to reach p has been offered but a literal run: take the best
    // one, and offer p as a start for the runs after it.
    void Settle(size_t p) {
        int32_t& cost = Cost(p);
        size_t start;
        int32_t value;
        if (p >= 4 &&
            runStarts_[p & 3].Best(p >= kMaxLiteralRun ? p - kMaxLiteralRun : 0, start, value)) {
            const int32_t viaRun = value + static_cast<int32_t>(p) + 1;
            if (viaRun < cost) {
                cost = viaRun;
                steps_[p] = Step::Run(p - start);
            }
        }
        if (cost < kUnreached) runStarts_[p & 3].Push(p, cost - static_cast<int32_t>(p));
    }

    // Offers every match starting at p, in its cheapest form, with the 0 to 3
    // literals before p that make it cheapest.
    void Relax(size_t p, const ClassMatches& found) {
        int32_t from = kUnreached;
        size_t literals = 0;
        for (size_t c = 0; c <= std::min<size_t>(3, p - start_); ++c) {
            const int32_t cost = Cost(p - c) + static_cast<int32_t>(c);
            if (cost < from) {
                from = cost;
                literals = c;
            }
        }
        // The forms by size: 2 bytes for 3 to 10 up to 1024 back, 3 for 4 to
        // 67 up to 16,384, 4 for 5 to 1028 up to 131,072.
        struct Form {
            size_t shortest;
            size_t longest;
            int32_t size;
        };
        static constexpr Form kForms[3] = {{3, 10, 2}, {4, 67, 3}, {5, kMaxMatch, 4}};
        size_t done = 2;  // lengths offered so far
        for (size_t k = 0; k < 3; ++k) {
            const ClassMatch& match = found.best[k];
            if (match.length == 0) continue;
            const size_t last = std::min<size_t>(match.length, kForms[k].longest);
            const int32_t total = from + kForms[k].size;
            const uint32_t base = Step::Match(0, match.distance, literals);
            for (size_t length = std::max(done + 1, kForms[k].shortest); length <= last; ++length) {
                // Without branches: which offer wins is as good as random.
                int32_t& cost = Cost(p + length);
                uint32_t& step = steps_[p + length];
                const bool better = total < cost;
                cost = better ? total : cost;
                step = better ? (base | static_cast<uint32_t>(length)) : step;
            }
            done = std::max(done, last);
        }
    }

    const uint8_t* const work_;
    const size_t n_;
    const size_t start_;
    const bool last_;
    TreeMatchFinder finder_;
    std::unique_ptr<uint32_t[]> steps_;  // for each position, how its cost is reached
    int32_t cost_[kCostRing];
    RunStarts runStarts_[4];
    size_t endLiterals_ = 0;
};

// The commands of one part: its own copy of the part and the history before
// it, so that no search reads what follows the part.
std::vector<uint8_t> ParsePart(const std::vector<uint8_t>& data, size_t from, size_t to) {
    const size_t history = std::min<size_t>(from, kClassLimit[2]);
    const std::vector<uint8_t> part(data.begin() + static_cast<ptrdiff_t>(from - history),
                                    data.begin() + static_cast<ptrdiff_t>(to));
    const std::vector<uint8_t> work = MakeWorkingCopy(part);
    auto parser = std::make_unique<Parser>(work.data(), part.size(), history, to == data.size());
    [[maybe_unused]] const size_t size = parser->Run();
    // Writing only literals costs the most, and the cheapest path costs no more.
    std::vector<uint8_t> out(MaxStreamSize(to - from));
    out.resize(static_cast<size_t>(parser->Write(out.data()) - out.data()));
    assert(out.size() == size);
    return out;
}

}  // namespace

bool Compress10FBSmallest(std::vector<uint8_t>& data, unsigned threads, size_t partSize) {
    if (!Encodable(data)) return false;  // refuses what the greedy encoder refuses
    const size_t n = data.size();
    // Parts of a fixed size, whatever the threads: the same stream for any count.
    partSize = std::max<size_t>(partSize & ~size_t{3}, 4);
    const size_t parts = n / partSize + (n % partSize != 0 ? 1 : 0);
    std::vector<std::vector<uint8_t>> commands(parts);
    std::vector<uint8_t> standard;
    std::atomic<bool> failed{false};
    // The standard stream is one more job, the longest: it goes first, so
    // that the parts fill the other threads meanwhile. The smaller is kept.
    ParallelFor(parts + 1, threads, [&](size_t job) {
        try {
            if (job == 0) {
                standard = data;
                if (!Compress10FB(standard)) failed = true;
                return;
            }
            const size_t part = job - 1;
            commands[part] = ParsePart(data, part * partSize, std::min(n, (part + 1) * partSize));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed) return false;
    size_t size = k10FBHeaderSize;
    for (const std::vector<uint8_t>& part : commands) size += part.size();
    // The parse weighs only the matches its search found; where the greedy
    // search found better ones, its stream is the smaller.
    if (size < standard.size()) {
        try {
            std::vector<uint8_t> out(k10FBHeaderSize);
            WriteHeader(out.data(), n);
            out.reserve(size);
            for (const std::vector<uint8_t>& part : commands)
                out.insert(out.end(), part.begin(), part.end());
            standard.swap(out);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    data.swap(standard);
    return true;
}

bool Compress10FB(std::vector<uint8_t>& data, Compression how, unsigned threads) {
    return how == Compression::kSmallest ? Compress10FBSmallest(data, threads) : Compress10FB(data);
}
