#include <algorithm>
#include <new>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/file_import.h"
#include "codec/codec10fb.h"
#include "paths/name_text.h"

using namespace bigformat;

namespace {

int32_t UnpackedSizeOf(const std::vector<uint8_t>& data) {
    // Entries shorter than the probe count as plain, as when they are read.
    if (data.size() < static_cast<size_t>(kProbeSize)) return 0;
    return Get10FBSize(data.data(), data.size());
}

}  // namespace

bool ReadsBackAsStream(const std::vector<uint8_t>& stream) {
    return UnpackedSizeOf(stream) != 0;
}

// The import itself runs as an operation in steps (file_import.cpp).
Result CBigFile::ImportFile(const std::string& name, const std::string& diskPath, bool compress,
                            int at) {
    return FileImport(*this, diskPath, compress).Apply(name, at);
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
