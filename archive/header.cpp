#include <algorithm>
#include <new>
#include <queue>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/intervals.h"

// Rewriting the header and the whole directory. The directory may grow into
// the data: entries whose data begin at or before the end of the padded
// directory are moved to the end of the file first, one at a time, lowest
// offset first. The writes are ordered so that an interruption never leaves
// a directory pointing at data that are not there: moved data are copied to
// their new places before the directory that points there is written, and
// their old places are cleared only after it.

using namespace bigformat;

int64_t CBigFile::RecordEnd(size_t index) const {
    const BigEntry& entry = directory.At(index);
    return int64_t{entry.recordPos} + static_cast<int64_t>(RecordSize(entry.name.size()));
}

int32_t CBigFile::GetHeaderSize() const {
    int64_t size = kHeaderSize + kDirectoryEndSize;
    if (store->IsOpen()) {
        // The records that stand where they are end where the last of them
        // ends; only those behind them are counted one by one.
        const size_t first = directory.FirstChangedRecord();
        if (first > 0) size = RecordEnd(first - 1) + kDirectoryEndSize;
        for (size_t i = first; i < directory.Size(); ++i)
            size += static_cast<int64_t>(RecordSize(directory.At(i).name.size()));
    }
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

int64_t CBigFile::DeadBytes() const {
    if (!store->IsOpen()) return 0;
    std::vector<Interval> covered = {{0, AlignUp(GetHeaderSize())}};
    covered.reserve(directory.Size() + 1);
    for (const BigEntry& e : directory.Entries())
        if (e.size > 0) covered.push_back({e.offset, int64_t{e.offset} + e.size});
    int64_t used = 0;
    for (const Interval& span : Merged(std::move(covered)))
        used += std::min<int64_t>(span.end, fileSize) - std::min<int64_t>(span.begin, fileSize);
    return std::max<int64_t>(0, fileSize - used);
}

Result CBigFile::UpdateHeader() {
    const Attempt attempt(*this);
    return attempt(UpdateHeader(nullptr));
}

bool CBigFile::HeaderFailed() {
    LogFailure(&log, Failure::Io, LOG_CRITICAL, "Fatal error while updating the fileheader of %s",
               path.c_str());
    Become(State::Failed);
    Close();
    return false;
}

bool CBigFile::UpdateHeader(const PendingData* pending) {
    if (!store->IsOpen() || !Writable()) return false;
    const int64_t length = store->Length();
    if (length < 0) return HeaderFailed();

    const std::vector<BigEntry>& entries = directory.Entries();
    if (entries.empty()) {
        uint8_t header[kHeaderSize];
        EncodeHeader(header, static_cast<int32_t>(length), 0, kHeaderSize);
        uint8_t old[kHeaderSize];
        if (!ReadAt(0, old, sizeof old)) return HeaderFailed();
        if (!WriteAt(0, header, sizeof header)) {
            WriteAt(0, old, sizeof old);
            return HeaderFailed();
        }
        fileSize = static_cast<int32_t>(length);
        directory.MarkWritten(kHeaderSize);
        MarkChanged();
        return true;
    }

    // Plan where every entry ends up.
    const int64_t headerSize = GetHeaderSize();
    const int64_t padded = AlignUp(headerSize);
    // Only entries whose data lie at or before the directory's new end are
    // planned anew; the others keep their offsets.
    Plan plan;
    int64_t end = length;
    if (pending != nullptr) {
        end = std::max(end, int64_t{entries[pending->index].offset} +
                                static_cast<int64_t>(pending->bytes->size()));
    }
    std::vector<Interval> vacated;
    std::vector<size_t> moved;
    using Slot = std::pair<int64_t, size_t>;  // lowest offset first, then directory order
    std::vector<Slot> low;
    directory.BeginningUpTo(padded, low);
    std::priority_queue<Slot, std::vector<Slot>, std::greater<Slot>> lowest(low.begin(), low.end());
    while (!lowest.empty()) {
        const auto [offset, i] = lowest.top();
        lowest.pop();
        const int64_t size = entries[i].size;
        if (size == 0 && end <= padded) {
            // Moving to the end would never get past the directory.
            plan[i] = padded;
            continue;
        }
        vacated.push_back({offset, offset + size});
        moved.push_back(i);
        plan[i] = end;
        end += size;
        if (end - size <= padded) lowest.push({end - size, i});
    }
    const int64_t finalLength = std::max(end, padded);
    if (!FitsFormat(finalLength)) return false;

    // Copy the moved data (and a new entry's data) to their final places, in
    // directory order.
    if (pending != nullptr) moved.push_back(pending->index);
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    for (const size_t i : moved) {
        const bool isPending = pending != nullptr && pending->index == i;
        std::vector<uint8_t> buffer;
        const std::vector<uint8_t>* data = isPending ? pending->bytes : &buffer;
        if (!isPending) {
            try {
                buffer.resize(static_cast<size_t>(entries[i].size));
            } catch (const std::bad_alloc&) {
                return HeaderFailed();
            }
            if (!ReadAt(entries[i].offset, buffer.data(), buffer.size())) return HeaderFailed();
        }
        const auto planned = plan.find(i);
        const int64_t to = planned == plan.end() ? entries[i].offset : planned->second;
        if (!WriteAt(to, data->data(), data->size())) return HeaderFailed();
    }

    if (!WriteNewHeader(plan, finalLength)) return false;

    // Clear what the moved data left behind, except where the directory now
    // lies or other data still are.
    if (vacated.empty()) {
        MarkChanged();
        return true;
    }
    // Only data that reach into the cleared window matter, so only those are
    // put in order: a large directory need not be sorted for a few moves.
    int64_t windowEnd = padded;
    for (const Interval& place : vacated) windowEnd = std::max(windowEnd, place.end);
    std::vector<Interval> live;
    auto consider = [&](const BigEntry& entry) {
        const int64_t begin = entry.offset, last = begin + entry.size;
        if (entry.size > 0 && last > padded && begin < windowEnd) live.push_back({begin, last});
    };
    std::vector<Slot> near;
    directory.BeginningUpTo(windowEnd - 1, near);
    for (const Slot& slot : near) consider(entries[slot.second]);
    live = Merged(std::move(live));
    std::vector<Interval> clear;
    for (const Interval& place : vacated) AddUncovered(place, padded, live, clear);
    static const uint8_t kZeros[4096] = {};
    for (const Interval& span : clear) {
        for (int64_t at = span.begin; at < span.end;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(span.end - at, sizeof kZeros));
            if (!WriteAt(at, kZeros, n)) return HeaderFailed();
            at += static_cast<int64_t>(n);
        }
    }
    MarkChanged();
    return true;
}

