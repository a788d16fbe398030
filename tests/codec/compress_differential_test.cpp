#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "tests/support/byte_compare.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Reference encoder: the greedy search written step by step, one byte compare at a time, with
// nothing skipped or cached. Slow, and meant to be obviously right.

constexpr size_t kLongestMatch = 1028;
constexpr size_t kWindow = 131072;  // candidates at distance 1..131,071
constexpr int kCandidates = 50;
constexpr size_t kLongestRun = 112;

// Writes literal runs for the bytes from `pending` up to `i` while four or more wait; returns
// how many (0-3) are left for the next command.
size_t FlushLiteralRuns(const Bytes& input, size_t& pending, size_t i, Bytes& out) {
    while (i - pending >= 4) {
        const size_t run = std::min(4 * ((i - pending) / 4), kLongestRun);
        out.push_back(static_cast<uint8_t>(0xE0 + run / 4 - 1));
        for (size_t k = 0; k < run; ++k) out.push_back(input[pending + k]);
        pending += run;
    }
    return i - pending;
}

Bytes ReferenceCompress(const Bytes& input) {
    const size_t n = input.size();
    Bytes work = input;
    work.resize(n + kLongestMatch, 0);  // matches and the last pair may run into these zeros
    std::vector<int32_t> pairs(256 * 256, -1);  // latest position of each two-byte pair
    std::vector<int32_t> chain(kWindow, -1);    // previous position with the same pair
    Bytes out = {0x10, 0xFB, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n)};
    size_t pending = 0;  // first byte not yet written
    for (size_t i = 0; i < n; ++i) {
        // Every position goes into the index, also those inside a match already written.
        const size_t pair = size_t{work[i]} * 256 + work[i + 1];
        const int32_t first = pairs[pair];
        chain[i % kWindow] = first;
        pairs[pair] = static_cast<int32_t>(i);
        if (i < pending) continue;

        size_t bestLength = 0;
        size_t bestDistance = 0;
        int32_t candidate = first;
        for (int compared = 0; compared < kCandidates; ++compared) {
            if (candidate == -1 || i - static_cast<size_t>(candidate) >= kWindow) break;
            const size_t c = static_cast<size_t>(candidate);
            size_t length = 2;  // the pair itself
            while (length < kLongestMatch && work[i + length] == work[c + length]) ++length;
            if (length > bestLength) {
                bestLength = length;
                bestDistance = i - c;
            }
            candidate = chain[c % kWindow];
        }
        // Cut only now: the uncut lengths, zero tail included, chose the candidate.
        if (bestLength > n - i) bestLength = n - i;
        if (bestLength <= 2) continue;
        if (bestLength == 3 && bestDistance > 1024) continue;
        if (bestLength == 4 && bestDistance > 16384) continue;

        const size_t count = FlushLiteralRuns(input, pending, i, out);
        const size_t o = bestDistance - 1;
        if (bestLength <= 10 && bestDistance <= 1024) {
            const size_t l = bestLength - 3;
            out.push_back(static_cast<uint8_t>((((o >> 8) & 0x03) << 5) | (l << 2) | count));
            out.push_back(static_cast<uint8_t>(o & 0xFF));
        } else if (bestLength <= 67 && bestDistance <= 16384) {
            const size_t l = bestLength - 4;
            out.push_back(static_cast<uint8_t>(0x80 | l));
            out.push_back(static_cast<uint8_t>((count << 6) | ((o >> 8) & 0x3F)));
            out.push_back(static_cast<uint8_t>(o & 0xFF));
        } else {
            const size_t l = bestLength - 5;
            out.push_back(static_cast<uint8_t>(0xC0 | (((o >> 16) & 0x01) << 4) |
                                               (((l >> 8) & 0x03) << 2) | count));
            out.push_back(static_cast<uint8_t>((o >> 8) & 0xFF));
            out.push_back(static_cast<uint8_t>(o & 0xFF));
            out.push_back(static_cast<uint8_t>(l & 0xFF));
        }
        for (size_t k = 0; k < count; ++k) out.push_back(input[pending + k]);
        pending = i + bestLength;
    }
    const size_t count = FlushLiteralRuns(input, pending, n, out);
    out.push_back(static_cast<uint8_t>(0xFC | count));
    for (size_t k = 0; k < count; ++k) out.push_back(input[pending + k]);
    return out;
}

