/*
 * Produces the bytes of BIG archives for tests. BuiltOffsets works out where each entry's data
 * will lie. BuildArchive writes the header, the records, the directory end, padding, and then the
 * data at exactly those offsets. Both compute the header size the same way, which keeps the
 * offsets in the records and the data they point to in step. LayoutArchive instead takes offsets
 * and a total length from the caller, so that tests can make overlapping, gapped or short layouts.
 */
#include "tests/support/archive_builder.h"

#include <algorithm>

#include "archive/big_format.h"

using namespace bigformat;

std::vector<int32_t> BuiltOffsets(const std::vector<BuildEntry>& entries) {
    // The header holds the fixed part, one record per entry, and the directory end, but the
    // directory end is there only when there are entries.
    int64_t headerSize = kHeaderSize;
    for (const auto& e : entries) headerSize += static_cast<int64_t>(RecordSize(e.name.size()));
    if (!entries.empty()) headerSize += kDirectoryEndSize;
    int64_t at = AlignUp(headerSize);
    std::vector<int32_t> offsets;
    // Data follow one another without gaps, in directory order, from the aligned end of the
    // header.
    for (const auto& e : entries) {
        offsets.push_back(static_cast<int32_t>(at));
        at += static_cast<int64_t>(e.data.size());
    }
    return offsets;
}

std::vector<uint8_t> BuildArchive(const std::vector<BuildEntry>& entries) {
    std::string directory;
    std::vector<int32_t> offsets = BuiltOffsets(entries);
    for (size_t i = 0; i < entries.size(); ++i)
        directory +=
            EncodeRecord(offsets[i], static_cast<int32_t>(entries[i].data.size()), entries[i].name);
    // Recomputed from the encoded records; it must agree with BuiltOffsets' sum, or the records
    // would point at the wrong bytes.
    int32_t headerSize = static_cast<int32_t>(kHeaderSize + directory.size());
    if (!entries.empty()) headerSize += kDirectoryEndSize;

    // An empty archive gets no padding, so the file is just the fixed header.
    size_t dataStart = entries.empty() ? kHeaderSize : static_cast<size_t>(AlignUp(headerSize));
    size_t total = dataStart;
    for (const auto& e : entries) total += e.data.size();
    // Zero-filled, which leaves the directory end and the padding as zero bytes.
    std::vector<uint8_t> bytes(total, 0);
    std::copy(directory.begin(), directory.end(), bytes.begin() + kHeaderSize);
    for (size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].data.begin(), entries[i].data.end(), bytes.begin() + offsets[i]);
    // The header goes in last because it needs the finished total size.
    EncodeHeader(bytes.data(), static_cast<int32_t>(bytes.size()),
                 static_cast<int32_t>(entries.size()), headerSize);
    return bytes;
}

std::vector<uint8_t> LayoutArchive(const std::vector<PlacedEntry>& entries, size_t length,
                                   uint8_t fill) {
    std::vector<uint8_t> b(length, 0);
    std::copy_n(kMagic, 4, b.begin());
    // The archive size is little-endian while the entry count and header size are big-endian.
    WriteLE32(b.data() + kArchiveSizeOffset, static_cast<uint32_t>(length));
    WriteBE32(b.data() + kEntryCountOffset, static_cast<uint32_t>(entries.size()));
    size_t at = kHeaderSize;
    for (const PlacedEntry& e : entries) {
        const std::string record =
            EncodeRecord(e.offset, static_cast<int32_t>(e.data.size()), e.name);
        std::copy(record.begin(), record.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        at += record.size();
    }
    const size_t headerSize = entries.empty() ? kHeaderSize : at + kDirectoryEndSize;
    WriteBE32(b.data() + kHeaderSizeOffset, static_cast<uint32_t>(headerSize));
    // A file may end inside the padding.
    const size_t padded = static_cast<size_t>(AlignUp(static_cast<int64_t>(headerSize)));
    // Fill goes only past the padded header end, and data copied afterwards overwrite it, so fill
    // remains only in the gaps.
    if (padded < length) std::fill(b.begin() + static_cast<std::ptrdiff_t>(padded), b.end(), fill);
    for (const PlacedEntry& e : entries)
        std::copy(e.data.begin(), e.data.end(), b.begin() + e.offset);
    return b;
}
