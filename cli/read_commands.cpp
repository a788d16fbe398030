#include <algorithm>
#include <cstdio>
#include <fstream>

#include "archive/big_format.h"
#include "cli/commands.h"
#include "codec/codec10fb.h"
#include "paths/entry_path.h"
#include "disk/disk_path.h"
#include "paths/name_text.h"

// Commands that only look: list, info and verify. Their results go to
// standard output; the engine's lines go to standard error as always.

namespace cli {

namespace {

// Whether the archive could be changed: listing opens it for reading only.
bool Writable(const std::string& archive) {
    BinaryFile probe;
    return probe.Open(archive, "r+b");
}

}  // namespace

int List(const Args& args) {
    Session session;
    CBigFile& big = session.big;
    if (!big.Open(args.positional[0], CBigFile::Access::Read)) return session.Finish(false);
    if (args.Has("--json")) {
        std::printf(
            "{\"archive\": %s, \"packed\": %s, \"readOnly\": %s, \"entries\": [",
            JsonPath(args.positional[0]).c_str(), big.PackedPath().empty() ? "false" : "true",
            Writable(args.positional[0]) && big.JournalLeftAlone().empty() ? "false" : "true");
        for (size_t i = 0; i < big.Entries().size(); ++i) {
            const BigEntry& e = big.Entries()[i];
            std::printf(
                "%s{\"index\": %zu, \"name\": %s, \"offset\": %d, \"size\": %d, "
                "\"unpackedSize\": %d}",
                i == 0 ? "" : ", ", i, JsonString(e.name).c_str(), e.offset, e.size,
                e.unpackedSize);
        }
        std::printf("]}\n");
    } else {
        for (const BigEntry& e : big.Entries()) {
            // Escaped: a newline or an escape sequence in a name must not
            // forge a row or drive the terminal.
            std::printf("%s\t0x%.8X\t%d\t", PrintableName(e.name).c_str(),
                        static_cast<unsigned>(e.offset), e.size);
            if (e.unpackedSize > 0) {
                std::printf("yes (%d)\n", e.unpackedSize);
            } else {
                std::printf("no\n");
            }
        }
    }
    return session.Finish(true);
}

int Info(const Args& args) {
    Session session;
    CBigFile& big = session.big;
    if (!big.Open(args.positional[0], CBigFile::Access::Read)) return session.Finish(false);
    // The header as stored, not as the reader interprets it.
    uint8_t header[bigformat::kHeaderSize] = {};
    std::ifstream in(PathFromUtf8(big.Path()), std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const auto archiveSize = static_cast<int64_t>(bigformat::ReadLE32(header + 4));
    const auto count = static_cast<int32_t>(bigformat::ReadBE32(header + 8));
    const auto headerSize = static_cast<int32_t>(bigformat::ReadBE32(header + 12));
    const int64_t length = big.FileSize();
    const int64_t dead = big.DeadBytes();
    const bool packed = !big.PackedPath().empty();
    if (args.Has("--json")) {
        std::printf(
            "{\"archive\": %s, \"fileLength\": %lld, \"archiveSizeField\": %lld, "
            "\"entryCount\": %d, \"headerSizeField\": %d, \"deadBytes\": %lld, \"packed\": %s}\n",
            JsonPath(args.positional[0]).c_str(), static_cast<long long>(length),
            static_cast<long long>(archiveSize), count, headerSize, static_cast<long long>(dead),
            packed ? "true" : "false");
    } else {
        std::printf("File length:        %lld\n", static_cast<long long>(length));
        std::printf("Archive size field: %lld\n", static_cast<long long>(archiveSize));
        std::printf("Entry count:        %d\n", count);
        std::printf("Header size field:  %d\n", headerSize);
        std::printf("Packed:             %s\n", packed ? "yes" : "no");
        std::printf("Dead bytes:         %lld\n", static_cast<long long>(dead));
    }
    return session.Finish(in.good());
}

int Verify(const Args& args) {
    Session session;
    CBigFile& big = session.big;
    // Opening checks every record against the file.
    if (!big.Open(args.positional[0], CBigFile::Access::Read)) return session.Finish(false);
    // A journal left alone (its line said so at the open) keeps the archive
    // from being edited.
    int problems = big.JournalLeftAlone().empty() ? 0 : 1;
    const std::vector<BigEntry>& entries = big.Entries();

    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a].offset < entries[b].offset; });
    // Each entry against the one reaching furthest before it.
    const BigEntry* reach = nullptr;
    for (size_t i : order) {
        const BigEntry& e = entries[i];
        if (e.size == 0) continue;
        if (reach != nullptr && int64_t{reach->offset} + reach->size > e.offset) {
            LogMessage(&session.sink, LOG_ERROR, "%s overlaps %s", NameToUtf8(e.name).c_str(),
                       NameToUtf8(reach->name).c_str());
            ++problems;
        }
        if (reach == nullptr || int64_t{e.offset} + e.size > int64_t{reach->offset} + reach->size) {
            reach = &e;
        }
    }
    std::vector<uint8_t> data;
    for (size_t i = 0; i < entries.size(); ++i) {
        const BigEntry& e = entries[i];
        // Shared archives are extracted on Windows too.
        if (const std::string problem = WindowsNameProblem(e.name); !problem.empty()) {
            LogMessage(&session.sink, LOG_WARNING,
                       "%s can't be extracted on Windows: a file name there can't hold %s",
                       NameToUtf8(e.name).c_str(), problem.c_str());
        }
        // A stream of fewer than 8 bytes reads back as itself, not as what
        // was compressed into it.
        if (e.size > 0 && e.size < bigformat::kProbeSize &&
            big.ReadEntryBytes(static_cast<int>(i), data) && Is10FB(data.data(), data.size())) {
            LogMessage(&session.sink, LOG_WARNING,
                       "%s holds a compressed stream too short to be read as one",
                       NameToUtf8(e.name).c_str());
        }
        if (e.unpackedSize <= 0) continue;
        if (!big.ReadEntryBytes(static_cast<int>(i), data)) {
            ++problems;
            continue;
        }
        if (!Decompress10FB(data)) {
            LogMessage(&session.sink, LOG_ERROR, "%s does not unpack to its %d bytes",
                       NameToUtf8(e.name).c_str(), e.unpackedSize);
            ++problems;
        }
    }
    LogMessage(&session.sink, LOG_INFO, "Verified %s: %zu entries, %d problems",
               args.positional[0].c_str(), entries.size(), problems);
    return session.Finish(problems == 0);
}

}  // namespace cli