size_t Pick(std::mt19937& rng, size_t lo, size_t hi) {
    return std::uniform_int_distribution<size_t>(lo, hi)(rng);
}

Bytes Random(std::mt19937& rng, size_t count, size_t alphabet = 256) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(Pick(rng, 0, alphabet - 1));
    return bytes;
}

Bytes Cat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// `period` random bytes, repeated up to `size` bytes; `changes` bytes then overwritten.
Bytes Periodic(std::mt19937& rng, size_t period, size_t size, size_t changes) {
    const Bytes block = Random(rng, period);
    Bytes bytes(size);
    for (size_t k = 0; k < size; ++k) bytes[k] = block[k % period];
    for (size_t c = 0; c < changes; ++c) bytes[Pick(rng, 0, size - 1)] ^= 0x5C;
    return bytes;
}

// The encoder must write what the reference writes, and the stream must decode to the input.
testing::AssertionResult MatchesReference(const Bytes& input) {
    Bytes data = input;
    if (input.size() >= 2 && input[0] == 0x10 && input[1] == 0xFB) {
        return testing::AssertionResult(!Compress10FB(data)) << "accepted 10 FB input";
    }
    if (!Compress10FB(data)) return testing::AssertionFailure() << "refused " << Hex(input);
    testing::AssertionResult same = SameBytes(data, ReferenceCompress(input));
    if (!same) return same << " for input " << Hex(input);
    if (!Decompress10FB(data)) return testing::AssertionFailure() << "does not decode";
    same = SameBytes(data, input);
    if (!same) return same << " after decoding";
    return testing::AssertionSuccess();
}

// Differential runs with fixed seeds.

TEST(Compress10FBDifferential, RandomBytes) {
    std::mt19937 rng(0x10FB1001);
    // Mostly literal runs: sizes around one and two runs of 112.
    for (size_t size = 1; size <= 120; ++size) ASSERT_TRUE(MatchesReference(Random(rng, size)));
    for (size_t size = 220; size <= 230; ++size) ASSERT_TRUE(MatchesReference(Random(rng, size)));
    ASSERT_TRUE(MatchesReference(Random(rng, 40000)));
    // Small alphabets: many candidates per position and matches of every length.
    for (size_t alphabet : {2, 3, 4, 8, 16, 40}) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(MatchesReference(Random(rng, Pick(rng, 1, 300), alphabet)));
        }
        ASSERT_TRUE(MatchesReference(Random(rng, 12000, alphabet))) << alphabet << " symbols";
    }
}

// Each thread keeps its search table between inputs: whatever one input
// left in it must never reach the next, on either side of the size above
// which the whole table is cleared.
TEST(Compress10FBDifferential, NothingCarriesOverFromTheInputBefore) {
    std::mt19937 rng(0x10FB1005);
    for (const size_t size : {16383, 16384, 16385, 70000, 5, 300, 16384, 9, 2000}) {
        const size_t alphabet = Pick(rng, 2, 4);
        ASSERT_TRUE(MatchesReference(Random(rng, size, alphabet))) << size;
        ASSERT_TRUE(MatchesReference(Random(rng, Pick(rng, 3, 200), alphabet))) << "after " << size;
    }
}

TEST(Compress10FBDifferential, RunsAndPeriodicData) {
    std::mt19937 rng(0x10FB1003);
    for (int i = 0; i < 40; ++i) {
        Bytes input;
        while (input.size() < 6000) {
            const size_t length = Pick(rng, 0, 3) == 0 ? Pick(rng, 1, 2100) : Pick(rng, 1, 12);
            input.insert(input.end(), length, static_cast<uint8_t>(Pick(rng, 0, 5)));
        }
        ASSERT_TRUE(MatchesReference(input)) << "runs " << i;
    }
    // Lengths and periods around the longest match and twice it, and many small periods.
    std::vector<size_t> sizes = {2055, 2056, 2057, 2058};
    for (size_t size = 1020; size <= 1040; ++size) sizes.push_back(size);
    for (const size_t size : sizes) {
        ASSERT_TRUE(MatchesReference(Bytes(size, 0)));
        ASSERT_TRUE(MatchesReference(Cat(Random(rng, 7), Bytes(size, 0x5A))));
    }
    for (size_t p = 1; p <= 40; ++p) sizes.push_back(p);
    for (size_t p : {63, 64, 100, 111, 112, 113, 255, 256, 4096}) sizes.push_back(p);
    for (const size_t p : sizes) {
        const size_t size = std::max<size_t>(3000, 3 * p);
        ASSERT_TRUE(MatchesReference(Periodic(rng, p, size, 0))) << "period " << p;
        ASSERT_TRUE(MatchesReference(Periodic(rng, p, size, 6))) << "changed, period " << p;
    }
}

