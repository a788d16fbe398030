/*
 * Gathers figures about the open archive and its entries. Describe combines the archive's own
 * counts and sizes with the header fields read again from the file on disk. DescribeEntry reads
 * one entry's contents to take their CRC. With no archive open, Describe returns default facts and
 * RebuildFrees returns 0.
 */
#include "document/archive_facts.h"

#include <algorithm>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/journal.h"
#include "disk/file_io.h"
#include "document/document.h"

namespace {

// The header as stored in the file in use.
void ReadHeaderFields(fileio::Env& disk, const std::string& path, ArchiveFacts& facts) {
    uint8_t header[bigformat::kHeaderSize] = {};
    BinaryFile in;
    // When the open or the read fails, headerRead is false and the fields below are decoded from
    // the zeroed buffer, so they read as 0.
    facts.headerRead = in.Open(disk, path, "rb") && in.Read(header, sizeof header);
    // The archive size is read little-endian, the entry count and header size big-endian.
    facts.archiveSizeField = bigformat::ReadLE32(header + bigformat::kArchiveSizeOffset);
    facts.entryCountField =
        static_cast<int32_t>(bigformat::ReadBE32(header + bigformat::kEntryCountOffset));
    facts.headerSizeField =
        static_cast<int32_t>(bigformat::ReadBE32(header + bigformat::kHeaderSizeOffset));
}

}  // namespace

ArchiveFacts Document::Describe() const {
    ArchiveFacts facts;
    if (!big->HasOpenArchive()) return facts;
    facts.path = big->Path();
    facts.packedPath = big->PackedPath();
    if (!facts.packedPath.empty()) {
        // A packed file whose size can't be read counts as 0 rather than a negative length.
        facts.packedLength = std::max<int64_t>(fileio::SizeOf(big->Disk(), facts.packedPath), 0);
    }
    facts.fileLength = big->FileSize();
    facts.entries = big->EntryCount();
    facts.directoryBytes = big->GetHeaderSize();
    facts.readOnly = big->IsReadOnly();

    for (const BigEntry& e : big->Entries()) facts.entryBytes += e.size;
    facts.deadSpace = big->DeadBytes();
    facts.rebuildFrees = RebuildFrees();
    ReadHeaderFields(big->Disk(), facts.path, facts);
    return facts;
}

int64_t Document::RebuildFrees() const {
    if (!big->HasOpenArchive()) return 0;
    // An archive laid out tighter than a rebuild's alignment would grow.
    return std::max<int64_t>(0, big->FileSize() - big->RebuiltLength());
}

EntryFacts Document::DescribeEntry(int index) {
    EntryFacts facts;
    const EntryInfo e = Entry(index);
    facts.name = e.name;
    facts.offset = e.offset;
    facts.size = e.size;
    facts.unpackedSize = e.unpackedSize;
    std::vector<uint8_t> data;
    facts.read = ReadEntryContents(index, data).Ok();
    // crc is set only when the contents could be read; otherwise it keeps its default.
    if (facts.read) facts.crc = journal::Crc32(data.data(), data.size());
    return facts;
}
