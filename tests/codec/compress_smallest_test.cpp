// The smallest-stream encoder against a plain model: every stream decodes (by the codec and by a
// byte-at-a-time reference decoder) to its input, is never larger than the standard stream, and
// on small inputs is exactly as small as the cheapest stream an exhaustive search can find.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "tests/support/byte_compare.h"
#include "tests/support/reference_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes a match of `length` at `distance` costs in its cheapest form, or 0 when no form holds it.
size_t FormSize(size_t length, size_t distance) {
    if (length >= 3 && length <= 10 && distance <= 1024) return 2;
    if (length >= 4 && length <= 67 && distance <= 16384) return 3;
    if (length >= 5 && length <= 1028 && distance <= 131072) return 4;
    return 0;
}

// The size of the cheapest stream for `input`: every command that fits at every position (each
// match at each distance and each length, with 0 to 3 literals before it; literal runs of 4 to
// 112), one end command. Quadratic and more; for a few hundred bytes.
size_t OptimalSize(const Bytes& input) {
    const size_t n = input.size();
    std::vector<size_t> cost(n + 1, SIZE_MAX);  // cheapest way to have written exactly t bytes
    cost[0] = 0;
    for (size_t t = 0; t <= n; ++t) {
        for (size_t run = 4; run <= 112 && run <= t; run += 4) {
            if (cost[t - run] != SIZE_MAX) cost[t] = std::min(cost[t], cost[t - run] + 1 + run);
        }
        if (cost[t] == SIZE_MAX) continue;
        for (size_t carried = 0; carried <= 3 && t + carried < n; ++carried) {
            const size_t p = t + carried;
            for (size_t distance = 1; distance <= p; ++distance) {
                size_t length = 0;
                while (p + length < n && input[p + length] == input[p + length - distance]) {
                    ++length;
                    const size_t form = FormSize(length, distance);
                    if (form != 0) {
                        cost[p + length] = std::min(cost[p + length], cost[t] + carried + form);
                    }
                }
            }
        }
    }
    size_t best = SIZE_MAX;
    for (size_t carried = 0; carried <= 3 && carried <= n; ++carried) {
        if (cost[n - carried] != SIZE_MAX) best = std::min(best, cost[n - carried] + carried + 1);
    }
    return 5 + best;
}

Bytes Random(std::mt19937& rng, size_t size, unsigned alphabet = 256) {
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(alphabet == 256 ? rng() : 'a' + rng() % alphabet);
    return bytes;
}

// Encodes `input` both ways and checks what every smallest stream must be.
testing::AssertionResult HoldsItsPromises(const Bytes& input) {
    Bytes smallest = input;
    Bytes standard = input;
    if (!Compress10FB(smallest, Compression::kSmallest) || !Compress10FB(standard)) {
        return testing::AssertionFailure() << "refused " << input.size() << " bytes";
    }
    if (smallest.size() > standard.size()) {
        return testing::AssertionFailure() << smallest.size() << " bytes against the standard "
                                           << standard.size() << " for " << input.size();
    }
    const auto reference = ReferenceDecode(smallest);
    if (!reference) return testing::AssertionFailure() << "the reference decoder rejects it";
    testing::AssertionResult same = SameBytes(*reference, input);
    if (!same) return same;
    if (!Decompress10FB(smallest)) return testing::AssertionFailure() << "the codec rejects it";
    return SameBytes(smallest, input);
}

TEST(Compress10FBSmallest, IsTheCheapestStreamOnSmallInputs) {
    std::mt19937 rng(20);
    std::vector<Bytes> inputs;
    for (unsigned alphabet : {2u, 3u, 4u, 8u, 256u}) {
        for (size_t size = 1; size <= 40; ++size) inputs.push_back(Random(rng, size, alphabet));
        for (int i = 0; i < 40; ++i) inputs.push_back(Random(rng, 41 + rng() % 260, alphabet));
    }
    // Where greedy goes wrong: a short match that hides a longer one a byte later, and
    // literals that are cheaper carried than run.
    const std::string texts[] = {"abcdXbcdefgYabcdefgh", "xyzw1234xyzw5678xyzw1234567",
                                 std::string(300, 'q'), "abcabcabcabcabdabcabd"};
    for (const std::string& text : texts) inputs.emplace_back(text.begin(), text.end());

    for (const Bytes& input : inputs) {
        ASSERT_TRUE(HoldsItsPromises(input));
        Bytes stream = input;
        ASSERT_TRUE(Compress10FBSmallest(stream));
        ASSERT_EQ(stream.size(), OptimalSize(input))
            << "for " << input.size() << " bytes: " << std::string(input.begin(), input.end());
    }
}

