#include "document/archive_facts.h"

#include <filesystem>

#include "archive/big_file.h"
#include "disk/disk_path.h"
#include "paths/name_text.h"

ArchiveFacts DescribeArchive(const CBigFile& big) {
    ArchiveFacts facts;
    if (!big.HasOpenArchive()) return facts;
    facts.path = big.Path();
    facts.packedPath = big.PackedPath();
    if (!facts.packedPath.empty()) {
        std::error_code ec;
        const auto length = std::filesystem::file_size(PathFromUtf8(facts.packedPath), ec);
        facts.packedLength = ec ? 0 : static_cast<int64_t>(length);
    }
    facts.fileLength = big.FileSize();
    facts.entries = big.EntryCount();
    facts.directoryBytes = big.GetHeaderSize();
    facts.readOnly = big.IsReadOnly();

    for (const BigEntry& e : big.Entries()) facts.entryBytes += e.size;
    facts.deadSpace = big.DeadBytes();
    return facts;
}
