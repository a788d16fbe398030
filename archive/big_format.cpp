/*
 * Converts between the 16-byte BIG header and its fields, and builds directory records using the
 * byte-order helpers of big_format.h. DecodeHeader chooses the archive-size byte order by
 * comparing it with the real file length. IsValidHeader bounds both size fields by that length.
 * The encoders write the archive size little-endian and every other field big-endian.
 */
#include "archive/big_format.h"

#include <cstring>

namespace bigformat {

Header DecodeHeader(const uint8_t* bytes, int64_t fileLength) {
    Header header;
    std::memcpy(header.magic, bytes + kMagicOffset, sizeof header.magic);
    uint32_t archiveSize = ReadLE32(bytes + kArchiveSizeOffset);
    // For a 4096-byte file whose field holds 00 00 10 00, the little-endian reading is 0x00100000,
    // not 4096, so the field is read again big-endian and gives 4096. A field that matches neither
    // order keeps its big-endian value for IsValidHeader to judge.
    if (int64_t{static_cast<int32_t>(archiveSize)} != fileLength)
        archiveSize = ReadBE32(bytes + kArchiveSizeOffset);
    header.archiveSize = static_cast<int32_t>(archiveSize);
    header.entryCount = static_cast<int32_t>(ReadBE32(bytes + kEntryCountOffset));
    header.headerSize = static_cast<int32_t>(ReadBE32(bytes + kHeaderSizeOffset));
    return header;
}

bool IsValidHeader(const Header& header, int64_t fileLength) {
    // The entry count is not bounded here.
    return std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 &&
           header.archiveSize <= fileLength && header.headerSize <= fileLength;
}

void EncodeHeader(uint8_t* bytes, int32_t archiveSize, int32_t entryCount, int32_t headerSize) {
    std::memcpy(bytes + kMagicOffset, kMagic, sizeof kMagic);
    WriteLE32(bytes + kArchiveSizeOffset, static_cast<uint32_t>(archiveSize));
    WriteBE32(bytes + kEntryCountOffset, static_cast<uint32_t>(entryCount));
    WriteBE32(bytes + kHeaderSizeOffset, static_cast<uint32_t>(headerSize));
}

size_t EncodeRecordAt(uint8_t* out, int32_t offset, int32_t size, std::string_view name) {
    WriteBE32(out, static_cast<uint32_t>(offset));
    WriteBE32(out + 4, static_cast<uint32_t>(size));
    std::memcpy(out + kRecordFixedSize, name.data(), name.size());
    // The NUL ends the name, so `out` needs RecordSize(name.size()) bytes; a five-byte name takes
    // 8 + 5 + 1 = 14.
    out[kRecordFixedSize + name.size()] = 0;
    return RecordSize(name.size());
}

std::string EncodeRecord(int32_t offset, int32_t size, std::string_view name) {
    // Sized and zero-filled first, then written in place, so the string's bytes are the record
    // itself.
    std::string record(RecordSize(name.size()), '\0');
    EncodeRecordAt(reinterpret_cast<uint8_t*>(record.data()), offset, size, name);
    return record;
}

}  // namespace bigformat
