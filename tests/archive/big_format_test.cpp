/*
 * Pins the archive format helpers byte for byte: the header an empty archive consists of, the
 * entry record, the big- and little-endian word helpers, and the 16-byte alignment of data behind
 * the directory. It also covers the rules DecodeHeader, IsValidHeader and IsValidExtent apply to a
 * header's sizes and to an entry's extent against the file length.
 */
#include "archive/big_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/archive_builder.h"

using namespace bigformat;

namespace {

// Narrows each int to its low 8 bits, so that byte expectations can be written as plain integer
// lists.
std::vector<uint8_t> Hex(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

TEST(BigFormat, EmptyArchiveHeaderBytes) {
    uint8_t bytes[16];
    EncodeHeader(bytes, 16, 0, 16);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16),
              Hex({0x42, 0x49, 0x47, 0x46, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}));
    // An archive without entries consists of this header alone.
    EXPECT_EQ(BuildArchive({}), std::vector<uint8_t>(bytes, bytes + 16));
}

TEST(BigFormat, RecordBytes) {
    // Offset 48 and size 5 come out as big-endian words, then the name and a terminating zero
    // byte: 4 + 4 + 1 + 1 = 10 bytes, which RecordSize(1) gives too.
    std::string record = EncodeRecord(48, 5, "a");
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()),
              Hex({0, 0, 0, 0x30, 0, 0, 0, 5, 0x61, 0}));
    EXPECT_EQ(RecordSize(1), 10u);
}

TEST(BigFormat, ByteOrderHelpers) {
    uint8_t p[4];
    WriteBE32(p, 0x01020304);
    EXPECT_EQ(Hex({p[0], p[1], p[2], p[3]}), Hex({1, 2, 3, 4}));
    EXPECT_EQ(ReadBE32(p), 0x01020304u);
    EXPECT_EQ(ReadLE32(p), 0x04030201u);
    WriteLE32(p, 0x01020304);
    EXPECT_EQ(Hex({p[0], p[1], p[2], p[3]}), Hex({4, 3, 2, 1}));
}

TEST(BigFormat, HeaderSizeAndPaddingOfTwoEntries) {
    std::vector<uint8_t> bytes = BuildArchive({{"a", {1}}, {"bc", {2, 3}}});
    EXPECT_EQ(ReadBE32(&bytes[kHeaderSizeOffset]), 40u);  // 16 + 10 + 11 + 3
    // The first data go to AlignUp(40) = 48, the second right behind that single byte at 49, and
    // the file ends at 49 + 2 = 51.
    EXPECT_EQ(BuiltOffsets({{"a", {1}}, {"bc", {2, 3}}}), (std::vector<int32_t>{48, 49}));
    EXPECT_EQ(bytes.size(), 51u);
    EXPECT_EQ(ReadLE32(&bytes[kArchiveSizeOffset]), 51u);
    EXPECT_EQ(AlignUp(40), 48);
    EXPECT_EQ(AlignUp(48), 48);
    EXPECT_EQ(AlignUp(19), 32);
}

TEST(BigFormat, ArchiveSizeIsByteSwappedOnlyWhenLittleEndianDiffers) {
    uint8_t bytes[16];
    EncodeHeader(bytes, 0x100, 0, 16);
    // The little-endian reading equals the file length, so it is kept unswapped.
    EXPECT_EQ(DecodeHeader(bytes, 0x100).archiveSize, 0x100);
    // Stored big-endian: the little-endian reading differs, the swap fits.
    WriteBE32(bytes + kArchiveSizeOffset, 0x100);
    EXPECT_EQ(DecodeHeader(bytes, 0x100).archiveSize, 0x100);
    // Neither reading is the length: the swapped one stands.
    WriteLE32(bytes + kArchiveSizeOffset, 0x50);
    EXPECT_EQ(DecodeHeader(bytes, 0x100).archiveSize, 0x50000000);
    EXPECT_FALSE(IsValidHeader(DecodeHeader(bytes, 0x100), 0x100));
}

TEST(BigFormat, HeaderValidation) {
    uint8_t bytes[16];
    EncodeHeader(bytes, 64, 1, 64);
    EXPECT_TRUE(IsValidHeader(DecodeHeader(bytes, 64), 64));
    EXPECT_FALSE(IsValidHeader(DecodeHeader(bytes, 64), 63));  // header size beyond
    // A smaller size field is taken byte-swapped, and then exceeds the file.
    EncodeHeader(bytes, 32, 1, 20);
    EXPECT_FALSE(IsValidHeader(DecodeHeader(bytes, 64), 64));
    // Unless its big-endian reading fits.
    WriteBE32(bytes + kArchiveSizeOffset, 32);
    EXPECT_TRUE(IsValidHeader(DecodeHeader(bytes, 64), 64));
    // A change to the first byte alone makes the header invalid, whatever the sizes say.
    bytes[0] = 'b';
    EXPECT_FALSE(IsValidHeader(DecodeHeader(bytes, 64), 64));
}

TEST(BigFormat, ExtentRule) {
    struct Case {
        int32_t offset, size;
        int64_t length;
        bool valid;
    };
    // An extent must lie within the file length. A zero offset holding a byte, a negative value
    // and an offset past the length are rejected, while an empty extent right at the end is
    // accepted. The last case sums past the 32-bit range and must still be rejected.
    for (const Case& c : std::vector<Case>{
             {0, 1, 100, false},
             {1, 0, 100, true},
             {100, 0, 100, true},
             {101, 0, 100, false},
             {50, 50, 100, true},
             {50, 51, 100, false},
             {50, -1, 100, false},
             {-5, 1, 100, false},
             {INT32_MAX, INT32_MAX, INT32_MAX, false},
         })
        EXPECT_EQ(IsValidExtent(c.offset, c.size, c.length), c.valid)
            << c.offset << " " << c.size << " " << c.length;
}

}  // namespace