// Writes the header and, from the first record whose name, size or place
// changed, the directory, trailer and padding for the planned offsets; on
// success makes them the directory in memory. Records before that one keep
// their places and get a new offset where their data moved, so appending one
// entry to a large directory writes one record, not the whole directory. A failed write closes the
// archive, which drops the uncommitted edit.
bool CBigFile::WriteNewHeader(const Plan& plan, int64_t length) {
    const std::vector<BigEntry>& entries = directory.Entries();
    const size_t n = entries.size();
    auto offsetOf = [&](size_t i) -> int64_t {
        const auto planned = plan.find(i);
        return planned == plan.end() ? entries[i].offset : planned->second;
    };
    const size_t first = directory.FirstChangedRecord();
    const int64_t headerSize = GetHeaderSize();
    const int64_t padded = AlignUp(headerSize);
    const int64_t start = first == 0 ? static_cast<int64_t>(kHeaderSize) : RecordEnd(first - 1);
    // The buffer stays with the object: a batch of edits rewrites directory
    // tails again and again, and a fresh buffer would cost a zero fill each
    // time.
    std::vector<uint8_t>& bytes = directoryScratch;
    try {
        bytes.resize(static_cast<size_t>(padded - start));
    } catch (const std::bad_alloc&) {
        return HeaderFailed();
    }
    // Records up to the intact ones are encoded; those are copied as they
    // stand, shifted, with the offsets that the plan changes.
    const size_t copyFrom = std::clamp(directory.FirstIntactRecord(), first, n);
    size_t at = 0;
    for (size_t i = first; i < copyFrom; ++i) {
        at += EncodeRecordAt(bytes.data() + at, static_cast<int32_t>(offsetOf(i)), entries[i].size,
                             entries[i].name);
    }
    if (copyFrom < n) {
        const int64_t from = entries[copyFrom].recordPos;
        const int64_t to = RecordEnd(n - 1);
        if (to - from > static_cast<int64_t>(bytes.size() - at) ||
            !ReadAt(from, bytes.data() + at, static_cast<size_t>(to - from)))
            return HeaderFailed();
        for (const auto& [i, offset] : plan) {
            if (i >= copyFrom)
                WriteBE32(bytes.data() + at + (entries[i].recordPos - from),
                          static_cast<uint32_t>(offset));
        }
        at += static_cast<size_t>(to - from);
    }
    // The directory must end before the first data.
    int64_t lowest = INT64_MAX;
    for (const auto& [i, offset] : plan) lowest = std::min(lowest, offset);
    const auto others = directory.LowestBeginExcept([&](size_t i) { return plan.count(i) != 0; });
    if (others) lowest = std::min(lowest, *others);
    if (start + static_cast<int64_t>(at) + static_cast<int64_t>(kDirectoryEndSize) > headerSize ||
        padded > lowest) {
        return HeaderFailed();
    }
    // The closing zeros and the padding.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), uint8_t{0});
    uint8_t header[kHeaderSize];
    EncodeHeader(header, static_cast<int32_t>(length), static_cast<int32_t>(n),
                 static_cast<int32_t>(headerSize));
    if (!WriteAt(0, header, sizeof header) || !WriteAt(start, bytes.data(), bytes.size()))
        return HeaderFailed();
    // Records before `first` keep their places; of those that moved data,
    // only the offset field changes.
    for (const auto& [i, offset] : plan) {
        if (i >= first || offset == entries[i].offset) continue;
        uint8_t field[4];
        WriteBE32(field, static_cast<uint32_t>(offset));
        if (!WriteAt(entries[i].recordPos, field, sizeof field)) return HeaderFailed();
    }
    // The records from `first` on stand one after another from `start`.
    directory.MarkWritten(start);
    for (const auto& [i, offset] : plan) {
        if (offset != entries[i].offset) directory.SetExtentAsRecorded(i, offset, entries[i].size);
    }
    fileSize = static_cast<int32_t>(std::max(length, store->Length()));
    return true;
}