TEST(Compress10FBDifferential, TextLikeData) {
    std::mt19937 rng(0x10FB1005);
    static const char* const kWords[] = {"the",  "archive", "entry", "texture", "model", "art",
                                         "data", "a",       "of",    "and",     "big",   "file",
                                         "name", "size",    "W3D",   "ini",     "\\",    "."};
    for (int i = 0; i < 16; ++i) {
        std::string text;
        while (text.size() < 8000) {
            if (i % 4 == 0) {  // INI sections
                text += "[Object" + std::to_string(Pick(rng, 0, 500)) + "]\r\n";
                for (size_t key = Pick(rng, 1, 8); key > 0; --key) {
                    text += "  Key" + std::to_string(Pick(rng, 0, 30));
                    text += " = " + std::to_string(Pick(rng, 0, 99999)) + "\r\n";
                }
                text += "End\r\n\r\n";
            } else {
                text += kWords[Pick(rng, 0, std::size(kWords) - 1)];
                text += Pick(rng, 0, 9) == 0 ? "\r\n" : Pick(rng, 0, 5) == 0 ? ", " : " ";
            }
        }
        text.resize(Pick(rng, 50, text.size()));
        ASSERT_TRUE(MatchesReference(Bytes(text.begin(), text.end()))) << text.substr(0, 80);
    }
}
// Matches near the end compare into the zero bytes after the input; which candidate wins is
// decided before the match is cut to the bytes left.
TEST(Compress10FBDifferential, DataEndingInZeros) {
    std::mt19937 rng(0x10FB1006);
    for (size_t zeros = 0; zeros <= 40; ++zeros) {
        ASSERT_TRUE(MatchesReference(Cat(Random(rng, Pick(rng, 1, 400)), Bytes(zeros, 0))));
        ASSERT_TRUE(MatchesReference(Cat(Random(rng, Pick(rng, 1, 400), 3), Bytes(zeros, 0))));
    }
    // Pieces "x 0...0" with up to 9 zeros: near the end, candidates of different uncut lengths.
    for (int i = 0; i < 300; ++i) {
        Bytes input;
        for (size_t pieces = Pick(rng, 1, 30); pieces > 0; --pieces) {
            input.push_back(static_cast<uint8_t>(Pick(rng, 1, 3)));
            input.insert(input.end(), Pick(rng, 0, 9), 0);
        }
        ASSERT_TRUE(MatchesReference(input)) << Hex(input);
    }
}

// Random bytes, then copies from exactly `distance` back, each followed by a fresh random byte:
// matches with lengths at the edges of the forms, just inside or just outside each form's reach.
TEST(Compress10FBDifferential, RepeatsAtTheDistanceLimits) {
    std::mt19937 rng(0x10FB1007);
    static constexpr size_t kLengths[] = {1,  2,  3,  4,  5,    6,    10,   11,  12,
                                          66, 67, 68, 69, 1027, 1028, 1029, 1031};
    for (size_t distance :
         {1023, 1024, 1025, 1026, 16383, 16384, 16385, 16386, 131070, 131071, 131072, 131073}) {
        Bytes input = Random(rng, distance);
        while (input.size() < distance + 6000) {
            for (size_t n = kLengths[Pick(rng, 0, std::size(kLengths) - 1)]; n > 0; --n) {
                input.push_back(input[input.size() - distance]);
            }
            input.push_back(static_cast<uint8_t>(Pick(rng, 0, 255)));
        }
        ASSERT_TRUE(MatchesReference(input)) << "distance " << distance;
    }
}

}  // namespace
