#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "threads/parallel.h"

using namespace bigformat;

namespace {

// Reads the directory front to back in large blocks, remembering where in
// the file it is.
class SequentialReader {
public:
    SequentialReader(BinaryFile& file, int64_t start) : in(file), position(start) {}

    // Copies n bytes; false at the end of the file or on an error.
    bool Get(uint8_t* out, size_t n) {
        while (n > 0) {
            if (next == end && !Refill()) return false;
            size_t take = std::min(n, static_cast<size_t>(end - next));
            std::copy(next, next + take, out);
            next += take;
            out += take;
            n -= take;
            position += static_cast<int64_t>(take);
        }
        return true;
    }

    // Sets `out` to the bytes before the next NUL and takes the NUL too:
    // true when one comes within the next `most` + 1 bytes; false after that
    // many without one, at the end of the file or on an error.
    bool GetString(std::string& out, size_t most) {
        out.clear();
        for (;;) {
            if (next == end && !Refill()) return false;
            const size_t look = std::min(static_cast<size_t>(end - next), most + 1 - out.size());
            const auto* nul = static_cast<const uint8_t*>(std::memchr(next, 0, look));
            const size_t take = nul != nullptr ? static_cast<size_t>(nul - next) : look;
            out.append(reinterpret_cast<const char*>(next), take);
            const size_t used = take + (nul != nullptr ? 1 : 0);
            next += used;
            position += static_cast<int64_t>(used);
            if (nul != nullptr) return true;
            if (out.size() > most) return false;
        }
    }

    int64_t Position() const { return position; }
    bool Failed() const { return failed; }

private:
    bool Refill() {
        // From where this reader is: reads elsewhere may have moved the stream.
        if (!in.Seek(position)) {
            failed = true;
            return false;
        }
        size_t got = in.ReadSome(block.get(), kBlockSize);
        failed = in.ReadFailed();
        next = block.get();
        end = next + got;
        return got > 0;
    }

    static constexpr size_t kBlockSize = 64 * 1024;
    BinaryFile& in;
    std::unique_ptr<uint8_t[]> block{new uint8_t[kBlockSize]};
    uint8_t* next = nullptr;
    uint8_t* end = nullptr;
    int64_t position;
    bool failed = false;
};

}  // namespace

Result CBigFile::Open(const std::string& name, Access access) {
    const Attempt attempt(*this);
    Close();
    if (name.empty()) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR, "Nullpointer error or no name specified");
        return attempt(false);
    }
    const auto storeAccess = access == Access::Edit         ? ArchiveStore::Access::Edit
                             : access == Access::EditOrRead ? ArchiveStore::Access::EditOrRead
                                                            : ArchiveStore::Access::Read;
    walking = access == Access::Walk;
    switch (store->Open(name, storeAccess, lockWait)) {
        case ArchiveStore::Opened::Failed:
            LogFailure(&log, Failure::Io, LOG_ERROR, "Can't open %s for reading", name.c_str());
            [[fallthrough]];
        case ArchiveStore::Opened::Refused:  // the store has said why
            Close();
            return attempt(false);
        default:
            break;
    }
    int64_t length = store->Length();
    if (length < static_cast<int64_t>(kHeaderSize)) {
        LogFailure(&log, Failure::Damaged, LOG_ERROR, "%s is an invalid BIG file", name.c_str());
        Close();
        return attempt(false);
    }
    // The format's offsets are signed 32-bit numbers: a larger file cannot
    // be described by its own header.
    if (length > kMaxFileLength) {
        LogFailure(&log, Failure::TooLarge, LOG_ERROR,
                   "%s is 2 GB or larger and can't be a BIG file", name.c_str());
        Close();
        return attempt(false);
    }
    uint8_t probe[2];
    if (!store->Read(0, probe, sizeof probe)) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", name.c_str());
        Close();
        return attempt(false);
    }
    if (Is10FB(probe, sizeof probe)) {
        const bool unpacked = packed.Open(std::move(plain), name, lockWait, length);
        plain = ArchiveStore(&log, env);
        if (!unpacked) {
            Close();
            return attempt(false);
        }
        store = &packed.Copy();
        path = packed.CopyPath();
    } else {
        path = name;
    }
    if (!LoadDirectory(store->File(), length)) {
        packed.Abandon();
        Close();
        return attempt(false);
    }
    store->File().DropReadBuffer();
    Become(store->IsEditing() ? State::Editing : State::Reading);
    if (access == Access::EditOrRead && state == State::Reading) {
        store->StopBlockingWriters();
        packed.File().StopBlockingWriters();
    }
    if (packed.IsOpen() ? packed.File().IsInUseElsewhere() : store->IsInUseElsewhere()) {
        LogMessage(&log, LOG_WARNING, "%s is in use by another program and was opened read-only",
                   path.c_str());
    }
    fileSize = static_cast<int32_t>(length);
    return attempt(true);
}

