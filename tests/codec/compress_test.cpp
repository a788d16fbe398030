#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "tests/support/byte_compare.h"
#include "tests/support/stream_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// "CD 00 00 FF" -> bytes.
Bytes Parse(const std::string& hex) {
    Bytes bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 3) {
        bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(at, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// Up to 62,750 bytes from 5..255 in which no two-byte pair occurs twice, so the encoder finds
// no match in them. Block s (s = 1, 2, ...) of 251 bytes steps through 0, s, 2s, ... modulo 251:
// each pair inside it, and the one leading into the next block, differs by exactly s.
Bytes Unpaired(size_t count) {
    Bytes bytes(count);
    for (size_t j = 0; j < count; ++j) {
        bytes[j] = static_cast<uint8_t>(5 + (j / 251 + 1) * (j % 251) % 251);
    }
    return bytes;
}

// Bytes outside Unpaired's range, to mark places in the input.
constexpr uint8_t kMark = 0x01;
constexpr uint8_t kStop = 0x02;

// The commands of an expected stream. Literals wait until four are pending and then go out as
// runs of 112 and one run of the largest multiple of 4 left; the last 0-3 follow the next
// command, whose bytes (literal count included) the caller spells out, or the end command.
class Stream {
public:
    Stream& Literals(const Bytes& literals) {
        pending_.insert(pending_.end(), literals.begin(), literals.end());
        while (pending_.size() >= 4) {
            const size_t n = std::min<size_t>(112, pending_.size() / 4 * 4);
            body_.push_back(static_cast<uint8_t>(0xE0 + n / 4 - 1));
            body_.insert(body_.end(), pending_.begin(), pending_.begin() + n);
            pending_.erase(pending_.begin(), pending_.begin() + n);
        }
        return *this;
    }

    Stream& Command(const Bytes& command) {
        body_.insert(body_.end(), command.begin(), command.end());
        body_.insert(body_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        return *this;
    }

    Bytes End() { return Command({static_cast<uint8_t>(0xFC | pending_.size())}).body_; }

private:
    Bytes body_;
    Bytes pending_;
};

// Compresses `input`, which must give the header and then exactly `body`; the stream must decode
// back to the input.
testing::AssertionResult CompressesTo(const Bytes& input, const Bytes& body) {
    const Bytes expected = Cat({Header(input.size()), body});
    Bytes data = input;
    if (!Compress10FB(data)) return testing::AssertionFailure() << "refused " << Hex(input);
    testing::AssertionResult same = SameBytes(data, expected);
    if (!same) return same << "\n  got      " << Hex(data) << "\n  expected " << Hex(expected);
    if (!Decompress10FB(data)) return testing::AssertionFailure() << "stream does not decode";
    return SameBytes(data, input) << " after decoding";
}

// Five bytes, then `others` pairs "ab" with other continuations, then the five bytes again.
Bytes AfterOtherCandidates(size_t others) {
    Bytes input = Text("abcde");
    for (size_t k = 0; k < others; ++k) input.insert(input.end(), {'a', 'b', uint8_t(0x80 + k)});
    return Cat({input, Text("abcde")});
}

TEST(Compress10FB, KnownStreams) {
    const Bytes fiftieth = AfterOtherCandidates(49);
    const Bytes fiftyFirst = AfterOtherCandidates(50);
    struct Vector {
        const char* name;
        Bytes input;
        Bytes body;  // the stream after its header
    };
    const Vector vectors[] = {
        {"Abc", Text("abc"), Parse("FF 61 62 63")},
        {"ElevenEqualBytes", Bytes(11, 0x61), Parse("1D 00 61 FC")},
        // Zeros: one literal, then copies from 1 back of up to 1028 bytes, the last one cut to
        // the bytes left (zeros follow the input in the encoder's copy); 1 or 2 stay literals.
        {"Zeros1", Bytes(1), Parse("FD 00")},
        {"Zeros2", Bytes(2), Parse("FE 00 00")},
        {"Zeros3", Bytes(3), Parse("FF 00 00 00")},
        {"Zeros4", Bytes(4), Parse("01 00 00 FC")},
        {"Zeros12", Bytes(12), Parse("87 40 00 00 FC")},
        {"Zeros69", Bytes(69), Parse("C1 00 00 3F 00 FC")},
        {"Zeros1029", Bytes(1029), Parse("CD 00 00 FF 00 FC")},
        {"Zeros1030", Bytes(1030), Parse("CD 00 00 FF 00 FD 00")},
        {"Zeros1031", Bytes(1031), Parse("CD 00 00 FF 00 FE 00 00")},
        {"Zeros1032", Bytes(1032), Parse("CD 00 00 FF 00 00 00 FC")},
        {"Zeros2057", Bytes(2057), Parse("CD 00 00 FF 00 CC 00 00 FF FC")},
        {"Zeros5000", Bytes(5000),
         Parse("CD 00 00 FF 00 CC 00 00 FF CC 00 00 FF CC 00 00 FF CC 00 00 72 FC")},
        // "abc" 4 and 8 back: a tie, the nearer one is taken.
        {"NearestWinsATie", Text("abc1abc2abc3"), Parse("E0 61 62 63 31 00 03 01 03 32 FD 33")},
        // "abc" 4 back, "abcd" 9 back: the longer one wins.
        {"LongerBeatsNearer", Text("abcd1abc2abcd3"),
         Parse("E0 61 62 63 64 01 04 31 05 08 32 FD 33")},
        // The last "a00" with the zeros after the input matches 3 bytes 4 back and 5 bytes 10
        // back: the longer count decides before the cut to the 3 bytes left.
        {"UncutLengthDecides",
         {'a', 0, 0, 0, 0, 'b', 'a', 0, 0, 'c', 'a', 0, 0},
         Parse("02 00 61 00 01 05 62 01 09 63 FC")},
        // The first "abcde" is the 50th candidate (found) or the 51st (never compared; only
        // "bcde" is found, one byte later).
        {"FiftiethCandidate", fiftieth,
         Stream().Literals(Slice(fiftieth, 0, 152)).Command({0x08, 0x97}).End()},
        {"FiftyFirstCandidate", fiftyFirst,
         Stream().Literals(Slice(fiftyFirst, 0, 156)).Command({0x04, 0x9A}).End()},
    };
    for (const Vector& v : vectors) EXPECT_TRUE(CompressesTo(v.input, v.body)) << v.name;
}

// Input without a repeated pair: literal runs and the end command only (1000 bytes -> 1015).
TEST(Compress10FB, LiteralRunsAndLeftovers) {
    struct Row {
        size_t size;
        const char* controls;  // each followed by its literals
    };
    // clang-format off
    const Row rows[] = {
        {1, "FD"}, {2, "FE"}, {3, "FF"}, {4, "E0 FC"}, {7, "E0 FF"}, {8, "E1 FC"},
        {111, "FA FF"}, {112, "FB FC"}, {113, "FB FD"}, {116, "FB E0 FC"},
        {227, "FB FB FF"}, {228, "FB FB E0 FC"}, {1000, "FB FB FB FB FB FB FB FB F9 FC"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const Bytes input = Unpaired(row.size);
        Bytes body;
        size_t at = 0;
        for (const uint8_t c : Parse(row.controls)) {
            const size_t count = c >= 0xFC ? c & 0x03 : ((c & 0x1F) + 1) * 4;
            body.push_back(c);
            ASSERT_LE(at + count, row.size);
            body.insert(body.end(), input.begin() + at, input.begin() + at + count);
            at += count;
        }
        EXPECT_TRUE(CompressesTo(input, body)) << "size " << row.size;
    }
}

// The first `length` bytes repeated at `distance`, with no other repeated pair in the input:
// each row gives the command for the repeat (with the 0-3 literals it carries), or none when
// the match is not used and everything stays literal.
TEST(Compress10FB, MatchFormsAtTheEdgesOfLengthAndDistance) {
    struct Row {
        size_t length;
        size_t distance;
        const char* command;
    };
    // clang-format off
    const Row rows[] = {
        {3, 1024, "60 FF"},         {3, 1025, ""},
        {4, 1024, "64 FF"},         {4, 1025, "80 44 00"},
        {4, 16384, "80 3F FF"},     {4, 16385, ""},
        {5, 16384, "81 3F FF"},     {5, 16385, "C1 40 00 00"},
        {10, 1024, "7C FF"},        {10, 1025, "86 44 00"},      {10, 16385, "C1 40 00 05"},
        {11, 1024, "87 03 FF"},
        {67, 1024, "BF 03 FF"},     {67, 16384, "BF 3F FF"},     {67, 16385, "C1 40 00 3E"},
        {68, 1024, "C0 03 FF 3F"},  {68, 16384, "C0 3F FF 3F"},
        // Two and three literals carried by each form.
        {10, 1022, "7E FD"},        {10, 1023, "7F FE"},
        {10, 1026, "86 84 01"},     {10, 1027, "86 C4 02"},      {5, 16387, "C3 40 02 00"},
        // The longest match, and a longer repeat cut to it.
        {1028, 1029, "CD 04 04 FF"}, {1029, 1030, "CE 04 05 FF"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const Bytes before = Cat({Unpaired(row.distance - 1), {kMark}});
        const Bytes input = Cat({before, Unpaired(row.length), {kStop}});
        const size_t after = row.distance + std::min<size_t>(row.length, 1028);
        const Bytes body = *row.command == '\0'
                               ? Stream().Literals(input).End()
                               : Stream()
                                     .Literals(before)
                                     .Command(Parse(row.command))
                                     .Literals(Slice(input, after, input.size() - after))
                                     .End();
        EXPECT_TRUE(CompressesTo(input, body))
            << "length " << row.length << " distance " << row.distance;
    }
}

// Unpaired(5) = 05..09 repeated 131,071 bytes on (the farthest the encoder reaches) or
// 131,072, across zeros that become copies of 1028 bytes from 1 back up to the repeat.
TEST(Compress10FB, FarthestDistance) {
    const size_t zeros = 127 * 1028 + 1;
    const struct {
        size_t distance;
        const char* tail;  // the stream from the last zero copy on
    } rows[] = {{131071, "CC 00 00 FF D0 FF FE 00 FD 02"},
                {131072, "CC 00 00 FF E0 05 06 07 08 FE 09 02"}};
    for (const auto& row : rows) {
        const Bytes input =
            Cat({Unpaired(row.distance - zeros), Bytes(zeros, 0), Unpaired(5), {kStop}});
        const Bytes tail = Parse(row.tail);
        Bytes data = input;
        ASSERT_TRUE(Compress10FB(data));
        ASSERT_GE(data.size(), tail.size());
        EXPECT_TRUE(SameBytes(Slice(data, data.size() - tail.size(), tail.size()), tail))
            << "distance " << row.distance << ": stream ends "
            << Hex(Slice(data, data.size() - 16, 16));
        ASSERT_TRUE(Decompress10FB(data));
        EXPECT_TRUE(SameBytes(data, input));
    }
}

TEST(Compress10FB, RefusesAndLeavesTheInputAlone) {
    const Bytes refused[] = {{},
                             {0x10, 0xFB},
                             {0x10, 0xFB, 0xFF},
                             {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63},
                             Cat({{0x10, 0xFB}, Bytes(3000, 0)})};
    for (const Bytes& input : refused) {
        Bytes data = input;
        const uint8_t* const before = data.data();
        EXPECT_FALSE(Compress10FB(data)) << Hex(input);
        EXPECT_EQ(data.data(), before);
        EXPECT_TRUE(SameBytes(data, input));
    }
    // Only the exact magic at the very start refuses.
    const Bytes accepted[] = {{0x10}, {0x10, 0xFA}, {0x11, 0xFB}, {0xFB, 0x10}, {0x00, 0x10, 0xFB}};
    for (const Bytes& input : accepted) {
        EXPECT_TRUE(CompressesTo(input, Cat({{uint8_t(0xFC | input.size())}, input})));
    }
}

TEST(Compress10FB, LargestInput) {
    Bytes data(size_t{k10FBMaxSize} + 1, 0);
    const uint8_t* const before = data.data();
    EXPECT_FALSE(Compress10FB(data));
    EXPECT_EQ(data.data(), before);
    EXPECT_EQ(data.size(), size_t{k10FBMaxSize} + 1);
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), k10FBMaxSize + 1);

    // 16,777,214 zeros after the first: 16,320 copies of 1028 bytes and one of 254.
    data.pop_back();
    Bytes expected = Cat({Header(k10FBMaxSize), {0xCD, 0x00, 0x00, 0xFF, 0}});
    for (int k = 1; k < 16320; ++k) expected.insert(expected.end(), {0xCC, 0x00, 0x00, 0xFF});
    expected.insert(expected.end(), {0xC0, 0x00, 0x00, 0xF9, 0xFC});
    ASSERT_TRUE(Compress10FB(data));
    EXPECT_TRUE(SameBytes(data, expected));
    ASSERT_TRUE(Decompress10FB(data));
    EXPECT_EQ(data.size(), size_t{k10FBMaxSize});
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), k10FBMaxSize);
}

}  // namespace

