/*
 * Tests the 10FB decoder against hand-built streams whose output is known exactly. The tests cover
 * header recognition, a table of good and bad streams, copies that overlap their own output at
 * every length, and the largest declared size. Streams are written either as literal bytes or
 * through the command encoders and StreamBuilder, which count the output bytes the commands
 * produce so the header can declare that size. Each decode runs on a copy of the input vector: a
 * success must leave exactly the expected bytes in it, and a failure must leave its storage and
 * contents as they were. The encoders are checked against known bytes before the generated cases
 * rely on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "tests/support/byte_compare.h"
#include "tests/support/stream_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Helpers for writing streams by hand.

Bytes Repeat(uint8_t value, size_t count) {
    return Bytes(count, value);
}

// Bytes that make a wrong offset or a misplaced byte show up in the output.
Bytes Noise(size_t count, uint32_t seed) {
    // The engine is seeded, so the same count and seed always give the same bytes; a case can
    // rebuild its expected output by calling Noise again with the same arguments, as
    // LiteralRunOf112 does.
    std::mt19937 rng(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// Command encoders. `literals` is the 0-3 literal count carried by the command; the literal
// bytes themselves are appended by the caller.
Bytes ShortCommand(size_t literals, size_t length, size_t offset) {
    // Short copy, two bytes. Offset-1 bits 8-9 go to bits 5-6 of the first byte, length-3 to bits
    // 2-4 and the literal count to bits 0-1; the second byte is offset-1's low byte. That gives
    // offsets 1 to 1024 and lengths 3 to 10. For example, ShortCommand(3, 10, 1024) has o = 0x3FF,
    // so (o >> 3) & 0x60 = 0x60 and l << 2 = 0x1C, giving 7F FF.
    const size_t o = offset - 1;
    const size_t l = length - 3;
    return {static_cast<uint8_t>(((o >> 3) & 0x60) | (l << 2) | literals),
            static_cast<uint8_t>(o & 0xFF)};
}

// Medium copy, three bytes. The first byte is 0x80 plus length-4 (0 to 63, so lengths 4 to 67).
// The second holds the literal count in its top two bits and offset-1 bits 8-13. The third is
// offset-1's low byte, so offsets reach 16384.
Bytes MediumCommand(size_t literals, size_t length, size_t offset) {
    const size_t o = offset - 1;
    const size_t l = length - 4;
    return {static_cast<uint8_t>(0x80 | l), static_cast<uint8_t>((literals << 6) | (o >> 8)),
            static_cast<uint8_t>(o & 0xFF)};
}

// Long copy, four bytes. The first byte is 0xC0 with offset-1 bit 16 in bit 4, length-5 bits 8-9
// in bits 2-3 and the literal count in bits 0-1. It is followed by offset-1 bits 8-15, offset-1's
// low byte and length-5's low byte, which gives offsets up to 131072 and lengths 5 to 1028.
Bytes LongCommand(size_t literals, size_t length, size_t offset) {
    const size_t o = offset - 1;
    const size_t l = length - 5;
    return {static_cast<uint8_t>(0xC0 | ((o >> 12) & 0x10) | ((l >> 6) & 0x0C) | literals),
            static_cast<uint8_t>((o >> 8) & 0xFF), static_cast<uint8_t>(o & 0xFF),
            static_cast<uint8_t>(l & 0xFF)};
}

// The three copy commands; MinLength, MaxLength, MaxOffset and CopyCommand all take one of these.
enum class Form { kShort, kMedium, kLong };

// The result becomes part of parameterized test names, so it must consist of identifier characters
// only.
const char* FormName(Form form) {
    switch (form) {
        case Form::kShort:
            return "Short";
        case Form::kMedium:
            return "Medium";
        case Form::kLong:
            return "Long";
    }
    return "?";
}

// The length field stores the length minus this minimum, so the smallest length costs zero bits.
size_t MinLength(Form form) {
    return form == Form::kShort ? 3 : form == Form::kMedium ? 4 : 5;
}
size_t MaxLength(Form form) {
    // This is the minimum plus the largest value of a 3-, 6- or 10-bit length field: 3+7, 4+63 and
    // 5+1023.
    return form == Form::kShort ? 10 : form == Form::kMedium ? 67 : 1028;
}

// The final return is reached only for a value outside the three enumerators.
Bytes CopyCommand(Form form, size_t literals, size_t length, size_t offset) {
    switch (form) {
        case Form::kShort:
            return ShortCommand(literals, length, offset);
        case Form::kMedium:
            return MediumCommand(literals, length, offset);
        case Form::kLong:
            return LongCommand(literals, length, offset);
    }
    return {};
}

// Assembles a stream body. Literal bytes go out as literal runs of up to 112 bytes; the last
// 0-3 bytes that do not fill a run are held back and ride along with the next copy or end
// command, which is how the format carries them.
class StreamBuilder {
public:
    // Bytes gather in pending_, and as many whole groups of four as fit go out as runs of at most
    // 112 bytes. Each run has the control byte 0xE0 plus n/4-1. For example, 10 pending bytes give
    // one run 0xE1 of 8 bytes and leave 2 pending, while 120 give a 0xFB run of 112 and a 0xE1 run
    // of 8. After this call pending_ holds 0 to 3 bytes, which the next Copy or End carries.
    StreamBuilder& Literals(const Bytes& bytes) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        size_t at = 0;
        // The position `at` grows only in multiples of 4, so the loop stops when 0 to 3 bytes
        // remain.
        while (pending_.size() - at >= 4) {
            const size_t n = std::min<size_t>(112, (pending_.size() - at) / 4 * 4);
            body_.push_back(static_cast<uint8_t>(0xE0 | (n / 4 - 1)));
            body_.insert(body_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(at),
                         pending_.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        // The consumed bytes are erased once, after the loop, so every run above was sliced from
        // an unchanged buffer.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        // The count includes bytes still pending, because the next copy or end command outputs
        // them.
        produced_ += bytes.size();
        return *this;
    }

    // The command's literal field gets the pending count, and those bytes are written right after
    // the command bytes, which is where the format expects them. They are output before the copy,
    // so the offset may reach them. The caller must keep length and offset within the form's
    // ranges and the offset at most produced(); the builder does not check this.
    StreamBuilder& Copy(Form form, size_t length, size_t offset) {
        Raw(CopyCommand(form, pending_.size(), length, offset));
        FlushPending();
        produced_ += length;
        return *this;
    }

    // The end byte carries the 0 to 3 pending literals in its low bits, from FC to FF. produced_
    // is unchanged because Literals already counted those bytes.
    StreamBuilder& End() {
        body_.push_back(static_cast<uint8_t>(0xFC | pending_.size()));
        FlushPending();
        return *this;
    }

    // Bytes written as they are; they do not count towards the produced size.
    StreamBuilder& Raw(const Bytes& bytes) {
        // Bytes pending from Literals are not flushed here, so they would come out after these raw
        // bytes at the next Copy or End. Copy relies on exactly that order, and FarCopy calls this
        // only when nothing is pending.
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    size_t produced() const { return produced_; }

    // The stream with a header that declares what the commands produce.
    Bytes Build() const { return Cat({Header(produced_), body_}); }
    // This lets a case declare a size other than what the commands produce, as the far-copy and
    // one-byte-short cases need.
    Bytes BuildDeclaring(size_t declared) const { return Cat({Header(declared), body_}); }

private:
    // The held-back literal bytes must follow the command byte that announces their count, so this
    // is called only after that byte is written.
    void FlushPending() {
        body_.insert(body_.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

    Bytes body_;
    // Literal bytes (0 to 3 between calls) not yet in body_, waiting for a copy or end command to
    // carry them.
    Bytes pending_;
    // Output size of everything passed to Literals and Copy; Raw bytes are not counted.
    size_t produced_ = 0;
};

// ---------------------------------------------------------------------------
// Encoders used by the generated cases below must produce the documented bytes.

TEST(Codec10FBTestEncoders, ProduceKnownCommandBytes) {
    // Here l = 7 gives 0x1C, and the one literal adds 1, making 0x1D; offset 1 stores 0.
    EXPECT_EQ(ShortCommand(1, 10, 1), (Bytes{0x1D, 0x00}));
    EXPECT_EQ(ShortCommand(3, 10, 1024), (Bytes{0x7F, 0xFF}));
    // This is the smallest medium copy: the length field is 0 and offset-1 is 3.
    EXPECT_EQ(MediumCommand(0, 4, 4), (Bytes{0x80, 0x00, 0x03}));
    // With every field at its maximum, every field bit of the command is set.
    EXPECT_EQ(MediumCommand(3, 67, 16384), (Bytes{0xBF, 0xFF, 0xFF}));
    EXPECT_EQ(LongCommand(1, 5, 1), (Bytes{0xC1, 0x00, 0x00, 0x00}));
    // Again every field bit is set: offset-1 = 0x1FFFF and length-5 = 1023.
    EXPECT_EQ(LongCommand(3, 1028, 131072), (Bytes{0xDF, 0xFF, 0xFF, 0xFF}));
    // Offset 65537 sets only bit 16 of offset-1 and length 261 only bit 8 of length-5, so 0xC0 |
    // 0x10 | 0x04 = 0xD4 and the other bytes are zero.
    EXPECT_EQ(LongCommand(0, 261, 65537), (Bytes{0xD4, 0x00, 0x00, 0x00}));
}

// ---------------------------------------------------------------------------
// Header recognition.

// A heap block of exactly bytes.size() bytes, so that a read past it trips the sanitizer.
std::unique_ptr<uint8_t[]> ExactBlock(const Bytes& bytes) {
    // The memcpy guard keeps an empty vector's data pointer, which may be null, out of memcpy.
    auto block = std::make_unique<uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// A null pointer with a nonzero size must still be reported as no stream with size 0.
TEST(Codec10FBHeader, NullDataIsNotAStream) {
    EXPECT_FALSE(Is10FB(nullptr, 0));
    EXPECT_FALSE(Is10FB(nullptr, 5));
    EXPECT_EQ(Get10FBSize(nullptr, 0), 0);
    EXPECT_EQ(Get10FBSize(nullptr, 5), 0);
}

// Two bytes are enough for the magic but the size needs all five, so sizes 2 and 4 report the
// magic with size 0. At size 5 the bytes 00 01 02 read as 0x102.
TEST(Codec10FBHeader, ShortBuffersReadOnlyWhatTheyHold) {
    const Bytes full = {0x10, 0xFB, 0x00, 0x01, 0x02};
    struct Row {
        size_t size;
        bool magic;
        int32_t declared;
    };
    const Row rows[] = {{0, false, 0}, {1, false, 0}, {2, true, 0}, {4, true, 0}, {5, true, 0x102}};
    for (const Row& row : rows) {
        SCOPED_TRACE("size " + std::to_string(row.size));
        auto block = ExactBlock(Slice(full, 0, row.size));
        EXPECT_EQ(Is10FB(block.get(), row.size), row.magic);
        EXPECT_EQ(Get10FBSize(block.get(), row.size), row.declared);
    }
}

// Each row puts a 1 in a different size byte, so the byte order shows: 01 00 00 reads as 65536
// only if the first size byte is the most significant.
TEST(Codec10FBHeader, DeclaredSizeIsBigEndian) {
    struct Row {
        Bytes header;
        int32_t declared;
    };
    const Row rows[] = {
        {{0x10, 0xFB, 0x12, 0x34, 0x56}, 0x123456},     {{0x10, 0xFB, 0x00, 0x00, 0x01}, 1},
        {{0x10, 0xFB, 0x00, 0x01, 0x00}, 256},          {{0x10, 0xFB, 0x01, 0x00, 0x00}, 65536},
        {{0x10, 0xFB, 0xFF, 0xFF, 0xFF}, k10FBMaxSize}, {{0x10, 0xFB, 0x00, 0x00, 0x00}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Hex(row.header));
        auto block = ExactBlock(row.header);
        EXPECT_TRUE(Is10FB(block.get(), row.header.size()));
        EXPECT_EQ(Get10FBSize(block.get(), row.header.size()), row.declared);
    }
    EXPECT_EQ(k10FBMaxSize, 16777215);
    EXPECT_EQ(k10FBHeaderSize, 5u);
}

// Both functions look at the first five bytes only; the three bytes after them leave the result at
// 7.
TEST(Codec10FBHeader, BytesAfterTheHeaderDoNotMatter) {
    const Bytes data = {0x10, 0xFB, 0x00, 0x00, 0x07, 0x11, 0x22, 0x33};
    EXPECT_TRUE(Is10FB(data.data(), data.size()));
    EXPECT_EQ(Get10FBSize(data.data(), data.size()), 7);
}

// Each pair differs from 10 FB: single bits set or cleared (30, 90, 7B, FA), the order swapped, or
// zeros. The body behind each pair would decode to "abc" after the right magic, so an acceptance
// could only come from the magic check.
TEST(Codec10FBHeader, OnlyTheExactMagicIsRecognised) {
    const Bytes magics[] = {{0x11, 0xFB}, {0x10, 0xFA}, {0x30, 0xFB}, {0x90, 0xFB}, {0x00, 0xFB},
                            {0xFB, 0x10}, {0x10, 0xFC}, {0x10, 0x7B}, {0x00, 0x00}};
    for (const Bytes& magic : magics) {
        SCOPED_TRACE(Hex(magic));
        // A body that would decode to "abc" behind the right magic.
        const Bytes input = Cat({magic, {0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}});
        EXPECT_FALSE(Is10FB(input.data(), input.size()));
        EXPECT_EQ(Get10FBSize(input.data(), input.size()), 0);
        Bytes data = input;
        EXPECT_FALSE(Decompress10FB(data));
        // A rejected input must come back byte for byte unchanged.
        EXPECT_EQ(data, input);
    }
}

// ---------------------------------------------------------------------------
// Table of streams with their exact result.

struct DecodeCase {
    // CaseName turns this into the test's name suffix, so it must be unique within an
    // instantiation and made of letters and digits only.
    std::string name;
    Bytes input;
    std::optional<Bytes> expected;  // no value: the stream must be rejected
};

// With this, gtest prints the case's name instead of dumping its bytes whenever it shows a
// parameter.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

DecodeCase Good(std::string name, Bytes input, Bytes expected) {
    return {std::move(name), std::move(input), std::move(expected)};
}

DecodeCase Bad(std::string name, Bytes input) {
    return {std::move(name), std::move(input), std::nullopt};
}

const Bytes kAbcd = {0x61, 0x62, 0x63, 0x64};

// These maxima follow from 10, 14 and 17 offset bits, each storing offset minus 1.
size_t MaxOffset(Form form) {
    return form == Form::kShort ? 1024 : form == Form::kMedium ? 16384 : 131072;
}

// `literalsBefore` bytes of literal runs (a multiple of 4, so none are left over), then a copy
// command carrying `carried` literals that copies `length` bytes from `offset` back. Good when
// the offset reaches no further back than the output so far, bad otherwise.
DecodeCase FarCopy(std::string name, Form form, size_t literalsBefore, size_t carried,
                   size_t length, size_t offset) {
    // The run's length serves as its seed, so cases with different lengths get different bytes.
    // The length is a multiple of 4, so Literals leaves nothing pending and the Raw bytes that
    // follow are in order.
    const Bytes run = Noise(literalsBefore, static_cast<uint32_t>(literalsBefore));
    const Bytes ride = Noise(carried, 99);
    StreamBuilder b;
    // The carried literals follow their command as Raw bytes, and 0xFC ends the stream with no
    // literals; the size is declared explicitly below.
    b.Literals(run).Raw(CopyCommand(form, carried, length, offset)).Raw(ride).Raw({0xFC});
    const size_t before = literalsBefore + carried;
    const size_t declared = before + length;
    // A copy starting before the first output byte makes the stream bad; for example, 1020 + 3 =
    // 1023 bytes come before an offset of 1024.
    if (before < offset) return Bad(std::move(name), b.BuildDeclaring(declared));
    Bytes expected = Cat({run, ride});
    // The copy's source is read in one go from the output so far. This matches the decoder only
    // when length is at most offset, which holds for every case built here.
    const Bytes copied = Slice(expected, before - offset, length);
    expected.insert(expected.end(), copied.begin(), copied.end());
    return Good(std::move(name), b.BuildDeclaring(declared), expected);
}

// The same with the largest offset the form can express.
DecodeCase FarthestCopy(std::string name, Form form, size_t literalsBefore, size_t carried,
                        size_t length) {
    return FarCopy(std::move(name), form, literalsBefore, carried, length, MaxOffset(form));
}

// Streams spelled out byte for byte: one of each copy form, the magic, a declared size of zero,
// literals on the end command, and bytes after the end command. When the output is already
// complete, the end command's literals are neither output nor required to be present.
std::vector<DecodeCase> DocumentedCases() {
    std::vector<DecodeCase> cases = {
        Good("EndCommandCarriesThreeLiterals",
             {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}, {0x61, 0x62, 0x63}),
        Good("ShortCopyRepeatsOneLiteral", {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC},
             Repeat(0x61, 11)),
        Good("LiteralRunThenMediumCopy",
             {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x80, 0x00, 0x03, 0xFC},
             Cat({kAbcd, kAbcd})),
        Good("LongCopyWithOneLiteral",
             {0x10, 0xFB, 0x00, 0x00, 0x06, 0xC1, 0x00, 0x00, 0x00, 0x61, 0xFC}, Repeat(0x61, 6)),
        Bad("FlagByte11IsNotAStream", {0x11, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}),
        Bad("MagicFAIsNotAStream", {0x10, 0xFA, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}),
        Bad("FlagByte30IsNotAStream", {0x30, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}),
        Bad("DeclaredSizeZeroHeaderOnly", {0x10, 0xFB, 0x00, 0x00, 0x00}),
        Bad("DeclaredSizeZeroWithEnd", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}),
        Bad("DeclaredSizeZeroWithLiterals", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFF, 0x61, 0x62, 0x63}),
        Good("EndLiteralsSkippedWhenOutputComplete",
             {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFF, 0x78, 0x79, 0x7A},
             kAbcd),
        // The three literals of the end command are not even present: they are never read.
        Good("EndLiteralsAbsentWhenOutputComplete",
             {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFF}, kAbcd),
        Good("EndLiteralsSkippedAfterCopy",
             {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFE, 0x62, 0x62}, Repeat(0x61, 11)),
        Bad("EndLiteralsOneByteShort", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xFF, 0x61, 0x62, 0x63}),
        Bad("CopyOneByteShort", {0x10, 0xFB, 0x00, 0x00, 0x0C, 0x1D, 0x00, 0x61, 0xFC}),
        Bad("LiteralRunOneByteShort",
            {0x10, 0xFB, 0x00, 0x00, 0x05, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFC}),
        Bad("EndLiteralsOneByteMore", {0x10, 0xFB, 0x00, 0x00, 0x02, 0xFF, 0x61, 0x62, 0x63}),
        Bad("CopyOneByteMore", {0x10, 0xFB, 0x00, 0x00, 0x0A, 0x1D, 0x00, 0x61, 0xFC}),
        Bad("LiteralRunOneByteMore", {0x10, 0xFB, 0x00, 0x00, 0x03, 0xE0, 0x61, 0x62, 0x63, 0x64}),
        Good("BytesAfterEndIgnored",
             {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63, 0xDE, 0xAD, 0xBE, 0xEF},
             {0x61, 0x62, 0x63}),
        // What follows the end command would be a truncated long command and a bad copy.
        Good("DamagedBytesAfterEndIgnored",
             {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC, 0x00, 0xFF, 0xDF},
             Repeat(0x61, 11)),
        Good("SecondEndCommandIgnored",
             {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63, 0xFF, 0x64, 0x65, 0x66},
             {0x61, 0x62, 0x63}),
    };
    // 0xDF 0xFF 0xFF 0xFF: three literals, then 1028 bytes from 131072 back. 131072 bytes come
    // before the command, so with its literals the copy starts at output byte 3.
    cases.push_back(
        FarthestCopy("LongMaximumCommandAfter131072Bytes", Form::kLong, 131072, 3, 1028));
    // The same fields without literals (0xDC): the copy starts at the first output byte.
    cases.push_back(
        FarthestCopy("LongMaximumOffsetEqualsOutputCount", Form::kLong, 131072, 0, 1028));
    // One byte of output too few for the offset.
    cases.push_back(FarthestCopy("LongMaximumOffsetPastOutputCount", Form::kLong, 131068, 3, 1028));
    return cases;
}

// Good streams at the format's edges: no end command, the longest literal runs, offsets equal to
// the output so far, copies reaching their own literals, copies of copied bytes, and every bit of
// each offset field.
std::vector<DecodeCase> WellFormedCases() {
    std::vector<DecodeCase> cases = {
        Good("SingleLiteralInEnd", {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x7A}, {0x7A}),
        Good("EndWithTwoLiterals",
             {0x10, 0xFB, 0x00, 0x00, 0x06, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFE, 0x65, 0x66},
             {0x61, 0x62, 0x63, 0x64, 0x65, 0x66}),
        Good("NoEndCommandAfterLiteralRun",
             {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 0x61, 0x62, 0x63, 0x64}, kAbcd),
        Good("NoEndCommandAfterCopy", {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61},
             Repeat(0x61, 11)),
        Good("LiteralRunOfEight",
             {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE1, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
              0xFC},
             {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68}),
        // 0xFB is the longest literal run, not an end command.
        Good("LiteralRunOf112", Cat({Header(112), {0xFB}, Noise(112, 5), {0xFC}}), Noise(112, 5)),
        Good("LiteralRunOf64", Cat({Header(64), {0xEF}, Noise(64, 6)}), Noise(64, 6)),
        Good("ShortOffsetEqualsOutputCount",
             {0x10, 0xFB, 0x00, 0x00, 0x07, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x00, 0x03, 0xFC},
             {0x61, 0x62, 0x63, 0x64, 0x61, 0x62, 0x63}),
        Good("MediumOffsetEqualsOutputCount",
             {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x80, 0x00, 0x03},
             Cat({kAbcd, kAbcd})),
        Good("LongOffsetEqualsOutputCount",
             {0x10, 0xFB, 0x00, 0x00, 0x09, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xC0, 0x00, 0x03, 0x00,
              0xFC},
             {0x61, 0x62, 0x63, 0x64, 0x61, 0x62, 0x63, 0x64, 0x61}),
        // A command's own literals are output before its copy, so the offset may reach them.
        Good("ShortCopyReachesOwnLiterals",
             {0x10, 0xFB, 0x00, 0x00, 0x06, 0x03, 0x02, 0x61, 0x62, 0x63, 0xFC},
             {0x61, 0x62, 0x63, 0x61, 0x62, 0x63}),
        Good("MediumCopyReachesOwnLiterals",
             {0x10, 0xFB, 0x00, 0x00, 0x07, 0x80, 0xC0, 0x02, 0x61, 0x62, 0x63, 0xFC},
             {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61}),
        Good("LongCopyReachesOwnLiterals",
             {0x10, 0xFB, 0x00, 0x00, 0x08, 0xC3, 0x00, 0x02, 0x00, 0x61, 0x62, 0x63, 0xFC},
             {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62}),
        Good("ShortCopyTwoLiteralsOffsetTwo",
             {0x10, 0xFB, 0x00, 0x00, 0x0C, 0x1E, 0x01, 0x61, 0x62, 0xFC},
             {0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61, 0x62}),
        // Copy of an earlier copy: "ab" + 4 from offset 2 + 3 from offset 5.
        Good("CopyOfCopiedBytes",
             {0x10, 0xFB, 0x00, 0x00, 0x09, 0x06, 0x01, 0x61, 0x62, 0x00, 0x04, 0xFC},
             {0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x62, 0x61, 0x62}),
    };
    // 1024 bytes of runs and no carried literals, so the copy starts at the very first output
    // byte.
    cases.push_back(FarthestCopy("ShortMaximumOffsetAndLength", Form::kShort, 1024, 0, 10));
    // The 3 carried literals add to the 1024 bytes of runs, so the copy from 1024 back starts at
    // output byte 3.
    cases.push_back(FarthestCopy("ShortMaximumOffsetWithLiterals", Form::kShort, 1024, 3, 10));
    cases.push_back(FarthestCopy("MediumMaximumOffsetAndLength", Form::kMedium, 16384, 0, 67));
    cases.push_back(FarthestCopy("MediumMaximumOffsetWithLiterals", Form::kMedium, 16384, 3, 67));
    // Offset 66771 sets offset-1 bit 16, with 70001 bytes (70000 run plus 1 carried) before it.
    cases.push_back(
        FarCopy("LongOffsetAboveSixteenBits", Form::kLong, 70000, 1, 300, 65537 + 1234));
    // The offset equals the 70001 bytes already out, so the copy reads from byte 0.
    cases.push_back(FarCopy("LongOffsetEqualsLargeOutput", Form::kLong, 70000, 1, 300, 70001));
    // Offset-1 = 0x2A5B fills both the six high bits and the low byte; 12002 bytes precede it.
    cases.push_back(FarCopy("MediumOffsetUsingAllBits", Form::kMedium, 12000, 2, 40, 0x2A5B + 1));
    // Offset-1 = 0x2C3 puts 2 in the two high offset bits, which land as 0x40 in the first byte;
    // 801 bytes precede the copy.
    cases.push_back(FarCopy("ShortOffsetUsingHighBits", Form::kShort, 800, 1, 9, 0x2C3 + 1));
    return cases;
}

// Streams that must be rejected: incomplete headers, size bytes read in the wrong order, output
// short of or past the declared size, commands or literals cut off by the end of the input, and
// copies that reach before the first output byte.
std::vector<DecodeCase> MalformedCases() {
    std::vector<DecodeCase> cases = {
        Bad("EmptyInput", {}),
        Bad("OneByte", {0x10}),
        Bad("MagicOnly", {0x10, 0xFB}),
        Bad("FourByteHeader", {0x10, 0xFB, 0x00, 0x00}),
        Bad("HeaderWithoutCommands", {0x10, 0xFB, 0x00, 0x00, 0x01}),
        // A little-endian reading of the size would accept these.
        Bad("SizeHighByteNotLow", {0x10, 0xFB, 0x03, 0x00, 0x00, 0xFF, 0x61, 0x62, 0x63}),
        Bad("SizeMiddleByteNotLow", {0x10, 0xFB, 0x00, 0x03, 0x00, 0xFF, 0x61, 0x62, 0x63}),
        Bad("NoEndCommandIncomplete", {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64}),
        Bad("EndCommandIncomplete",
            {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFC}),
        // Command bytes cut off by the end of the input.
        Bad("ShortCommandTruncated",
            {0x10, 0xFB, 0x00, 0x00, 0x07, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x00}),
        Bad("ShortCommandTruncatedAfterCompleteOutput",
            {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x00}),
        Bad("MediumCommandTruncatedAfterOneByte",
            {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x80}),
        Bad("MediumCommandTruncatedAfterTwoBytes",
            {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x80, 0x00}),
        Bad("LongCommandTruncatedAfterOneByte",
            {0x10, 0xFB, 0x00, 0x00, 0x09, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xC0}),
        Bad("LongCommandTruncatedAfterTwoBytes",
            {0x10, 0xFB, 0x00, 0x00, 0x09, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xC0, 0x00}),
        Bad("LongCommandTruncatedAfterThreeBytes",
            {0x10, 0xFB, 0x00, 0x00, 0x09, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xC0, 0x00, 0x03}),
        // Literals cut off by the end of the input; the copies would otherwise be fine.
        Bad("ShortLiteralsPastInput",
            {0x10, 0xFB, 0x00, 0x00, 0x0A, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x03, 0x03, 0x61, 0x62}),
        Bad("MediumLiteralsPastInput", {0x10, 0xFB, 0x00, 0x00, 0x0B, 0xE0, 0x61, 0x62, 0x63, 0x64,
                                        0x80, 0xC0, 0x03, 0x61, 0x62}),
        Bad("LongLiteralsPastInput", {0x10, 0xFB, 0x00, 0x00, 0x0C, 0xE0, 0x61, 0x62, 0x63, 0x64,
                                      0xC3, 0x00, 0x03, 0x00, 0x61, 0x62}),
        Bad("LiteralRunPastInput",
            {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE1, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}),
        Bad("LongestLiteralRunPastInput", Cat({Header(112), {0xFB}, Noise(111, 5)})),
        Bad("EndLiteralsPastInput", {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62}),
        // Output past the declared size.
        Bad("LiteralRunPastDeclaredSize",
            {0x10, 0xFB, 0x00, 0x00, 0x07, 0xE1, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68}),
        Bad("ShortLiteralsPastDeclaredSize",
            {0x10, 0xFB, 0x00, 0x00, 0x05, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x02, 0x00, 0x61, 0x62}),
        Bad("ShortCopyPastDeclaredSize",
            {0x10, 0xFB, 0x00, 0x00, 0x06, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x00, 0x03, 0xFC}),
        Bad("MediumCopyPastDeclaredSize",
            {0x10, 0xFB, 0x00, 0x00, 0x07, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x80, 0x00, 0x03, 0xFC}),
        Bad("LongCopyPastDeclaredSize", {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64,
                                         0xC0, 0x00, 0x03, 0x00, 0xFC}),
        Bad("EndLiteralsPastDeclaredSize",
            {0x10, 0xFB, 0x00, 0x00, 0x05, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFE, 0x65, 0x66}),
        // Copies from before the start of the output.
        Bad("ShortCopyBeforeAnyOutput", {0x10, 0xFB, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFC}),
        Bad("MediumCopyBeforeAnyOutput", {0x10, 0xFB, 0x00, 0x00, 0x04, 0x80, 0x00, 0x00, 0xFC}),
        Bad("LongCopyBeforeAnyOutput",
            {0x10, 0xFB, 0x00, 0x00, 0x05, 0xC0, 0x00, 0x00, 0x00, 0xFC}),
        Bad("ShortOffsetOnePastOutputCount",
            {0x10, 0xFB, 0x00, 0x00, 0x07, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x00, 0x04, 0xFC}),
        Bad("MediumOffsetOnePastOutputCount",
            {0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x80, 0x00, 0x04, 0xFC}),
        Bad("LongOffsetOnePastOutputCount", {0x10, 0xFB, 0x00, 0x00, 0x09, 0xE0, 0x61, 0x62, 0x63,
                                             0x64, 0xC0, 0x00, 0x04, 0x00, 0xFC}),
        Bad("ShortOffsetOnePastOwnLiterals",
            {0x10, 0xFB, 0x00, 0x00, 0x06, 0x03, 0x03, 0x61, 0x62, 0x63, 0xFC}),
        Bad("MediumOffsetOnePastOwnLiterals",
            {0x10, 0xFB, 0x00, 0x00, 0x07, 0x80, 0xC0, 0x03, 0x61, 0x62, 0x63, 0xFC}),
        Bad("LongOffsetOnePastOwnLiterals",
            {0x10, 0xFB, 0x00, 0x00, 0x08, 0xC3, 0x00, 0x03, 0x00, 0x61, 0x62, 0x63, 0xFC}),
        // A bad copy stays bad even when later commands would fill the output.
        Bad("BadCopyThenEnoughLiterals",
            {0x10, 0xFB, 0x00, 0x00, 0x07, 0x00, 0x05, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFC}),
    };
    // 1020 bytes of runs plus 3 carried literals: 1023 bytes before a copy from 1024 back.
    cases.push_back(FarthestCopy("ShortMaximumOffsetPastOutputCount", Form::kShort, 1020, 3, 10));
    // Here 16380 + 3 = 16383 bytes come before a copy from 16384 back, one byte too few.
    cases.push_back(
        FarthestCopy("MediumMaximumOffsetPastOutputCount", Form::kMedium, 16380, 3, 67));
    // The offset is one more than the 70001 bytes output before the copy.
    cases.push_back(FarCopy("LongOffsetOnePastLargeOutput", Form::kLong, 70000, 1, 300, 70002));
    return cases;
}

std::string CaseName(const testing::TestParamInfo<DecodeCase>& info) {
    return info.param.name;
}

class Decompress10FBCaseTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decompress10FBCaseTest, DecodesExactlyOrLeavesBufferAlone) {
    const DecodeCase& c = GetParam();
    Bytes data = c.input;
    // Keeping the pointer shows that a failure did not replace or reallocate the vector's storage,
    // beyond its bytes comparing equal.
    const uint8_t* const before = data.data();
    const bool ok = Decompress10FB(data);
    if (c.expected.has_value()) {
        ASSERT_TRUE(ok) << "input " << Hex(c.input);
        // On success the vector must hold exactly the output, so its size is the declared size.
        EXPECT_TRUE(SameBytes(data, *c.expected)) << "input " << Hex(c.input);
    } else {
        ASSERT_FALSE(ok) << "input " << Hex(c.input);
        EXPECT_EQ(data.data(), before);
        EXPECT_TRUE(SameBytes(data, c.input));
    }
}

// The three tables share one test body; each case appears under its table's prefix with its own
// name as the suffix.
INSTANTIATE_TEST_SUITE_P(Documented, Decompress10FBCaseTest, testing::ValuesIn(DocumentedCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(WellFormed, Decompress10FBCaseTest, testing::ValuesIn(WellFormedCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Malformed, Decompress10FBCaseTest, testing::ValuesIn(MalformedCases()),
                         CaseName);

// ---------------------------------------------------------------------------
// Copies whose offset is below their length repeat the last `offset` bytes.

struct OverlapCase {
    Form form;
    size_t offset;
};

// Gives names such as LongOffset64.
std::string OverlapName(const testing::TestParamInfo<OverlapCase>& info) {
    return std::string(FormName(info.param.form)) + "Offset" + std::to_string(info.param.offset);
}

class Decompress10FBOverlapTest : public testing::TestWithParam<OverlapCase> {};

TEST_P(Decompress10FBOverlapTest, RepeatsLastOffsetBytesForEveryLength) {
    const Form form = GetParam().form;
    const size_t offset = GetParam().offset;
    Bytes prefix;
    // The nine prefix bytes shift how literals split between runs and the copy's carried count.
    // With offset 1, the 10 bytes give an 8-byte run and 2 carried literals; with offset 7, the 16
    // bytes give one full run and none carried.
    for (uint8_t i = 1; i <= 9; ++i) prefix.push_back(i);
    // The seed is the last `offset` bytes before the copy, so it is exactly what the copy repeats.
    Bytes seed;  // distinct values, so every position of the period is checked
    for (size_t i = 0; i < offset; ++i) seed.push_back(static_cast<uint8_t>(0x20 + i));
    const Bytes tail = {0xF0, 0xF1};

    // Every length the form can express is tried, so the copy ends at each position of the period.
    for (size_t length = MinLength(form); length <= MaxLength(form); ++length) {
        StreamBuilder b;
        // The tail literals come right after the copy, so a copy that writes one byte too many or
        // too few shifts F0 F1 and fails the comparison.
        b.Literals(Cat({prefix, seed})).Copy(form, length, offset).Literals(tail).End();
        Bytes expected = Cat({prefix, seed});
        // Copy byte k equals seed[k % offset]; for example, offset 3 and length 7 give s0 s1 s2 s0
        // s1 s2 s0.
        for (size_t k = 0; k < length; ++k) expected.push_back(seed[k % offset]);
        expected.insert(expected.end(), tail.begin(), tail.end());

        Bytes data = b.Build();
        ASSERT_TRUE(Decompress10FB(data)) << "length " << length;
        ASSERT_TRUE(SameBytes(data, expected)) << "length " << length;
    }
}

// Each offset is below its form's largest length, so some lengths of every case overlap their own
// output; offsets 1 to 8 appear for each form, with larger ones for medium and long.
INSTANTIATE_TEST_SUITE_P(
    AllLengths, Decompress10FBOverlapTest,
    testing::Values(
        OverlapCase{Form::kShort, 1}, OverlapCase{Form::kShort, 2}, OverlapCase{Form::kShort, 3},
        OverlapCase{Form::kShort, 7}, OverlapCase{Form::kMedium, 1}, OverlapCase{Form::kMedium, 2},
        OverlapCase{Form::kMedium, 3}, OverlapCase{Form::kMedium, 7},
        OverlapCase{Form::kMedium, 13}, OverlapCase{Form::kMedium, 40}, OverlapCase{Form::kLong, 1},
        OverlapCase{Form::kLong, 2}, OverlapCase{Form::kLong, 3}, OverlapCase{Form::kLong, 4},
        OverlapCase{Form::kLong, 5}, OverlapCase{Form::kLong, 7}, OverlapCase{Form::kLong, 8},
        OverlapCase{Form::kLong, 64}, OverlapCase{Form::kLong, 200}),
    OverlapName);

// ---------------------------------------------------------------------------
// Size limits.

TEST(Decompress10FBLimits, DecodesLargestDeclaredSize) {
    // One literal, then copies from one byte back until 16,777,215 bytes are out.
    StreamBuilder b;
    // The single literal stays pending and rides with the first copy, and each copy from one byte
    // back repeats it. After the loop, (16777215 - 1) mod 1028 = 254 bytes remain, within the long
    // form's range of 5 to 1028.
    b.Literals({0x5A});
    while (static_cast<size_t>(k10FBMaxSize) - b.produced() >= 1028) b.Copy(Form::kLong, 1028, 1);
    // The last copy of 254 bytes brings the output to exactly the maximum, and End carries no
    // literals.
    b.Copy(Form::kLong, static_cast<size_t>(k10FBMaxSize) - b.produced(), 1).End();
    ASSERT_EQ(b.produced(), static_cast<size_t>(k10FBMaxSize));

    Bytes data = b.Build();
    // The header built from produced() must read back as FF FF FF.
    ASSERT_EQ(Get10FBSize(data.data(), data.size()), k10FBMaxSize);
    ASSERT_TRUE(Decompress10FB(data));
    EXPECT_TRUE(SameBytes(data, Repeat(0x5A, static_cast<size_t>(k10FBMaxSize))));
}

TEST(Decompress10FBLimits, LargestDeclaredSizeOneByteShortFails) {
    StreamBuilder b;
    b.Literals({0x5A});
    while (static_cast<size_t>(k10FBMaxSize) - b.produced() >= 1028) b.Copy(Form::kLong, 1028, 1);
    // The last copy is 253 bytes, so the commands produce one byte less than the declared maximum.
    b.Copy(Form::kLong, static_cast<size_t>(k10FBMaxSize) - b.produced() - 1, 1).End();

    const Bytes input = b.BuildDeclaring(static_cast<size_t>(k10FBMaxSize));
    Bytes data = input;
    // Output that stops short of the declared size is rejected, and the input must be left intact.
    EXPECT_FALSE(Decompress10FB(data));
    EXPECT_TRUE(SameBytes(data, input));
}

}  // namespace
