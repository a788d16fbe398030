#include <algorithm>

#include "archive/big_format.h"
#include "disk/file_io.h"
#include "cli/commands.h"
#include "codec/codec10fb.h"
#include "paths/file_names.h"
#include "paths/name_text.h"

// Commands that make files of their own: extract with folders, and packing
// or unpacking a whole archive.

namespace cli {

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>& data, CLogTarget* log) {
    BinaryFile in;
    const int64_t length = in.Open(path, "rb") ? in.Length() : -1;
    if (length < 0) {
        LogMessage(log, LOG_ERROR, "Can't open %s for reading", path.c_str());
        return false;
    }
    data.resize(static_cast<size_t>(length));
    if (!in.Read(data.data(), data.size())) {
        LogMessage(log, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    }
    return true;
}

// Puts `data` in `path`'s place with one rename, so `path` never holds half a
// file: under the lock that `held` has on it already, under a lock of its own
// when it is another existing file, or as a new file.
bool ReplaceWhole(const std::string& path, const std::vector<uint8_t>& data, ArchiveStore& held,
                  CLogTarget* log) {
    auto write = [&](BinaryFile& out) { return out.Write(data.data(), data.size()); };
    Journal intent;
    intent.kind = Journal::Kind::Replace;
    std::string temp;
    if (!held.IsOpen() && fileio::Exists(path)) {
        const auto opened = held.Open(path, ArchiveStore::Access::Edit, kDefaultLockWait);
        if (opened == ArchiveStore::Opened::Refused) return false;
    }
    if (held.IsEditing()) {
        if (held.ReplaceWith(write, intent, temp) == ArchiveStore::Replaced::Done) return true;
        LogMessage(log, LOG_ERROR, "Can't write %s", path.c_str());
        return false;
    }
    std::string staging = path;
    BinaryFile out;
    if (!MakeWorkingCopyName(staging) || !out.Create(staging, 0666)) {
        LogMessage(log, LOG_ERROR, "Can't open %s for writing", path.c_str());
        return false;
    }
    const bool written = write(out) && out.Sync();
    if (!out.Close() || !written || !fileio::Rename(staging, path)) {
        fileio::Remove(staging);
        LogMessage(log, LOG_ERROR, "Can't write %s", path.c_str());
        return false;
    }
    return true;
}

// Holds the archive for writing, as an editing command does, when the
// command is to replace it. A missing archive is left for the read to report.
bool HoldForReplacing(const std::string& archive, const std::string& out, ArchiveStore& held,
                      CLogTarget* log) {
    if (out != archive || !fileio::Exists(archive)) return true;
    switch (held.Open(archive, ArchiveStore::Access::Edit, kDefaultLockWait)) {
        case ArchiveStore::Opened::Editing:
            return true;
        case ArchiveStore::Opened::Refused:  // the store has said why
            return false;
        default:
            LogMessage(log, LOG_ERROR, "Can't open %s for writing", archive.c_str());
            return false;
    }
}

}  // namespace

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
    ArchiveStore held(&session.sink);
    if (!HoldForReplacing(archive, out, held, &session.sink)) return session.Finish(false);
    // Only a readable archive is packed, and never twice.
    if (!session.big.Open(archive, CBigFile::Access::Read)) return session.Finish(false);
    if (!session.big.PackedPath().empty()) {
        LogMessage(&session.sink, LOG_ERROR, "%s is packed already", archive.c_str());
        return session.Finish(false);
    }
    // Read while the open archive keeps other programs' commits out.
    std::vector<uint8_t> data;
    const bool read = ReadWhole(archive, data, &session.sink);
    session.big.Close();
    if (!read) return session.Finish(false);
    if (static_cast<int64_t>(data.size()) >= k10FBPackLimit) {
        LogMessage(&session.sink, LOG_ERROR,
                   "Can't compress files which are greater than 15 MB (%s)", archive.c_str());
        return session.Finish(false);
    }
    if (!Compress10FB(data, CompressionOf(args))) {
        LogMessage(&session.sink, LOG_ERROR, "Error while compressing %s", archive.c_str());
        return session.Finish(false);
    }
    if (!ReplaceWhole(out, data, held, &session.sink)) return session.Finish(false);
    LogMessage(&session.sink, LOG_INFO, "Packed %s to %s", archive.c_str(), out.c_str());
    return session.Finish(true);
}

int Unpack(const Args& args) {
    Session session;
    const std::string& archive = args.positional[0];
    const std::string out = args.positional.size() > 1 ? args.positional[1] : archive;
    ArchiveStore held(&session.sink);
    std::vector<uint8_t> data;
    if (!HoldForReplacing(archive, out, held, &session.sink)) return session.Finish(false);
    if (!ReadWhole(archive, data, &session.sink)) return session.Finish(false);
    if (!Is10FB(data.data(), data.size())) {
        LogMessage(&session.sink, LOG_ERROR, "%s is not packed", archive.c_str());
        return session.Finish(false);
    }
    if (!Decompress10FB(data) || data.size() < bigformat::kHeaderSize ||
        !std::equal(data.begin(), data.begin() + 4, bigformat::kMagic)) {
        LogMessage(&session.sink, LOG_ERROR, "Error while decompressing %s", archive.c_str());
        return session.Finish(false);
    }
    if (!ReplaceWhole(out, data, held, &session.sink)) return session.Finish(false);
    LogMessage(&session.sink, LOG_INFO, "Unpacked %s to %s", archive.c_str(), out.c_str());
    return session.Finish(true);
}

}  // namespace cli
