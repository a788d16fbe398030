#include <algorithm>
#include <new>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "paths/name_text.h"

using namespace bigformat;

namespace {

int32_t UnpackedSizeOf(const std::vector<uint8_t>& data) {
    // Entries shorter than the probe count as plain, as when they are read.
    if (data.size() < static_cast<size_t>(kProbeSize)) return 0;
    return Get10FBSize(data.data(), data.size());
}

constexpr size_t kKeptImportBuffer = size_t{16} << 20;

}  // namespace

bool ReadsBackAsStream(const std::vector<uint8_t>& stream) {
    return UnpackedSizeOf(stream) != 0;
}

Result CBigFile::ImportFile(const std::string& name, const std::string& diskPath, bool compress,
                            int at, Prepared* ahead) {
    const Attempt attempt(*this);
    if (!IsOpen() || RefuseReadOnly() || (at != -1 && !CheckIndex(at))) return attempt(false);
    if (name.empty() || diskPath.empty()) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR, "Nullpointer error or no name specified");
        return attempt(false);
    }
    // Reading stops at 258 characters: a longer name would make the archive
    // unreadable.
    if (name.size() > kMaxNameLength) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR,
                   "%s is longer than 258 characters and can't be a name in a BIG file",
                   NameToUtf8(name).c_str());
        return attempt(false);
    }
    const bool prepared = compress && ahead != nullptr && ahead->read;
    BinaryFile in;
    if (!prepared && !in.Open(diskPath, "rb")) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't open %s for reading", diskPath.c_str());
        return attempt(false);
    }
    in.ReadDirectly();
    const int64_t length = prepared ? static_cast<int64_t>(ahead->original.size()) : in.Size();
    if (length < 0) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", diskPath.c_str());
        return attempt(false);
    }
    if (!FitsFormat(int64_t{fileSize} + length)) return attempt(false);
    // The buffer stays with the object: a folder of many files would
    // otherwise cost an allocation and a release per file.
    std::vector<uint8_t>& data = importScratch;
    // A large file's buffer is not kept for the files after it.
    struct Release {
        std::vector<uint8_t>& buffer;
        ~Release() {
            if (buffer.capacity() > kKeptImportBuffer) buffer = {};
        }
    } release{data};
    if (prepared) {
        data.swap(ahead->original);
    } else {
        try {
            data.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            LogFailure(&log, Failure::TooLarge, LOG_ERROR, "Not enough memory to import %s",
                       diskPath.c_str());
            return attempt(false);
        }
        if (!in.Read(data.data(), data.size())) {
            LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", diskPath.c_str());
            return attempt(false);
        }
        in.Close();
    }

    int index = at != -1 ? at : GetEntry(name);
    const bool added = index == -1;
    if (added) index = static_cast<int>(directory.Append(name));
    // A failed import leaves the directory as it was: no new entry, no
    // changed size.
    auto undo = [&, before = directory.At(static_cast<size_t>(index))] {
        if (!store->IsOpen()) return;
        if (added) {
            directory.PopBack();
        } else {
            directory.Restore(static_cast<size_t>(index), before);
        }
    };

    if (compress) {
        if (length >= k10FBPackLimit) {
            LogMessage(&log, LOG_WARNING, k10FBTooLargeLine, diskPath.c_str());
        } else {
            directory.SetUnpackedSize(static_cast<size_t>(index), static_cast<int32_t>(length));
            LogMessage(&log, LOG_INFO, "Compressing %s", diskPath.c_str());
            std::vector<uint8_t> stream;
            bool compressed = false;
            if (prepared) {
                compressed = ahead->converted;
                stream.swap(ahead->data);
            } else {
                try {
                    stream = data;
                    compressed = Compress10FB(stream, compression, threads);
                } catch (const std::bad_alloc&) {
                    compressed = false;
                }
            }
            if (!compressed) {
                LogFailure(&log, Failure::TooLarge, LOG_ERROR, "Error while compressing %s",
                           diskPath.c_str());
                undo();
                return attempt(false);
            }
            if (ReadsBackAsStream(stream)) {
                data.swap(stream);
            } else {
                LogMessage(&log, LOG_WARNING,
                           "%s is too short for a compressed entry and is stored uncompressed",
                           diskPath.c_str());
            }
        }
    }
    if (!WriteEntryData(index, data)) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Error while importing %s to %s", diskPath.c_str(),
                   NameToUtf8(name).c_str());
        undo();
        return attempt(false);
    }
    return attempt(true);
}

Result CBigFile::WriteEntryData(int index, const std::vector<uint8_t>& data) {
    const Attempt attempt(*this);
    if (!CheckIndex(index) || RefuseReadOnly()) return attempt(false);
    const size_t i = static_cast<size_t>(index);
    const int64_t size = static_cast<int64_t>(data.size());
    const bool isNew = directory.At(i).offset == 0 && directory.At(i).recordPos == 0;
    const int64_t place = directory.Place(i, size, fileSize);
    if (!FitsFormat(place + size)) return attempt(false);

    if (isNew) {
        // The data go to disk with the header update that makes room for
        // their directory record.
        const BigEntry before = directory.At(i);
        directory.SetExtent(i, place, size);
        const PendingData pending{i, &data};
        if (!UpdateHeader(&pending)) {
            if (store->IsOpen()) directory.Restore(i, before);
            return attempt(false);
        }
    } else if (!ReplaceEntryData(i, place, data)) {
        return attempt(false);
    }
    directory.SetUnpackedSize(i, UnpackedSizeOf(data));
    MarkChanged();
    CommitStep();
    return attempt(true);
}

// Replaces the data of an entry that has a directory record: the data, then
// the record's offset and size. What a failed write covered is put back, so
// the archive keeps the old data.
bool CBigFile::ReplaceEntryData(size_t index, int64_t place, const std::vector<uint8_t>& data) {
    const int64_t length = store->Length();
    std::vector<uint8_t> covered;
    try {
        covered.resize(static_cast<size_t>(
            std::clamp<int64_t>(length - place, 0, static_cast<int64_t>(data.size()))));
    } catch (const std::bad_alloc&) {
        LogFailure(&log, Failure::TooLarge, LOG_ERROR, "Not enough memory to write %s",
                   NameToUtf8(directory.At(index).name).c_str());
        return false;
    }
    if (length < 0 || !ReadAt(place, covered.data(), covered.size())) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    }
    const BigEntry& entry = directory.At(index);
    uint8_t record[8];
    WriteBE32(record, static_cast<uint32_t>(place));
    WriteBE32(record + 4, static_cast<uint32_t>(data.size()));
    uint8_t oldRecord[8];
    WriteBE32(oldRecord, static_cast<uint32_t>(entry.offset));
    WriteBE32(oldRecord + 4, static_cast<uint32_t>(entry.size));

    // Data that run past the end make the file longer, which the header's
    // size field follows at once rather than at the next header update.
    const bool grows = place + static_cast<int64_t>(data.size()) > length;
    if (!WriteAt(place, data.data(), data.size()) ||
        !WriteAt(entry.recordPos, record, sizeof record) || (grows && !SyncArchiveSize())) {
        // Undo in reverse order; a second failure leaves no better choice.
        WriteAt(entry.recordPos, oldRecord, sizeof oldRecord) &&
            WriteAt(place, covered.data(), covered.size());
        SyncArchiveSize();
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't write %s", path.c_str());
        return false;
    }
    directory.SetExtentAsRecorded(index, place, static_cast<int64_t>(data.size()));
    fileSize = static_cast<int32_t>(std::max(length, place + static_cast<int64_t>(data.size())));
    return true;
}
