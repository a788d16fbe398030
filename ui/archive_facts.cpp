/*
 * Gathers the open archive's sizes and flags for display and works out its dead space: the bytes
 * of the file that neither the directory nor any entry covers. When no archive is open, the facts
 * come back with their defaults.
 */
#include "ui/archive_facts.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "archive/big_file.h"

ArchiveFacts DescribeArchive(const CBigFile& big) {
    ArchiveFacts facts;
    if (!big.HasOpenArchive()) return facts;
    facts.path = big.Path();
    facts.packedPath = big.PackedPath();
    if (!facts.packedPath.empty()) {
        std::error_code ec;
        const auto length = std::filesystem::file_size(facts.packedPath, ec);
        // A packed file whose size can't be read counts as 0 bytes.
        facts.packedLength = ec ? 0 : static_cast<int64_t>(length);
    }
    facts.fileLength = big.FileSize();
    facts.entries = big.EntryCount();
    facts.directoryBytes = big.GetHeaderSize();
    facts.readOnly = big.IsReadOnly();

    // Covered bytes: the union of the directory and every entry's bytes, so
    // that entries sharing bytes are not counted twice.
    std::vector<std::pair<int64_t, int64_t>> spans;
    spans.reserve(big.Entries().size() + 1);
    spans.emplace_back(0, facts.directoryBytes);
    for (const BigEntry& e : big.Entries()) {
        facts.entryBytes += e.size;
        if (e.size > 0) spans.emplace_back(e.offset, int64_t{e.offset} + e.size);
    }
    // Sorted by start, each span adds only the part past the furthest end seen so far, clipped to
    // the file's length: spans [0,100), [50,150) and [200,250) in a 220-byte file add 100, 50 and
    // 20, so 170 are covered and 50 are dead.
    std::sort(spans.begin(), spans.end());
    int64_t covered = 0;
    int64_t reached = 0;
    for (const auto& [begin, end] : spans) {
        const int64_t from = std::max(begin, reached);
        const int64_t to = std::min(end, facts.fileLength);
        if (to > from) covered += to - from;
        reached = std::max(reached, end);
    }
    facts.deadSpace = std::max<int64_t>(0, facts.fileLength - covered);
    return facts;
}
