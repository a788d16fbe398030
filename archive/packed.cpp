#include "archive/packed.h"

#include <algorithm>
#include <new>
#include <vector>

#include "archive/big_format.h"
#include "disk/file_io.h"
#include "paths/file_names.h"

bool PackedArchive::Open(ArchiveStore&& opened, const std::string& packedName,
                         std::chrono::milliseconds lockWait, int64_t& length) {
    file = std::move(opened);
    name = packedName;
    state = State::Open;
    // Beside the packed file itself, where its journal can name the copy by
    // its name alone.
    std::string work = fileio::KindOf(*env, name) == fileio::Kind::Link ? file.RealPath() : name;
    // Without a free name beside the archive the copy goes to the temporary
    // folder: the archive's own name must never be emptied for it.
    const bool besideIsFree = MakeWorkingCopyName(*env, work);
    auto fail = [&] {
        Close(Ending::Read, Compression::kStandard, 1);
        return false;
    };

    // Only as much as the declared size can need is read: the rest of a
    // file up to 2 GB is no part of its stream.
    uint8_t head[k10FBHeaderSize] = {};
    const auto headSize = static_cast<size_t>(std::min<int64_t>(length, sizeof head));
    if (!file.Read(0, head, headSize)) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", name.c_str());
        return fail();
    }
    const int64_t streamSize = std::min(length, Max10FBStreamSize(Get10FBSize(head, headSize)));
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(streamSize));
        if (!file.Read(0, data.data(), data.size())) {
            LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", name.c_str());
            return fail();
        }
    } catch (const std::bad_alloc&) {
        LogFailure(log, Failure::TooLarge, LOG_ERROR, "Not enough memory to unpack %s",
                   name.c_str());
        return fail();
    }

    // The journal names the copy before it exists.
    const bool editing = file.IsEditing();
    copyPath = work;
    if (besideIsFree && editing && !file.WriteIntent(Intent())) return fail();
    // The copy holds what the packed file holds: it gets no more access.
    const int permissions = fileio::PermissionsOf(*env, name);
    BinaryFile out;
    if (!besideIsFree || !out.Create(*env, work, permissions)) {
        if (!MakeTempFileName(*env, work, "big") || !out.OpenOwn(*env, work, "r+b") ||
            !out.SetPermissions(permissions & 0600)) {
            LogFailure(log, Failure::Io, LOG_ERROR, "Could not create temporary file %s",
                       work.c_str());
            if (editing) file.RemoveIntent();
            return fail();
        }
        copyPath = work;
        fileio::IdentityOf(*env, work, copyId);
        if (editing && !file.WriteIntent(Intent())) {
            out.Close();
            fileio::Remove(*env, work);
            return fail();
        }
    }
    auto drop = [&] {
        out.Close();
        copy.Close();
        fileio::Remove(*env, work);
        if (editing) file.RemoveIntent();
        return fail();
    };
    if (!Decompress10FB(data) || data.size() < bigformat::kHeaderSize) {
        LogFailure(log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s", work.c_str());
        return drop();
    }
    if (!out.Write(data.data(), data.size()) || !out.Close()) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't write %s", work.c_str());
        return drop();
    }
    const auto access = editing ? ArchiveStore::Access::Edit : ArchiveStore::Access::Read;
    const auto copyOpened = copy.Open(work, access, lockWait, ArchiveStore::Role::WorkingCopy);
    if (copyOpened == ArchiveStore::Opened::Failed || copyOpened == ArchiveStore::Opened::Refused) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for reading", work.c_str());
        return drop();
    }
    // Before the copy first holds changes that a command reported done, the
    // journal says so.
    // The copy's unpacked bytes are made durable first: a copy that the
    // journal says holds changes must not lose what lies under them.
    if (editing)
        copy.SetBeforeFirstCommit([this] {
            if (state == State::Closing) return true;
            if (!copy.File().Sync()) {
                LogFailure(log, Failure::Io, LOG_ERROR, "Can't write %s", copyPath.c_str());
                return false;
            }
            holdsChanges = true;
            return file.WriteIntent(Intent());
        });
    LogMessage(log, LOG_INFO, "%s is packed and will be unpacked to %s", name.c_str(),
               work.c_str());
    length = static_cast<int64_t>(data.size());
    return true;
}

