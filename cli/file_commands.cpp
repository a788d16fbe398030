#include <cstdio>

#include "cli/commands.h"
#include "document/commands.h"
#include "document/name_lookup.h"
#include "paths/name_text.h"

// Commands that make files of their own: extract with folders, and packing
// or unpacking a whole archive.

namespace cli {

namespace {

// extract -O: the entries' unpacked bytes, in order, on standard output.
bool WriteToStdout(Document& doc, const std::vector<int>& indices) {
    bool ok = true;
    std::vector<uint8_t> data;
    for (const int index : indices) {
        if (!doc.ReadEntryContents(index, data)) {
            ok = false;
            continue;
        }
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) {
            LogFailure(&doc.Log(), Failure::Io, LOG_ERROR, "Can't write to standard output");
            return false;
        }
    }
    return std::fflush(stdout) == 0 && ok;
}

}  // namespace

int Extract(const Args& args) {
    Session session;
    Document& doc = session.doc;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed) || !doc.Open(args.positional[0], OpenMode::Read))
        return session.Finish(false);
    const std::string folder = args.values.count("-o") ? args.Value("-o") : ".";
    bool missed = false;
    // Without names every entry is extracted by its index: a lookup by name
    // would give entries whose names differ only in case the first one's data.
    std::vector<int> indices;
    if (typed.empty() && args.values.count("--files-from") == 0) {
        indices = session.batches.AllEntries();
    } else {
        for (const std::string& name : ExpandNames(doc, typed, missed)) {
            const int index = FindNamed(doc, name);
            if (index != -1) {
                indices.push_back(index);
                continue;
            }
            LogFailure(&session.sink, Failure::NotFound, LOG_ERROR,
                       "Can't extract file, %s is not in %s", NameToUtf8(name).c_str(),
                       doc.Path().c_str());
            missed = true;
        }
    }
    if (args.Has("--stdout")) return session.Finish(WriteToStdout(doc, indices) && !missed);
    session.sink.SetItemBytes([&] { return EntryBytes(doc, indices); });
    const BatchReport report = session.batches.Extract(
        indices, folder, args.Has("--keep-existing") ? Existing::Keep : Existing::Replace);
    session.EndBatch();
    return session.Finish(report.succeeded + report.skipped == report.attempted && !missed);
}

int Pack(const Args& args) {
    Session session;
    const std::string& archive = args.positional[0];
    const std::string out = args.positional.size() > 1 ? args.positional[1] : archive;
    session.doc.SetEncoder(EncoderOf(args));
    return session.Finish(PackFile(session.doc, archive, out));
}

int Unpack(const Args& args) {
    Session session;
    const std::string& archive = args.positional[0];
    const std::string out = args.positional.size() > 1 ? args.positional[1] : archive;
    return session.Finish(UnpackFile(session.doc, archive, out));
}

}  // namespace cli