namespace {

// The bound is reached: runs of 4 literals, then the end command with the
// rest, decode to exactly the declared size from exactly the bound's bytes.
TEST(Max10FBStreamSize, TheLongestStreamsReachItExactly) {
    for (int32_t n : {0, 1, 3, 4, 5, 7, 8, 113}) {
        SCOPED_TRACE(n);
        Bytes stream = {0x10, 0xFB, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        for (int32_t run = 0; run < n / 4; ++run) stream.insert(stream.end(), {0xE0, 1, 2, 3, 4});
        stream.push_back(static_cast<uint8_t>(0xFC + n % 4));
        for (int32_t k = 0; k < n % 4; ++k) stream.push_back(9);
        EXPECT_EQ(static_cast<int64_t>(stream.size()), Max10FBStreamSize(n));
        if (n > 0) {
            EXPECT_TRUE(Decompress10FB(stream));
        }
    }
    EXPECT_EQ(Max10FBStreamSize(k10FBMaxSize), 5 + 4194303 * 5 + 1 + 3);
}

// Neither encoder writes a longer stream, on input that hardly compresses
// (the worst case for a stream's length) nor on any other.
TEST(Max10FBStreamSize, NoEncoderExceedsIt) {
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (size_t n : {1, 2, 3, 4, 5, 7, 16, 111, 112, 113, 1000, 70000, 300000}) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(n) + " kind " + std::to_string(kind));
            Bytes input(n);
            for (uint8_t& b : input)
                b = static_cast<uint8_t>(kind == 0 ? next() >> 16 : kind == 1 ? next() % 3 : 'a');
            if (input.size() >= 2 && input[0] == 0x10 && input[1] == 0xFB) input[0] = 0;
            for (Compression how : {Compression::kStandard, Compression::kSmallest}) {
                Bytes stream = input;
                ASSERT_TRUE(Compress10FB(stream, how));
                EXPECT_LE(static_cast<int64_t>(stream.size()),
                          Max10FBStreamSize(static_cast<int32_t>(n)));
            }
        }
    }
}

}  // namespace
