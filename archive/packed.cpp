#include <filesystem>
#include <new>
#include <vector>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "paths/file_names.h"

// A packed archive is one 10FB stream that unpacks to a BIG archive. It is
// never edited itself: opening unpacks it into a working copy, every edit
// goes to the copy, and closing either drops the copy or packs it back.

bool CBigFile::OpenPacked(const std::string& name, int64_t& length) {
    // Beside the packed file itself, where its journal can name the copy by
    // its name alone.
    std::string work = fileio::KindOf(name) == fileio::Kind::Link ? packedStore.RealPath() : name;
    // Without a free name beside the archive the copy goes to the temporary
    // folder: the archive's own name must never be emptied for it.
    const bool besideIsFree = MakeWorkingCopyName(work);

    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(length));
        if (!packedStore.Read(0, data.data(), data.size())) {
            LogMessage(&log, LOG_ERROR, "Can't read %s", name.c_str());
            return false;
        }
    } catch (const std::bad_alloc&) {
        LogMessage(&log, LOG_ERROR, "Not enough memory to unpack %s", name.c_str());
        return false;
    }

    // The packed file's journal names the copy before it exists, so a killed
    // program's copy is found and cleared at the next open.
    const bool editing = packedStore.IsEditing();
    path = work;
    if (besideIsFree && editing && !packedStore.WriteIntent(PackedIntent())) return false;
    // The copy holds what the packed file holds: it gets no more access.
    const int permissions = fileio::PermissionsOf(name);
    BinaryFile copy;
    if (!besideIsFree || !copy.Create(work, permissions)) {
        if (!MakeTempFileName(work, "big") || !copy.OpenOwn(work, "r+b") ||
            !copy.SetPermissions(permissions & 0600)) {
            LogMessage(&log, LOG_ERROR, "Could not create temporary file %s", work.c_str());
            if (editing) packedStore.RemoveIntent();
            return false;
        }
        path = work;
        if (editing && !packedStore.WriteIntent(PackedIntent())) {
            copy.Close();
            fileio::Remove(work);
            return false;
        }
    }
    auto drop = [&] {
        copy.Close();
        fileio::Remove(work);
        if (editing) packedStore.RemoveIntent();
        return false;
    };
    if (!Decompress10FB(data) || data.size() < bigformat::kHeaderSize) {
        LogMessage(&log, LOG_ERROR, "Error while decompressing %s", work.c_str());
        return drop();
    }
    if (!copy.Write(data.data(), data.size()) || !copy.Close()) {
        LogMessage(&log, LOG_ERROR, "Can't write %s", work.c_str());
        return drop();
    }
    const auto opened =
        store.Open(work, editing ? ArchiveStore::Access::Edit : ArchiveStore::Access::Read,
                   lockWait, ArchiveStore::Role::WorkingCopy);
    if (opened == ArchiveStore::Opened::Failed || opened == ArchiveStore::Opened::Refused) {
        LogMessage(&log, LOG_ERROR, "Can't open %s for reading", work.c_str());
        return drop();
    }
    // Before the copy first holds changes that a command reported done, the
    // journal says so: they are then never dropped without a word. The commit
    // of the closing itself belongs to packing back, which finishes or is
    // undone as a whole.
    if (editing)
        store.SetBeforeFirstCommit([this] {
            if (closing) return true;
            copyHoldsChanges = true;
            return packedStore.WriteIntent(PackedIntent());
        });
    LogMessage(&log, LOG_INFO, "%s is packed and will be unpacked to %s", name.c_str(),
               work.c_str());
    packedPath = name;
    length = static_cast<int64_t>(data.size());
    return true;
}

Journal CBigFile::PackedIntent() const {
    Journal intent;
    intent.kind = Journal::Kind::Packed;
    intent.workingCopy = path;
    intent.dirty = copyHoldsChanges;
    return intent;
}

void CBigFile::ClosePacked() {
    // After a failed header update the copy may be damaged: the packed file
    // keeps what it had, and the copy stays for whatever can be saved.
    if (headerFailed) {
        LogMessage(&log, LOG_ERROR, "Changes to %s stay unpacked in %s", packedPath.c_str(),
                   path.c_str());
        // Its journal entry goes: the line above has named the copy.
        if (packedStore.IsEditing()) packedStore.RemoveIntent();
        return;
    }
    // A changed copy goes once the packed file holds all of it (PackBack
    // removes it with the journal).
    if (modified) {
        if (!PackBack() && packedStore.IsEditing()) packedStore.RemoveIntent();
        return;
    }
    const std::string copy = path;
    store.Close();
    if (!fileio::Remove(copy)) {
        LogMessage(&log, LOG_ERROR, "Can't delete working file %s", copy.c_str());
    }
    if (packedStore.IsEditing()) packedStore.RemoveIntent();
}

bool CBigFile::PackBack() {
    const int64_t size = store.Length();
    if (size >= k10FBPackLimit) {
        LogMessage(&log, LOG_ERROR,
                   "Can't compress files which are greater than 15 MB. Leaving uncompresseddata "
                   "in file %s",
                   path.c_str());
        return false;
    }
    // A packed file we may not write stays as it is, although a rename could
    // replace it.
    if (!packedStore.IsEditing()) {
        LogMessage(&log, LOG_ERROR,
                   "Can't open file %s for writing. Uncompressed datas will still remain in %s",
                   packedPath.c_str(), path.c_str());
        return false;
    }

    std::vector<uint8_t> data;
    bool packed = false;
    try {
        data.resize(static_cast<size_t>(size));
        packed = size > 0 && store.Read(0, data.data(), data.size());
        if (packed) {
            LogMessage(&log, LOG_INFO, "Compressing...");
            packed = Compress10FB(data, compression);
        }
    } catch (const std::bad_alloc&) {
        packed = false;
    }
    if (!packed) {
        LogMessage(&log, LOG_ERROR,
                   "Error while compressing file. Uncompressed file will remain in %s",
                   path.c_str());
        return false;
    }

    // The stream goes to a new file beside the packed one, which it replaces
    // in one rename once it is complete; until then the old packed file is
    // untouched. The journal holds the stream's checksum, so the next open
    // can tell whether the rename happened.
    Journal intent = PackedIntent();
    intent.newFileChecksum = journal::Crc32(data.data(), data.size());
    std::string staging;
    const std::string copy = path;
    const auto replaced = packedStore.ReplaceWith(
        [&](BinaryFile& out) { return out.Write(data.data(), data.size()); }, intent, staging,
        [&] {
            store.Close();
            fileio::Remove(copy);
        });
    switch (replaced) {
        case ArchiveStore::Replaced::Done:
            LogMessage(&log, LOG_INFO, "Compressed file %s to %s", path.c_str(),
                       packedPath.c_str());
            return true;
        case ArchiveStore::Replaced::CantWrite:
            LogMessage(&log, LOG_ERROR,
                       "Can't write %s. Uncompressed datas will still remain in %s",
                       packedPath.c_str(), path.c_str());
            return false;
        default:
            LogMessage(&log, LOG_ERROR,
                       "Can't open file %s for writing. Uncompressed datas will still remain in %s",
                       packedPath.c_str(), path.c_str());
            return false;
    }
}
