#pragma once

// The on-disk layout of a BIG archive: a 16-byte header, one directory
// record per entry, three closing zero bytes, zero padding to a multiple of
// 16, then the entries' data. Every field is a 32-bit number compared as
// signed; directory fields are big-endian, the archive-size field is written
// little-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bigformat {

inline constexpr char kMagic[4] = {'B', 'I', 'G', 'F'};
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kArchiveSizeOffset = 4;
inline constexpr size_t kEntryCountOffset = 8;
inline constexpr size_t kHeaderSizeOffset = 12;

// A record: data offset, data size, then the name and its NUL.
inline constexpr size_t kRecordFixedSize = 8;
inline constexpr size_t kMaxNameLength = 258;
inline constexpr size_t kDirectoryEndSize = 3;
inline constexpr size_t kAlignment = 16;

// The entry data is compressed when it holds at least this many bytes and
// begins with the 10FB magic.
inline constexpr int32_t kProbeSize = 8;

// The format's offsets and sizes are signed 32-bit numbers.
inline constexpr int64_t kMaxFileLength = INT32_MAX;

inline uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint32_t ReadLE32(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

inline void WriteBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void WriteLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Names compare without regard to case for the ASCII letters alone, as the
// games do: bytes above 127 are code-page characters and stay as they are.
inline unsigned char FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

inline std::string Folded(std::string name) {
    for (char& c : name) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    return name;
}

struct Header {
    uint8_t magic[4] = {};
    int32_t archiveSize = 0;
    int32_t entryCount = 0;
    int32_t headerSize = 0;
};

// Decodes the 16 header bytes. The archive size is stored little-endian,
// but some tools store it big-endian: a little-endian reading that differs
// from the actual file length is taken byte-swapped.
Header DecodeHeader(const uint8_t* bytes, int64_t fileLength);

// Magic exactly "BIGF" and neither size field beyond the file.
bool IsValidHeader(const Header& header, int64_t fileLength);

void EncodeHeader(uint8_t* bytes, int32_t archiveSize, int32_t entryCount, int32_t headerSize);

// The bytes of one directory record.
std::string EncodeRecord(int32_t offset, int32_t size, std::string_view name);
// Writes the record to `out` (RecordSize(name.size()) bytes); gives its size.
size_t EncodeRecordAt(uint8_t* out, int32_t offset, int32_t size, std::string_view name);

inline size_t RecordSize(size_t nameLength) {
    return kRecordFixedSize + nameLength + 1;
}

inline int64_t AlignUp(int64_t n) {
    return (n + static_cast<int64_t>(kAlignment) - 1) & ~static_cast<int64_t>(kAlignment - 1);
}

// The record check of the reader: data inside the file, never at offset 0.
inline bool IsValidExtent(int32_t offset, int32_t size, int64_t fileLength) {
    return offset >= 1 && size >= 0 && offset <= fileLength &&
           int64_t{offset} + int64_t{size} <= fileLength;
}

}  // namespace bigformat