bool CBigFile::ReadHeader(BinaryFile& in, int64_t length, int32_t& count) {
    uint8_t bytes[kHeaderSize];
    if (!in.Seek(0) || !in.Read(bytes, sizeof bytes)) {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    }
    Header header = DecodeHeader(bytes, length);
    if (!IsValidHeader(header, length)) {
        LogFailure(&log, Failure::Damaged, LOG_ERROR, "%s has a invalid header", path.c_str());
        return false;
    }
    count = header.entryCount;
    return true;
}

bool CBigFile::LoadDirectory(BinaryFile& in, int64_t length) {
    int32_t count = 0;
    if (!ReadHeader(in, length, count)) return false;
    if (walking) return ReadRecords(in, count, length, [](BigEntry&&) { return true; });
    // Every record takes at least 9 bytes, which bounds a count that a
    // damaged header inflates.
    // Reserved once, so loading never holds a vector and its doubled copy;
    // where the system can't promise that much, the records are read all
    // the same and the vector grows as it must.
    std::vector<BigEntry> entries;
    int64_t plausible = (length - static_cast<int64_t>(kHeaderSize)) / 9;
    try {
        entries.reserve(static_cast<size_t>(std::clamp<int64_t>(count, 0, plausible)));
    } catch (const std::bad_alloc&) {
    }
    if (!ReadRecords(in, count, length,
                     [&](BigEntry&& entry) {
                         entries.push_back(std::move(entry));
                         return true;
                     }) ||
        !ProbeCompression(in, entries))
        return false;
    directory.Load(std::move(entries));
    return true;
}

bool CBigFile::ReadRecords(BinaryFile& in, int32_t count, int64_t length,
                           const std::function<bool(BigEntry&&)>& take) {
    SequentialReader reader(in, kHeaderSize);
    auto readError = [&] {
        LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    };
    std::string name;
    for (int32_t i = 0; i < count; ++i) {
        BigEntry entry;
        entry.recordPos = static_cast<int32_t>(reader.Position());
        uint8_t fixed[kRecordFixedSize] = {};  // a record cut short leaves no stale bytes
        bool complete = reader.Get(fixed, sizeof fixed);
        if (!complete && reader.Failed()) return readError();
        entry.offset = static_cast<int32_t>(ReadBE32(fixed));
        entry.size = static_cast<int32_t>(ReadBE32(fixed + 4));
        if (!complete || !IsValidExtent(entry.offset, entry.size, length)) {
            LogFailure(&log, Failure::Damaged, LOG_ERROR,
                       "Entry %d has a invalid offset/length description in %s", i, path.c_str());
            return false;
        }
        // The end of the file inside a name counts as a name without end.
        if (!reader.GetString(name, kMaxNameLength)) {
            if (reader.Failed()) return readError();
            LogFailure(&log, Failure::Damaged, LOG_ERROR,
                       "Entry %d has a too long filename - can't process file %s", i, path.c_str());
            return false;
        }
        entry.name = name;
        if (!take(std::move(entry))) return false;
    }
    return true;
}

Result CBigFile::WalkEntries(const std::function<void(const BigEntry&)>& visit) {
    const Attempt attempt(*this);
    if (!IsOpen()) return attempt(false);
    if (!walking) {
        for (const BigEntry& entry : directory.Entries()) visit(entry);
        return attempt(true);
    }
    BinaryFile& in = store->File();
    int32_t count = 0;
    if (!ReadHeader(in, fileSize, count)) return attempt(false);
    // A chunk of records at a time, probed together as a load probes them.
    constexpr size_t kChunk = 4096;
    std::vector<BigEntry> chunk;
    auto pass = [&] {
        if (!ProbeCompression(in, chunk)) return false;
        for (const BigEntry& entry : chunk) visit(entry);
        chunk.clear();
        return true;
    };
    return attempt(ReadRecords(in, count, fileSize,
                               [&](BigEntry&& entry) {
                                   chunk.push_back(std::move(entry));
                                   return chunk.size() < kChunk || pass();
                               }) &&
                   pass());
}

