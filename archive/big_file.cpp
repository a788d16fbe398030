/*
 * Holds the checks and small helpers that CBigFile's operations share: whether an archive is open,
 * whether an index or name can be used, raw reads and writes through the current store,
 * whole-entry reads, the read-only refusal, the format's size limit and the header's archive-size
 * field. Each check logs one failure line through LogFailure and answers false or -1, so callers
 * only pass that on. FailureKeeper is attached as a child of the engine's log, and it records each
 * failure's Result and a running count under a mutex. Attempt takes that count when an operation
 * starts, and on failure it returns the Result logged since then, so the returned value matches
 * the last line.
 */
#include "archive/big_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/big_format.h"
#include "paths/name_text.h"

namespace {

// EntryAt returns a reference to this for a bad index; being a static, the reference stays valid
// after the call.
const BigEntry kNoEntry{};

}  // namespace

CBigFile::~CBigFile() {
    // A destructor can't return Close's Result, so its failures show only in the log.
    Close();
}

bool CBigFile::IsOpen() {
    if (store->IsOpen()) return true;
    LogFailure(&log, Failure::NotFound, LOG_ERROR, "Bigfile not open");
    return false;
}

int CBigFile::EntryCount() const {
    // Zero when closed, whatever `directory` still holds, so CheckIndex rejects every index then.
    return store->IsOpen() ? static_cast<int>(directory.Size()) : 0;
}

bool CBigFile::CheckIndex(int index) {
    if (!IsOpen()) {
        LogFailure(&log, Failure::NotFound, LOG_ERROR, "No bigfile is open");
        return false;
    }
    // With 3 entries, indices 0 to 2 pass, while 3 or -1 log "is an illegal index. File has 3
    // entries".
    if (index < 0 || index >= EntryCount()) {
        ReportIllegalIndex(index, EntryCount());
        return false;
    }
    return true;
}

void CBigFile::ReportIllegalIndex(int index, int count) {
    LogFailure(&log, Failure::NotFound, LOG_ERROR, "%i is an illegal index. File has %i entries",
               index, count);
}

const BigEntry& CBigFile::EntryAt(int index) {
    return CheckIndex(index) ? directory.At(static_cast<size_t>(index)) : kNoEntry;
}

int CBigFile::GetEntry(const std::string& name) {
    if (!IsOpen()) return -1;
    if (name.empty()) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR, "Invalid name for GetEntry specified");
        return -1;
    }
    return directory.Find(name);
}

int CBigFile::IndexForOperation(const std::string& name, const char* verb) {
    return IndexForOperation(name, verb, nullptr);
}

int CBigFile::IndexForOperation(const std::string& name, const char* verb,
                                const std::vector<bool>* gone) {
    if (!IsOpen()) return -1;
    if (name.empty()) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR, "Can't %s - invalid name specified",
                   verb);
        return -1;
    }
    // `gone` marks entries a batch has already deleted but not yet dropped from the directory, so
    // a name given twice is reported as not there the second time.
    const int index = directory.Find(name, gone);
    if (index == -1)
        LogFailure(&log, Failure::NotFound, LOG_ERROR, "Can't %s file, %s is not in %s", verb,
                   NameToUtf8(name).c_str(), path.c_str());
    return index;
}

bool CBigFile::ReadAt(int64_t offset, uint8_t* bytes, size_t n) {
    return store->Read(offset, bytes, n);
}

bool CBigFile::WriteAt(int64_t offset, const uint8_t* bytes, size_t n) {
    return store->Write(offset, bytes, n);
}

bool CBigFile::ReadEntryData(const BigEntry& entry, std::vector<uint8_t>& data) {
    try {
        // The whole entry is held in memory; a size too large to allocate becomes a TooLarge
        // failure instead of an exception.
        data.resize(static_cast<size_t>(entry.size));
    } catch (const std::bad_alloc&) {
        LogFailure(&log, Failure::TooLarge, LOG_ERROR, "Not enough memory to read %s",
                   NameToUtf8(entry.name).c_str());
        return false;
    }
    if (!ReadAt(entry.offset, data.data(), data.size())) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    }
    return true;
}

bool CBigFile::RefuseReadOnly() {
    if (Writable()) return false;
    // Read-only because of a journal that is not ours: say how to go on.
    const ArchiveStore* const stores[] = {&packed.File(), store};
    for (const ArchiveStore* s : stores) {
        if (!s->LeftAlone().empty()) {
            s->ReportLeftAlone();
            return true;
        }
    }
    LogFailure(&log, Failure::Refused, LOG_ERROR, "%s is readonly and can't be modified",
               path.c_str());
    return true;
}

bool CBigFile::FitsFormat(int64_t length) {
    // kMaxFileLength is INT32_MAX, so a length of exactly INT32_MAX passes and one byte more is
    // refused.
    if (length <= bigformat::kMaxFileLength) return true;
    LogFailure(&log, Failure::TooLarge, LOG_ERROR,
               "%s would grow to 2 GB or larger, which a BIG file can't hold", path.c_str());
    return false;
}

bool CBigFile::SyncArchiveSize() {
    const int64_t length = store->Length();
    // A negative length is taken as failure, and nothing is written.
    if (length < 0) return false;
    uint8_t field[4];
    // Little-endian, as EncodeHeader writes it and as DecodeHeader reads it first.
    bigformat::WriteLE32(field, static_cast<uint32_t>(length));
    return WriteAt(bigformat::kArchiveSizeOffset, field, sizeof field);
}

Result CBigFile::ReadEntryBytes(int index, std::vector<uint8_t>& data) {
    // Made before CheckIndex runs, so the failure it logs counts toward this operation.
    const Attempt attempt(*this);
    return attempt(CheckIndex(index) &&
                   ReadEntryData(directory.At(static_cast<size_t>(index)), data));
}

Result CBigFile::Attempt::operator()(bool ok) const {
    if (ok) return {};
    // Every failure logs its line; one that did not is still a failure.
    return of.FailureCount() > before ? of.LastFailure() : Result{Failure::Io, {}};
}

void CBigFile::FailureKeeper::Failed(const Result& result) {
    // Failed can be called from any thread, so `last` and `count` change together under the lock.
    const std::lock_guard<std::mutex> hold(lock);
    last = result;
    ++count;
}

Result CBigFile::FailureKeeper::Last() const {
    const std::lock_guard<std::mutex> hold(lock);
    return last;
}

size_t CBigFile::FailureKeeper::Count() const {
    const std::lock_guard<std::mutex> hold(lock);
    return count;
}
