#include <new>
#include <utility>

#include "archive/big_file.h"
#include "codec/codec10fb.h"
#include "paths/file_names.h"
#include "paths/name_text.h"

Result CBigFile::Export(const std::string& name, const std::string& destination) {
    const Attempt attempt(*this);
    int index = IndexForOperation(name, "export");
    return attempt(index != -1 && ExportEntry(index, destination));
}

bool CBigFile::IsArchiveFile(const std::string& file) const {
    for (const std::string* own : {&path, &packed.Path()})
        if (!own->empty() && fileio::SameFile(file, *own)) return true;
    return false;
}

Result CBigFile::ExportEntry(int index, const std::string& destination, Prepared* ahead) {
    const Attempt attempt(*this);
    fileio::HeldFolder folder;
    if (!destination.empty()) folder.Open(fileio::ParentOf(destination), {}, fileio::Make::Nothing);
    return attempt(ExportEntryIn(index, folder, fileio::NameOf(destination), destination, ahead));
}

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

}  // namespace

Result CBigFile::ExportEntryIn(int index, const fileio::HeldFolder& folder, const std::string& name,
                               const std::string& destination, Prepared* ahead) {
    const Attempt attempt(*this);
    if (destination.empty()) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR, "Nullpointer error or no name specified");
        return attempt(false);
    }
    if (!CheckIndex(index)) return attempt(false);
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    if (!folder.IsOpen()) return attempt(CantReach(&log, folder, destination));
    // Creating the destination empties it: never let that be the archive
    // (which a missing name can't be).
    const fileio::Kind there = folder.KindOf(name);
    if (there != fileio::Kind::Missing && IsArchiveFile(destination)) {
        LogFailure(&log, Failure::Refused, LOG_ERROR,
                   "Can't export %s to %s - that is the open archive itself",
                   NameToUtf8(entry.name).c_str(), destination.c_str());
        return attempt(false);
    }
    // What an export says of the entry before writing it.
    auto note = [&] {
        if (entry.size <= 0)
            LogMessage(&log, LOG_WARNING, "%s is an empty file", NameToUtf8(entry.name).c_str());
        else if (entry.unpackedSize > 0)
            LogMessage(&log, LOG_INFO, "%s was compressed and will be written uncompressed",
                       NameToUtf8(entry.name).c_str());
    };
    // Written ahead of this turn, when it was, in the folder this turn
    // reached: that file holds what this turn would write, and only its
    // rename is left. When that fails, the turn writes the file itself and
    // says what fails.
    const bool fits = ahead != nullptr && ahead->index == index;
    if (fits && !ahead->staged.empty() && ahead->exportTo == destination &&
        ahead->exportName == name && ahead->exportFolder != nullptr &&
        ahead->exportFolder->SameAs(folder) && there != fileio::Kind::Folder) {
        const std::string staged = std::exchange(ahead->staged, {});
        if (folder.Rename(staged, name, fileio::Durable::No)) {
            note();
            return attempt(true);
        }
        folder.Remove(staged, fileio::Durable::No);
    }
    // A new file beside the destination takes its name by rename once it is
    // whole: a link there is replaced, never written through, and a file
    // there keeps its contents until then.
    std::string staging = folder.PathOf(name);
    BinaryFile out;
    if (there == fileio::Kind::Folder || !MakeWorkingCopyName(staging) ||
        !out.CreateIn(folder, staging = fileio::NameOf(staging), 0666, fileio::Durable::No)) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't open %s for writing", destination.c_str());
        return attempt(false);
    }
    // An export is a copy nothing of ours relies on: the system writes it
    // out in its own time, as cp and tar leave it.
    auto publish = [&] { return folder.Rename(staging, name, fileio::Durable::No); };
    auto put = [&](const uint8_t* bytes, size_t n) {
        if (out.Write(bytes, n) && out.Close() && publish()) return true;
        out.Close();
        folder.Remove(staging, fileio::Durable::No);
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't write %s", destination.c_str());
        return false;
    };
    // An entry that can't be read leaves the destination empty, as it
    // always has.
    auto drop = [&] {
        if (!out.Close() || !publish()) folder.Remove(staging, fileio::Durable::No);
        return false;
    };
    if (entry.size <= 0) {
        note();
        return attempt(put(nullptr, 0));
    }

    const bool prepared = fits && ahead->read;
    std::vector<uint8_t> data;
    if (prepared) {
        data.swap(ahead->data);
    } else {
        try {
            data.resize(static_cast<size_t>(entry.size));
        } catch (const std::bad_alloc&) {
            LogFailure(&log, Failure::TooLarge, LOG_ERROR, "Not enough memory to export %s",
                       NameToUtf8(entry.name).c_str());
            return attempt(drop());
        }
        if (!ReadAt(entry.offset, data.data(), data.size())) {
            LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s from %s",
                       NameToUtf8(entry.name).c_str(), path.c_str());
            return attempt(drop());
        }
    }
    if (entry.unpackedSize > 0) {
        note();
        if (prepared ? !ahead->converted : !Decompress10FB(data)) {
            LogFailure(&log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s",
                       NameToUtf8(entry.name).c_str());
            return attempt(drop());
        }
    }
    return attempt(put(data.data(), data.size()));
}

void CBigFile::StageExport(Prepared& ahead, const std::function<bool(const std::string&)>& usable) {
    if (!ahead.read || ahead.exportFolder == nullptr) return;
    // Made through the folder the walk checked, as the turn's own file is.
    const fileio::HeldFolder& folder = *ahead.exportFolder;
    std::string staging = folder.PathOf(ahead.exportName);
    BinaryFile out;
    if (!MakeWorkingCopyName(staging) || !usable(staging) ||
        !out.CreateIn(folder, staging = fileio::NameOf(staging), 0666, fileio::Durable::No))
        return;
    // A rename over a file makes some systems (ext4) write the new file out
    // before it returns: started here, that work is done on this thread.
    const bool replaces = folder.KindOf(ahead.exportName) == fileio::Kind::File;
    if (out.Write(ahead.data.data(), ahead.data.size()) && (!replaces || out.StartWriteBack()) &&
        out.Close()) {
        // Its bytes go: a turn that can't use the file reads the entry again.
        ahead.staged = std::move(staging);
        ahead.data = {};
        ahead.read = false;
        return;
    }
    out.Close();
    folder.Remove(staging, fileio::Durable::No);
}

Result CBigFile::ReadEntryContents(int index, std::vector<uint8_t>& data) {
    const Attempt attempt(*this);
    if (!ReadEntryBytes(index, data)) return attempt(false);
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    if (entry.unpackedSize > 0 && !Decompress10FB(data)) {
        LogFailure(&log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    return attempt(true);
}
