#include "document/archive_facts.h"

#include <filesystem>
#include <fstream>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "disk/disk_path.h"
#include "document/document.h"

namespace {

// The header as stored in the file in use.
void ReadHeaderFields(const std::string& path, ArchiveFacts& facts) {
    uint8_t header[bigformat::kHeaderSize] = {};
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    facts.headerRead = in.good();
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
        std::error_code ec;
        const auto length = std::filesystem::file_size(PathFromUtf8(facts.packedPath), ec);
        facts.packedLength = ec ? 0 : static_cast<int64_t>(length);
    }
    facts.fileLength = big->FileSize();
    facts.entries = big->EntryCount();
    facts.directoryBytes = big->GetHeaderSize();
    facts.readOnly = big->IsReadOnly();

    for (const BigEntry& e : big->Entries()) facts.entryBytes += e.size;
    facts.deadSpace = big->DeadBytes();
    ReadHeaderFields(facts.path, facts);
    return facts;
}