bool CBigFile::ProbeCompression(BinaryFile& in, std::vector<BigEntry>& entries) {
    // Visit the entries in file order so the reads run forward; only those
    // long enough to hold a stream, by 32-bit index, as a directory of
    // millions of records would otherwise need an index as large again.
    std::vector<uint32_t> order;
    order.reserve(static_cast<size_t>(std::count_if(
        entries.begin(), entries.end(), [](const BigEntry& e) { return e.size >= kProbeSize; })));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].unpackedSize = 0;
        if (entries[i].size >= kProbeSize) order.push_back(static_cast<uint32_t>(i));
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return entries[a].offset < entries[b].offset; });
    // Entries that lie close together share one read: small ones, as games
    // hold by the thousand, cost a read per block instead of one each.
    constexpr int64_t kBlock = 64 * 1024;
    std::vector<std::pair<size_t, size_t>> blocks;  // [first, last) of `order`
    for (size_t first = 0; first < order.size();) {
        const int64_t from = entries[order[first]].offset;
        size_t last = first + 1;
        while (last < order.size() && entries[order[last]].offset + kProbeSize - from <= kBlock)
            ++last;
        blocks.emplace_back(first, last);
        first = last;
    }
    // The blocks read on the engine's threads, a slice each, as the reads
    // only copy what the system holds of the file more often than they wait.
    const size_t slices = std::min<size_t>(blocks.size(), size_t{8} * threads);
    std::atomic<bool> failed = false;
    ParallelFor(slices, threads, [&](size_t slice) {
        std::vector<uint8_t> block;
        for (size_t b = blocks.size() * slice / slices; b < blocks.size() * (slice + 1) / slices;
             ++b) {
            const auto [first, last] = blocks[b];
            const int64_t from = entries[order[first]].offset;
            const int64_t to = int64_t{entries[order[last - 1]].offset} + kProbeSize;
            block.resize(static_cast<size_t>(to - from));
            if (failed || !in.ReadAt(from, block.data(), block.size())) {
                failed = true;
                return;
            }
            for (size_t j = first; j < last; ++j) {
                BigEntry& entry = entries[order[j]];
                entry.unpackedSize = Get10FBSize(block.data() + (entry.offset - from), kProbeSize);
            }
        }
    });
    if (!failed) return true;
    LogFailure(&log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
    return false;
}

Result CBigFile::Close() {
    const Attempt attempt(*this);
    // A failed header update closes the archive itself (state Failed) and
    // must not be started again by that close.
    if (state == State::Changed && store->IsOpen()) {
        UpdateHeader();
        if (state == State::Closed) return attempt.Logged();
    }
    const State ending = state;
    Become(State::Closing);
    if (packed.IsOpen()) {
        using Ending = PackedArchive::Ending;
        packed.Close(ending == State::Failed    ? Ending::Failed
                     : ending == State::Changed ? Ending::Changed
                     : ending == State::Editing ? Ending::Unchanged
                                                : Ending::Read,
                     compression, threads);
    } else if (plain.IsOpen() &&
               (ending == State::Editing || ending == State::Changed || ending == State::Failed)) {
        // After a failed header update the edit in flight is dropped, and so
        // is whatever could not be committed: the file keeps its last
        // committed state.
        if (ending == State::Failed) plain.Discard();
        plain.Commit();
    }
    plain.Close();
    store = &plain;
    directory.Clear();
    walking = false;
    directoryScratch = std::vector<uint8_t>();
    importScratch = std::vector<uint8_t>();
    path.clear();
    fileSize = 0;
    Become(State::Closed);
    return attempt.Logged();
}

void CBigFile::Become(State to) {
    [[maybe_unused]] const bool legal = [&] {
        switch (to) {
            case State::Closed:
                return state == State::Closing;
            case State::Reading:
                return state == State::Closed;
            case State::Editing:
                return state == State::Closed || state == State::Reading;
            case State::Changed:
                return state == State::Editing;
            case State::Failed:
                return state == State::Reading || state == State::Editing ||
                       state == State::Changed;
            case State::Closing:
                return true;
        }
        return false;
    }();
    assert(legal);
    state = to;
}

Result CBigFile::Commit() {
    const Attempt attempt(*this);
    return attempt(!store->IsOpen() || !Writable() || store->Commit());
}

void CBigFile::CommitStep() {
    // A step's journal and memory stay within stepBytes; a kill loses at
    // most the step in flight.
    if (store->PendingBytes() >= stepBytes) store->Commit();
}
