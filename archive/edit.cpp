/*
 * Carries out deletes, renames and entry conversions on the open archive, each inside an Attempt
 * whose result every path returns. Delete and rename first change the in-memory directory, then
 * rewrite the header through UpdateHeader. On success CommitStep follows. On failure the directory
 * change is undone with Insert or Restore, but only while the store is still open. Compress and
 * decompress hand the whole job to an EntryConversion. The quiet helpers at the end read or look
 * up entries without logging, so a conversion can read ahead and leave any failure to be reported
 * when it is applied.
 */
#include <unordered_set>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/entry_conversion.h"
#include "codec/codec10fb.h"
#include "paths/name_text.h"

// Delete and rename change the directory and rewrite it; compress and
// decompress convert one entry's data and store them like an import does.
// None of them touches a read-only archive, not even in memory.

Result CBigFile::DeleteEntry(const std::string& name) {
    const Attempt attempt(*this);
    const int index = IndexForOperation(name, "delete");
    return index == -1 ? attempt(false) : DeleteEntryAt(index);
}

Result CBigFile::DeleteEntryAt(int index) {
    const Attempt attempt(*this);
    if (!CheckIndex(index) || RefuseReadOnly()) return attempt(false);
    // The removed entry is kept so that a failed header rewrite can put it back at the same index.
    const BigEntry removed = directory.Erase(static_cast<size_t>(index));
    if (UpdateHeader()) {
        CommitStep();
        return attempt(true);
    }
    // Insert lowers the encoded prefix to index, so the records from there on are counted as
    // changed even after the undo.
    if (store->IsOpen()) directory.Insert(static_cast<size_t>(index), removed);
    return attempt(false);
}

Result CBigFile::RenameEntry(int index, const std::string& newName) {
    const Attempt attempt(*this);
    if (!CheckIndex(index) || RefuseReadOnly()) return attempt(false);
    // `entry` refers into the directory and is only read before the rename changes it.
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    if (newName.empty()) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR, "Invalid name specified for renaming %s",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    if (newName.size() > bigformat::kMaxNameLength) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR,
                   "%s is longer than 258 characters and can't be a name in a BIG file",
                   NameToUtf8(newName).c_str());
        return attempt(false);
    }
    // Also refuses the entry's own name in other letter case.
    if (GetEntry(newName) != -1) {
        LogFailure(&log, Failure::Exists, LOG_ERROR,
                   "Can't rename %s to %s - file is already in bigfile",
                   NameToUtf8(entry.name).c_str(), NameToUtf8(newName).c_str());
        return attempt(false);
    }
    // A copy rather than the reference, because Rename changes the entry in place and Restore
    // needs its old name and extent.
    const BigEntry before = entry;
    directory.Rename(static_cast<size_t>(index), newName);
    if (UpdateHeader()) {
        CommitStep();
        return attempt(true);
    }
    // Restore sees the name differ, so it lowers the marks and the records are written anew later.
    if (store->IsOpen()) directory.Restore(static_cast<size_t>(index), before);
    return attempt(false);
}

Result CBigFile::RenameEntries(const std::vector<int>& indices,
                               const std::vector<std::string>& newNames) {
    const Attempt attempt(*this);
    if (RefuseReadOnly() || indices.size() != newNames.size()) return attempt(false);
    // One flag per entry for those this batch renames, so that their current names don't block the
    // batch.
    std::vector<bool> inBatch(directory.Size(), false);
    for (const int index : indices) {
        if (!CheckIndex(index)) return attempt(false);
        inBatch[static_cast<size_t>(index)] = true;
    }
    // The names that stay, and then the new ones as they are taken, as the
    // engine finds names: without regard to case.
    std::unordered_set<std::string> staying;
    // Names leaving in the batch are left out of `staying`, so swapping two names within one batch
    // passes.
    for (size_t i = 0; i < directory.Size(); ++i) {
        if (!inBatch[i]) staying.insert(bigformat::Folded(directory.At(i).name));
    }
    // Every name is checked before any is changed, and checking goes on after a failure so each
    // bad name gets its own line; the batch renames all or none.
    bool valid = true;
    for (size_t k = 0; k < indices.size(); ++k) {
        const std::string old = NameToUtf8(directory.At(static_cast<size_t>(indices[k])).name);
        const std::string& name = newNames[k];
        if (name.empty()) {
            LogFailure(&log, Failure::RefusedName, LOG_ERROR,
                       "Invalid name specified for renaming %s", old.c_str());
            valid = false;
        } else if (name.size() > bigformat::kMaxNameLength) {
            LogFailure(&log, Failure::RefusedName, LOG_ERROR,
                       "%s is longer than 258 characters and can't be a name in a BIG file",
                       NameToUtf8(name).c_str());
            valid = false;
        } else if (!staying.insert(bigformat::Folded(name)).second) {
            LogFailure(&log, Failure::Exists, LOG_ERROR,
                       "Can't rename %s to %s - file is already in bigfile", old.c_str(),
                       NameToUtf8(name).c_str());
            valid = false;
        }
    }
    if (!valid) return attempt(false);
    std::vector<BigEntry> before;
    before.reserve(indices.size());
    for (size_t k = 0; k < indices.size(); ++k) {
        before.push_back(directory.At(static_cast<size_t>(indices[k])));
        directory.Rename(static_cast<size_t>(indices[k]), newNames[k]);
    }
    if (UpdateHeader()) {
        CommitStep();
        return attempt(true);
    }
    if (store->IsOpen()) {
        // Undone in reverse, so when an index repeats, the state saved before its first rename is
        // the last one restored.
        for (size_t k = indices.size(); k-- > 0;) {
            directory.Restore(static_cast<size_t>(indices[k]), before[k]);
        }
    }
    return attempt(false);
}

// Compress and decompress run as operations in steps (entry_conversion.cpp).
Result CBigFile::CompressEntry(const std::string& name) {
    return EntryConversion(*this, EntryConversion::Way::Compress, name).Apply();
}

Result CBigFile::CompressEntryAt(int index) {
    return EntryConversion(*this, EntryConversion::Way::Compress, index).Apply();
}

Result CBigFile::DecompressEntry(const std::string& name) {
    return EntryConversion(*this, EntryConversion::Way::Decompress, name).Apply();
}

Result CBigFile::DecompressEntryAt(int index) {
    return EntryConversion(*this, EntryConversion::Way::Decompress, index).Apply();
}

bool CBigFile::ReadQuietly(int index, std::vector<uint8_t>& data) {
    // Emptied first, so every failure leaves `data` empty; nothing here writes to the log.
    data = std::vector<uint8_t>();
    if (index < 0 || static_cast<size_t>(index) >= directory.Size()) return false;
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    try {
        // A negative recorded size reads as zero bytes, and a size too large for memory returns
        // false instead of throwing.
        data.resize(static_cast<size_t>(std::max(entry.size, 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (ReadAt(entry.offset, data.data(), data.size())) return true;
    data = std::vector<uint8_t>();
    return false;
}

bool CBigFile::ReadSpanQuietly(int64_t offset, uint8_t* bytes, size_t n) {
    // False for a negative offset or a closed store, before any read is tried.
    return offset >= 0 && store->IsOpen() && ReadAt(offset, bytes, n);
}

int CBigFile::FindQuietly(const std::string& name) const {
    // Empty names and a closed store find nothing, without a line to the log.
    return name.empty() || !store->IsOpen() ? -1 : directory.Find(name);
}