TEST(Compress10FBSmallest, DecodesToItsInputAndBeatsTheStandardStream) {
    std::mt19937 rng(7);
    std::vector<Bytes> inputs = {Random(rng, 70000), Random(rng, 200000, 3), Bytes(100000, 0),
                                 Random(rng, 5000, 16)};
    // Text-like lines, repeated with small changes across more than the farthest distance.
    std::string text;
    for (int line = 0; text.size() < 400000; ++line) {
        text += "Object Unit" + std::to_string(line % 97) +
                "\n  Health = " + std::to_string(rng() % 1000) +
                "\n  Armor = " + std::to_string(line % 13) + "\nEnd\n";
    }
    inputs.emplace_back(text.begin(), text.end());
    for (const Bytes& input : inputs) ASSERT_TRUE(HoldsItsPromises(input));

    // On the text the parse must clearly beat the greedy search.
    Bytes smallest(text.begin(), text.end());
    Bytes standard = smallest;
    ASSERT_TRUE(Compress10FBSmallest(smallest) && Compress10FB(standard));
    EXPECT_LT(smallest.size() * 100, standard.size() * 95);
}

TEST(Compress10FBSmallest, ReachesTheFarthestDistanceTheLongFormHolds) {
    // 131,072 bytes without repeats worth a command, then their first 1028 again: only a
    // copy from exactly 131,072 back covers those, which the standard search never uses.
    std::mt19937 rng(3);
    Bytes input = Random(rng, 131072);
    input.insert(input.end(), input.begin(), input.begin() + 1028);
    Bytes smallest = input;
    Bytes standard = input;
    ASSERT_TRUE(Compress10FBSmallest(smallest) && Compress10FB(standard));
    EXPECT_LT(smallest.size() + 1000, standard.size());
    // The last command before the end: a long copy of 1028 bytes from 131,072 back.
    const Bytes tail(smallest.end() - 5, smallest.end());
    EXPECT_TRUE(SameBytes(tail, Bytes{0xDC, 0xFF, 0xFF, 0xFF, 0xFC}));
    EXPECT_TRUE(HoldsItsPromises(input));
}

TEST(Compress10FBSmallest, RefusesWhatTheStandardEncoderRefuses) {
    const Bytes refused[] = {{},
                             {0x10, 0xFB},
                             {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFC, 'a'},
                             Bytes(static_cast<size_t>(k10FBMaxSize) + 1, 'x')};
    for (const Bytes& input : refused) {
        Bytes data = input;
        EXPECT_FALSE(Compress10FBSmallest(data));
        EXPECT_FALSE(Compress10FB(data, Compression::kSmallest));
        EXPECT_EQ(data, input);
    }
    // The standard choice is the greedy stream, byte for byte.
    const std::string text = "the standard choice is the greedy stream, the greedy stream";
    Bytes chosen(text.begin(), text.end());
    Bytes greedy = chosen;
    ASSERT_TRUE(Compress10FB(chosen, Compression::kStandard) && Compress10FB(greedy));
    EXPECT_EQ(chosen, greedy);
}

}  // namespace

// Long input goes in parts parsed side by side: one stream whatever the
// threads, which decodes exactly, is never larger than the standard stream,
// and gives up little against a parse in one part.
TEST(Compress10FBSmallest, PartsGiveTheSameStreamForAnyNumberOfThreads) {
    std::mt19937 rng(11);
    std::string text;
    for (int line = 0; text.size() < 100001; ++line) {
        text += "Object Unit" + std::to_string(line % 89) +
                "\n  Cost = " + std::to_string(rng() % 500) + "\nEnd\n";
    }
    const std::vector<Bytes> inputs = {Bytes(text.begin(), text.end()), Random(rng, 50003, 3),
                                       Random(rng, 30001), Bytes(60002, 'z')};
    const size_t kParts[] = {4, 10001, 32768};
    for (const Bytes& input : inputs) {
        Bytes whole = input;
        ASSERT_TRUE(Compress10FBSmallest(whole, 1, input.size()));
        Bytes standard = input;
        ASSERT_TRUE(Compress10FB(standard));
        for (const size_t part : kParts) {
            SCOPED_TRACE(std::to_string(input.size()) + " bytes in parts of " +
                         std::to_string(part));
            // Parts of four bytes are tried on the start alone: each is a search of its own.
            const Bytes in = part == 4 ? Bytes(input.begin(), input.begin() + 2001) : input;
            Bytes first = in;
            ASSERT_TRUE(Compress10FBSmallest(first, 1, part));
            for (const unsigned threads : {2u, 3u, 5u, 8u}) {
                Bytes again = in;
                ASSERT_TRUE(Compress10FBSmallest(again, threads, part));
                ASSERT_EQ(again, first) << threads << " threads";
            }
            Bytes decoded = first;
            ASSERT_TRUE(Decompress10FB(decoded));
            ASSERT_TRUE(SameBytes(decoded, in));
            const auto reference = ReferenceDecode(first);
            ASSERT_TRUE(reference && *reference == in);
            if (part == 4) continue;
            EXPECT_LE(first.size(), standard.size());
            EXPECT_LE(first.size() * 1000, whole.size() * 1010);
        }
    }
    // On the text the parts are what is kept, not the standard stream.
    Bytes parted(text.begin(), text.end()), standard(text.begin(), text.end());
    ASSERT_TRUE(Compress10FBSmallest(parted, 2, 32768) && Compress10FB(standard));
    EXPECT_LT(parted.size() * 100, standard.size() * 95);
}
