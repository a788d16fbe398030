#include <algorithm>

#include "archive/big_format.h"
#include "archive/whole_file.h"
#include "cli/commands.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "paths/file_names.h"
#include "paths/name_text.h"

// Commands that make files of their own: extract with folders, and packing
// or unpacking a whole archive.

namespace cli {

namespace {}  // namespace

namespace {

// extract -O: the entries' unpacked bytes, in order, on standard output.
bool WriteToStdout(CBigFile& big, const std::vector<int>& indices) {
    bool ok = true;
    std::vector<uint8_t> data;
    for (const int index : indices) {
        if (!big.ReadEntryContents(index, data)) {
            ok = false;
            continue;
        }
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) {
            LogMessage(&big.log, LOG_ERROR, "Can't write to standard output");
            return false;
        }
    }
    return std::fflush(stdout) == 0 && ok;
}

}  // namespace

int Extract(const Args& args) {
    Session session;
    CBigFile& big = session.big;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed)) return session.Finish(false);
    if (!big.Open(args.positional[0], CBigFile::Access::Read)) return session.Finish(false);
    const std::string folder = args.values.count("-o") ? args.Value("-o") : ".";
    bool missed = false;
    // Without names every entry is extracted by its index: a lookup by name
    // would give entries whose names differ only in case the first one's data.
    std::vector<int> indices;
    if (typed.empty() && args.values.count("--files-from") == 0) {
        indices = session.batches.AllEntries();
    } else {
        for (const std::string& name : ExpandNames(big, typed, &session.sink, missed)) {
            const int index = FindNamed(big, name);
            if (index != -1) {
                indices.push_back(index);
                continue;
            }
            LogMessage(&session.sink, LOG_ERROR, "Can't extract file, %s is not in %s",
                       NameToUtf8(name).c_str(), big.Path().c_str());
            missed = true;
        }
    }
    if (args.Has("--stdout")) return session.Finish(WriteToStdout(big, indices) && !missed);
    session.sink.SetItemBytes(EntryBytes(big, indices));
    const BatchCount count = session.batches.Extract(indices, folder, args.Has("--keep-existing"));
    return session.Finish(count.succeeded + count.skipped == count.attempted && !missed);
}

int Pack(const Args& args) {
    Session session;
    const std::string& archive = args.positional[0];
    const std::string out = args.positional.size() > 1 ? args.positional[1] : archive;
    return session.Finish(PackArchiveFile(archive, out, CompressionOf(args), &session.sink));
}

int Unpack(const Args& args) {
    Session session;
    const std::string& archive = args.positional[0];
    const std::string out = args.positional.size() > 1 ? args.positional[1] : archive;
    return session.Finish(UnpackArchiveFile(archive, out, &session.sink));
}

}  // namespace cli
