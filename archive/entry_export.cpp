#include "archive/entry_export.h"

#include <new>
#include <utility>

#include "archive/big_file.h"
#include "codec/codec10fb.h"
#include "paths/file_names.h"
#include "paths/name_text.h"

namespace {

// Why an export can't reach its folder: the one line for each way a walk
// below the chosen folder stops.
bool CantReach(CLogTarget* log, const fileio::HeldFolder& folder, const std::string& destination) {
    switch (folder.Result()) {
        case fileio::HeldFolder::Reached::Link:
            LogFailure(log, Failure::Refused, LOG_ERROR, "Can't write %s through the link %s",
                       destination.c_str(), folder.Stop().c_str());
            break;
        case fileio::HeldFolder::Reached::NotFolder:
            LogFailure(log, Failure::Refused, LOG_ERROR, "Can't write %s - %s is not a folder",
                       destination.c_str(), folder.Stop().c_str());
            break;
        default:
            LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for writing",
                       destination.c_str());
            break;
    }
    return false;
}

// What an export says of the entry before writing it.
void Note(CLogTarget* log, const BigEntry& entry) {
    if (entry.size <= 0)
        LogMessage(log, LOG_WARNING, "%s is an empty file", NameToUtf8(entry.name).c_str());
    else if (entry.unpackedSize > 0)
        LogMessage(log, LOG_INFO, "%s was compressed and will be written uncompressed",
                   NameToUtf8(entry.name).c_str());
}

}  // namespace

EntryExport::EntryExport(CBigFile& engine, int at) : big(&engine), index(at) {}

bool EntryExport::Read() {
    read = big->ReadQuietly(index, data);
    stream = read && big->directory.At(static_cast<size_t>(index)).unpackedSize > 0;
    return read;
}

int64_t EntryExport::Footprint() const {
    return Holds() + (stream ? std::max(0, Get10FBSize(data.data(), data.size())) : 0);
}

void EntryExport::Prepare() {
    if (!read) return;
    try {
        unpacked = !stream || Decompress10FB(data);
        prepared = true;
    } catch (const std::bad_alloc&) {
        read = false;
        data = std::vector<uint8_t>();
    }
}

void EntryExport::AimAt(std::shared_ptr<const fileio::HeldFolder> folder, std::string file,
                        std::string destination) {
    aimFolder = std::move(folder);
    aimFile = std::move(file);
    aimDestination = std::move(destination);
}

void EntryExport::Stage(const std::function<bool(const std::string&)>& usable) {
    if (!read || !prepared || !unpacked || aimFolder == nullptr) return;
    // Made through the folder the walk checked, as the turn's own file is.
    const fileio::HeldFolder& folder = *aimFolder;
    std::string staging = folder.PathOf(aimFile);
    BinaryFile out;
    if (!MakeWorkingCopyName(big->env, staging) || !usable(staging) ||
        !out.CreateIn(folder, staging = fileio::NameOf(staging), 0666, fileio::Durable::No))
        return;
    // A rename over a file makes some systems (ext4) write the new file out
    // before it returns: started here, that work is done on this thread.
    const bool replaces = folder.KindOf(aimFile) == fileio::Kind::File;
    if (out.Write(data.data(), data.size()) && (!replaces || out.StartWriteBack()) && out.Close()) {
        // Its bytes go: a turn that can't use the file reads the entry again.
        staged = std::move(staging);
        data = std::vector<uint8_t>();
        read = false;
        return;
    }
    out.Close();
    folder.Remove(staging, fileio::Durable::No);
}

void EntryExport::Release() {
    if (!staged.empty()) aimFolder->Remove(std::exchange(staged, {}), fileio::Durable::No);
    // The folder goes too: a batch's items would otherwise hold one open each.
    aimFolder = nullptr;
    aimFile = aimDestination = std::string();
    data = std::vector<uint8_t>();
    read = false;
}