void PackedArchive::Abandon() {
    if (file.IsEditing()) file.RemoveIntent();
    copy.Close();
}

Journal PackedArchive::Intent() const {
    Journal intent;
    intent.kind = Journal::Kind::Packed;
    intent.workingCopy = copyPath;
    intent.dirty = holdsChanges;
    if (IsTempFileName(copyPath, "big")) {
        intent.copyDevice = copyId.device;
        intent.copyNode = copyId.node;
    }
    return intent;
}

void PackedArchive::Close(Ending ending, Compression how, unsigned threads) {
    if (copy.IsOpen()) {
        state = State::Closing;
        if (ending == Ending::Failed) copy.Discard();
        if (ending != Ending::Read && !copy.Commit()) ending = Ending::Failed;
        if (ending == Ending::Failed) {
            // The packed file keeps what it had, and the copy stays for
            // whatever can be saved; its journal entry goes, as this line
            // names the copy.
            LogFailure(log, Failure::Io, LOG_ERROR, "Changes to %s stay unpacked in %s",
                       name.c_str(), copyPath.c_str());
            if (file.IsEditing()) file.RemoveIntent();
        } else if (ending == Ending::Changed) {
            // A changed copy goes once the packed file holds all of it
            // (PackBack removes it with the journal).
            if (!PackBack(how, threads) && file.IsEditing()) file.RemoveIntent();
        } else {
            copy.Close();
            if (!fileio::Remove(*env, copyPath)) {
                LogFailure(log, Failure::Io, LOG_ERROR, "Can't delete working file %s",
                           copyPath.c_str());
            }
            if (file.IsEditing()) file.RemoveIntent();
        }
    }
    copy.Close();
    file.Close();
    name.clear();
    copyPath.clear();
    copyId = {};
    holdsChanges = false;
    state = State::Closed;
}

bool PackedArchive::PackBack(Compression how, unsigned threads) {
    const int64_t size = copy.Length();
    if (size >= k10FBPackLimit) {
        LogFailure(log, Failure::TooLarge, LOG_ERROR,
                   "Can't compress files which are greater than 15 MB. Leaving uncompresseddata "
                   "in file %s",
                   copyPath.c_str());
        return false;
    }
    // A packed file we may not write stays as it is, although a rename could
    // replace it.
    if (!file.IsEditing()) {
        LogFailure(log, Failure::Io, LOG_ERROR,
                   "Can't open file %s for writing. Uncompressed datas will still remain in %s",
                   name.c_str(), copyPath.c_str());
        return false;
    }

    std::vector<uint8_t> data;
    bool packed = false;
    try {
        data.resize(static_cast<size_t>(size));
        packed = size > 0 && copy.Read(0, data.data(), data.size());
        if (packed) {
            LogMessage(log, LOG_INFO, "Compressing...");
            packed = Compress10FB(data, how, threads);
        }
    } catch (const std::bad_alloc&) {
        packed = false;
    }
    if (!packed) {
        LogFailure(log, Failure::TooLarge, LOG_ERROR,
                   "Error while compressing file. Uncompressed file will remain in %s",
                   copyPath.c_str());
        return false;
    }

    // The stream goes to a new file beside the packed one, which it replaces
    // in one rename once it is complete; until then the old packed file is
    // untouched. The journal holds the stream's checksum, so the next open
    // can tell whether the rename happened.
    Journal intent = Intent();
    intent.newFileChecksum = journal::Crc32(data.data(), data.size());
    std::string staging;
    const auto replaced = file.ReplaceWith(
        [&](BinaryFile& out) { return out.Write(data.data(), data.size()); }, intent, staging,
        [&] {
            copy.Close();
            fileio::Remove(*env, copyPath);
        });
    switch (replaced) {
        case ArchiveStore::Replaced::Done:
            LogMessage(log, LOG_INFO, "Compressed file %s to %s", copyPath.c_str(), name.c_str());
            return true;
        case ArchiveStore::Replaced::CantWrite:
            LogFailure(log, Failure::Io, LOG_ERROR,
                       "Can't write %s. Uncompressed datas will still remain in %s", name.c_str(),
                       copyPath.c_str());
            return false;
        default:
            LogFailure(log, Failure::Io, LOG_ERROR,
                       "Can't open file %s for writing. Uncompressed datas will still remain in %s",
                       name.c_str(), copyPath.c_str());
            return false;
    }
}
