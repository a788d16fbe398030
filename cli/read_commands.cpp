#include <cstdio>

#include "cli/commands.h"
#include "document/commands.h"

// Commands that only look: list, info and verify. Their results go to
// standard output; the document's lines go to standard error as always.

namespace cli {

int List(const Args& args) {
    Session session;
    Document& doc = session.doc;
    // Walked, not loaded: the listing holds one entry at a time, however
    // many records the directory has.
    if (!doc.Open(args.positional[0], OpenMode::Walk)) return session.Finish(false);
    const bool json = args.Has("--json");
    if (json) {
        std::printf("{\"archive\": %s, \"packed\": %s, \"readOnly\": %s, \"entries\": [",
                    JsonPath(args.positional[0]).c_str(),
                    doc.PackedPath().empty() ? "false" : "true",
                    WouldBeReadOnly(doc, args.positional[0]) ? "true" : "false");
    }
    size_t index = 0;
    const Result walked = doc.WalkEntries([&](const EntryInfo& e) {
        if (json) {
            std::printf(
                "%s{\"index\": %zu, \"name\": %s, \"offset\": %d, \"size\": %d, "
                "\"unpackedSize\": %d}",
                index == 0 ? "" : ", ", index, JsonString(e.name).c_str(), e.offset, e.size,
                e.unpackedSize);
        } else {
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
        ++index;
    });
    if (json) std::printf("]}\n");
    return session.Finish(walked);
}

int Info(const Args& args) {
    Session session;
    if (!session.doc.Open(args.positional[0], OpenMode::Read)) return session.Finish(false);
    const ArchiveFacts facts = session.doc.Describe();
    const bool packed = !facts.packedPath.empty();
    const auto length = static_cast<long long>(facts.fileLength);
    const auto archiveSize = static_cast<long long>(facts.archiveSizeField);
    const auto dead = static_cast<long long>(facts.deadSpace);
    if (args.Has("--json")) {
        std::printf(
            "{\"archive\": %s, \"fileLength\": %lld, \"archiveSizeField\": %lld, "
            "\"entryCount\": %d, \"headerSizeField\": %d, \"deadBytes\": %lld, \"packed\": %s}\n",
            JsonPath(args.positional[0]).c_str(), length, archiveSize, facts.entryCountField,
            facts.headerSizeField, dead, packed ? "true" : "false");
    } else {
        std::printf("File length:        %lld\n", length);
        std::printf("Archive size field: %lld\n", archiveSize);
        std::printf("Entry count:        %d\n", facts.entryCountField);
        std::printf("Header size field:  %d\n", facts.headerSizeField);
        std::printf("Packed:             %s\n", packed ? "yes" : "no");
        std::printf("Dead bytes:         %lld\n", dead);
    }
    return session.Finish(facts.headerRead);
}

int Verify(const Args& args) {
    Session session;
    // Opening checks every record against the file.
    if (!session.doc.Open(args.positional[0], OpenMode::Read)) return session.Finish(false);
    return session.Finish(::Verify(session.doc, args.positional[0]).Ok());
}

}  // namespace cli
