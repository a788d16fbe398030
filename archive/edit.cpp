#include <unordered_set>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "paths/name_text.h"

// Delete and rename change the directory and rewrite it; compress and
// decompress convert one entry's data and store them like an import does.
// None of them touches a read-only archive, not even in memory.

Result CBigFile::DeleteEntry(const std::string& name) {
    const Attempt attempt(*this);
    const int index = IndexForOperation(name, "delete");
    return attempt(index != -1 && DeleteEntryAt(index));
}

Result CBigFile::DeleteEntryAt(int index) {
    const Attempt attempt(*this);
    if (!CheckIndex(index) || RefuseReadOnly()) return attempt(false);
    const BigEntry removed = directory.Erase(static_cast<size_t>(index));
    if (UpdateHeader()) {
        CommitStep();
        return attempt(true);
    }
    if (store->IsOpen()) directory.Insert(static_cast<size_t>(index), removed);
    return attempt(false);
}

Result CBigFile::RenameEntry(int index, const std::string& newName) {
    const Attempt attempt(*this);
    if (!CheckIndex(index) || RefuseReadOnly()) return attempt(false);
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
    const BigEntry before = entry;
    directory.Rename(static_cast<size_t>(index), newName);
    if (UpdateHeader()) {
        CommitStep();
        return attempt(true);
    }
    if (store->IsOpen()) directory.Restore(static_cast<size_t>(index), before);
    return attempt(false);
}

Result CBigFile::RenameEntries(const std::vector<int>& indices,
                               const std::vector<std::string>& newNames) {
    const Attempt attempt(*this);
    if (RefuseReadOnly() || indices.size() != newNames.size()) return attempt(false);
    std::vector<bool> inBatch(directory.Size(), false);
    for (const int index : indices) {
        if (!CheckIndex(index)) return attempt(false);
        inBatch[static_cast<size_t>(index)] = true;
    }
    // The names that stay, and then the new ones as they are taken, as the
    // engine finds names: without regard to case.
    std::unordered_set<std::string> staying;
    for (size_t i = 0; i < directory.Size(); ++i) {
        if (!inBatch[i]) staying.insert(bigformat::Folded(directory.At(i).name));
    }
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
        for (size_t k = indices.size(); k-- > 0;) {
            directory.Restore(static_cast<size_t>(indices[k]), before[k]);
        }
    }
    return attempt(false);
}

Result CBigFile::CompressEntry(const std::string& name, Prepared* ahead) {
    const Attempt attempt(*this);
    const int index = IndexForOperation(name, "compress");
    return attempt(index != -1 && CompressEntryAt(index, ahead));
}

bool CBigFile::ReadPrepared(int index, Prepared& ahead) {
    ahead = Prepared{};
    if (index < 0 || static_cast<size_t>(index) >= directory.Size()) return false;
    ahead.index = index;
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    try {
        ahead.data.resize(static_cast<size_t>(std::max(entry.size, 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    ahead.read = ReadAt(entry.offset, ahead.data.data(), ahead.data.size());
    if (!ahead.read) ahead.data = {};
    return ahead.read;
}

void CBigFile::Convert(Conversion kind, Compression how, Prepared& ahead) {
    ahead.wasStream = Is10FB(ahead.data.data(), ahead.data.size());
    // One thread per entry: the batch runs entries side by side, and a
    // stream is the same for any number of threads.
    try {
        switch (kind) {
            case Conversion::Keep:
                break;
            case Conversion::Compress:
                ahead.converted = !ahead.wasStream && Compress10FB(ahead.data, how, 1);
                break;
            case Conversion::Decompress:
                ahead.converted = Decompress10FB(ahead.data);
                break;
            case Conversion::Pack:
                // A file too large to pack is stored as it is: nothing to do.
                if (static_cast<int64_t>(ahead.data.size()) >= k10FBPackLimit) {
                    ahead.original.swap(ahead.data);
                    break;
                }
                ahead.original = ahead.data;
                ahead.converted = Compress10FB(ahead.data, how, 1);
                break;
        }
    } catch (const std::bad_alloc&) {
        ahead.read = false;  // its turn reads it again, and says what fails
    }
}

// The entry's stored bytes and whether they were a stream: from `ahead` when
// it holds them, else read now (with the read's lines).
bool CBigFile::TakeEntryData(int index, Prepared* ahead, std::vector<uint8_t>& data,
                             bool& wasStream) {
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    if (ahead != nullptr && ahead->read && ahead->index == index) {
        data.swap(ahead->data);
        wasStream = ahead->wasStream;
        return true;
    }
    if (!ReadEntryData(entry, data)) return false;
    wasStream = Is10FB(data.data(), data.size());
    return true;
}

Result CBigFile::CompressEntryAt(int index, Prepared* ahead) {
    const Attempt attempt(*this);
    if (!CheckIndex(index) || RefuseReadOnly()) return attempt(false);
    if (ahead != nullptr && ahead->index != index) ahead = nullptr;
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    std::vector<uint8_t> data;
    bool wasStream = false;
    if (!TakeEntryData(index, ahead, data, wasStream)) return attempt(false);
    if (wasStream) {
        LogFailure(&log, Failure::Refused, LOG_ERROR, "%s is already compressed",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    const bool compressed = ahead != nullptr && ahead->read
                                ? ahead->converted
                                : Compress10FB(data, compression, threads);
    if (!compressed) {
        LogFailure(&log, Failure::TooLarge, LOG_ERROR, "Error while compressing %s",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    if (!ReadsBackAsStream(data)) {
        LogFailure(&log, Failure::Refused, LOG_ERROR,
                   "%s is too short for a compressed entry and stays uncompressed",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    return attempt(WriteEntryData(index, data));
}

Result CBigFile::DecompressEntry(const std::string& name, Prepared* ahead) {
    const Attempt attempt(*this);
    const int index = IndexForOperation(name, "decompress");
    return attempt(index != -1 && DecompressEntryAt(index, ahead));
}

Result CBigFile::DecompressEntryAt(int index, Prepared* ahead) {
    const Attempt attempt(*this);
    if (!CheckIndex(index) || RefuseReadOnly()) return attempt(false);
    if (ahead != nullptr && ahead->index != index) ahead = nullptr;
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    std::vector<uint8_t> data;
    bool wasStream = false;
    if (!TakeEntryData(index, ahead, data, wasStream)) return attempt(false);
    if (!wasStream) {
        LogFailure(&log, Failure::Refused, LOG_ERROR, "%s is not compressed",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    const bool decompressed =
        ahead != nullptr && ahead->read ? ahead->converted : Decompress10FB(data);
    if (!decompressed) {
        LogFailure(&log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    return attempt(WriteEntryData(index, data));
}