Result EntryExport::Apply(const fileio::HeldFolder& folder, const std::string& name,
                          const std::string& destination) {
    const CBigFile::Attempt attempt(*big);
    CLogTarget* log = &big->log;
    if (destination.empty()) {
        LogFailure(log, Failure::RefusedName, LOG_ERROR, "Nullpointer error or no name specified");
        return attempt(false);
    }
    if (!big->CheckIndex(index)) return attempt(false);
    const BigEntry& entry = big->directory.At(static_cast<size_t>(index));
    if (!folder.IsOpen()) return attempt(CantReach(log, folder, destination));
    // Creating the destination empties it: never let that be the archive
    // (which a missing name can't be).
    const fileio::Kind there = folder.KindOf(name);
    if (there != fileio::Kind::Missing && big->IsArchiveFile(destination)) {
        LogFailure(log, Failure::Refused, LOG_ERROR,
                   "Can't export %s to %s - that is the open archive itself",
                   NameToUtf8(entry.name).c_str(), destination.c_str());
        return attempt(false);
    }
    if (there != fileio::Kind::Folder && UseStaged(folder, name, destination)) {
        Note(log, entry);
        return attempt(true);
    }
    // A new file beside the destination takes its name by rename once it is
    // whole: a link there is replaced, never written through, and a file
    // there keeps its contents until then.
    std::string staging = folder.PathOf(name);
    BinaryFile out;
    if (there == fileio::Kind::Folder || !MakeWorkingCopyName(big->env, staging) ||
        !out.CreateIn(folder, staging = fileio::NameOf(staging), 0666, fileio::Durable::No)) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for writing", destination.c_str());
        return attempt(false);
    }
    // An export is a copy nothing of ours relies on: the system writes it
    // out in its own time, as cp and tar leave it.
    auto publish = [&] { return folder.Rename(staging, name, fileio::Durable::No); };
    auto put = [&](const uint8_t* bytes, size_t n) {
        if (out.Write(bytes, n) && out.Close() && publish()) return true;
        out.Close();
        folder.Remove(staging, fileio::Durable::No);
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't write %s", destination.c_str());
        return false;
    };
    // An entry that can't be read leaves the destination empty, as it
    // always has.
    auto drop = [&] {
        if (!out.Close() || !publish()) folder.Remove(staging, fileio::Durable::No);
        return false;
    };
    if (entry.size <= 0) {
        Note(log, entry);
        return attempt(put(nullptr, 0));
    }
    std::vector<uint8_t> bytes;
    if (!TakeContents(entry, bytes)) return attempt(drop());
    return attempt(put(bytes.data(), bytes.size()));
}

bool EntryExport::UseStaged(const fileio::HeldFolder& folder, const std::string& name,
                            const std::string& destination) {
    if (staged.empty() || aimDestination != destination || aimFile != name ||
        !aimFolder->SameAs(folder))
        return false;
    const std::string copy = std::exchange(staged, {});
    if (folder.Rename(copy, name, fileio::Durable::No)) return true;
    folder.Remove(copy, fileio::Durable::No);
    return false;
}

bool EntryExport::TakeContents(const BigEntry& entry, std::vector<uint8_t>& bytes) {
    CLogTarget* log = &big->log;
    const bool ahead = read && prepared;
    if (ahead) bytes.swap(data);
    Release();
    if (!ahead) {
        try {
            bytes.resize(static_cast<size_t>(entry.size));
        } catch (const std::bad_alloc&) {
            LogFailure(log, Failure::TooLarge, LOG_ERROR, "Not enough memory to export %s",
                       NameToUtf8(entry.name).c_str());
            return false;
        }
        if (!big->ReadAt(entry.offset, bytes.data(), bytes.size())) {
            LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s from %s",
                       NameToUtf8(entry.name).c_str(), big->path.c_str());
            return false;
        }
    }
    if (entry.unpackedSize <= 0) return true;
    Note(log, entry);
    if (ahead ? unpacked : Decompress10FB(bytes)) return true;
    LogFailure(log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s",
               NameToUtf8(entry.name).c_str());
    return false;
}
