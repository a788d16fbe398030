#include <algorithm>
#include <iterator>
#include <map>
#include <new>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/intervals.h"
#include "paths/name_text.h"

// A batch of deletions leaves the bytes that deleting one entry after another
// leaves, but writes the directory once. Each single deletion writes the
// header and the directory from the first changed record to the padded end;
// as the directory shrinks, its end moves back and leaves behind it what the
// write before had put there. So the batch writes the last directory from
// the first record that changed, and behind its end, on each byte that some
// deletion wrote, what the last of them wrote there. Going backwards through
// the deletions, each byte is taken from the first one that covers it; the
// entries come back one by one into a tree of record lengths, which gives the
// record at any byte of each directory in logarithmic time.

using namespace bigformat;

namespace {

// The lengths of the directory's records by position (a Fenwick tree), some
// of them left out.
class RecordSums {
public:
    explicit RecordSums(const std::vector<BigEntry>& entries) : tree(entries.size() + 1, 0) {
        for (size_t i = 0; i < entries.size(); ++i) {
            tree[i + 1] += Length(entries[i]);
            total += Length(entries[i]);
            const size_t parent = (i + 1) + ((i + 1) & (~i));
            if (parent < tree.size()) tree[parent] += tree[i + 1];
        }
        while (high * 2 < tree.size()) high *= 2;
    }
    static int64_t Length(const BigEntry& entry) {
        return static_cast<int64_t>(RecordSize(entry.name.size()));
    }
    void Add(size_t index, int64_t delta) {
        total += delta;
        for (size_t at = index + 1; at < tree.size(); at += at & (~at + 1)) tree[at] += delta;
    }
    int64_t Total() const { return total; }
    // The length of the records before `index`.
    int64_t Before(size_t index) const {
        int64_t sum = 0;
        for (size_t at = index; at > 0; at -= at & (~at + 1)) sum += tree[at];
        return sum;
    }
    // The entry whose record holds byte `at` of the records (at < Total()).
    size_t At(int64_t at) const {
        size_t pos = 0;
        for (size_t step = high; step > 0; step /= 2) {
            if (pos + step < tree.size() && tree[pos + step] <= at) {
                pos += step;
                at -= tree[pos];
            }
        }
        return pos;
    }

private:
    std::vector<int64_t> tree;
    int64_t total = 0;
    size_t high = 1;
};

}  // namespace

CBigFile::BatchResult CBigFile::DeleteEntries(const std::vector<std::string>& names,
                                              const Progress& before) {
    BatchResult result;
    // Otherwise the single deletions run one after another, with their
    // lines, their failures and their moves.
    const bool batched = DeletionsMoveNothing();
    std::vector<bool> gone(batched ? directory.Size() : 0, false);
    std::vector<size_t> order;
    for (size_t i = 0; i < names.size(); ++i) {
        if (before && !before(i, names.size(), names[i])) break;
        ++result.attempted;
        if (!batched) {
            result.succeeded += DeleteEntry(names[i]) ? 1 : 0;
            continue;
        }
        const int index = IndexForOperation(names[i], "delete", &gone);
        if (index == -1) continue;
        gone[static_cast<size_t>(index)] = true;
        order.push_back(static_cast<size_t>(index));
    }
    if (!order.empty() && DeleteWithoutMoves(order))
        result.succeeded = static_cast<int>(order.size());
    return result;
}

CBigFile::BatchResult CBigFile::DeleteEntriesAt(const std::vector<int>& indices,
                                                const Progress& before) {
    BatchResult result;
    const bool batched = DeletionsMoveNothing();
    const int count = EntryCount();
    // The entries gone so far, by their index before the batch, with their
    // names for a second mention.
    std::map<int, std::string> gone;
    std::vector<size_t> order;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (before && !before(i, indices.size(), std::string())) break;
        ++result.attempted;
        const int index = indices[i];
        if (!store->IsOpen()) {
            CheckIndex(index);
            continue;
        }
        if (index < 0 || index >= count) {
            // Against the directory the indices come from.
            ReportIllegalIndex(index, count);
            continue;
        }
        if (const auto found = gone.find(index); found != gone.end()) {
            LogFailure(&log, Failure::NotFound, LOG_ERROR, "Can't delete file, %s is not in %s",
                       NameToUtf8(found->second).c_str(), path.c_str());
            continue;
        }
        if (batched) {
            order.push_back(static_cast<size_t>(index));
            gone.emplace(index, directory.At(static_cast<size_t>(index)).name);
            continue;
        }
        // Where the entry stands once those before it are gone; each single
        // deletion costs the whole directory anyway.
        const int now =
            index - static_cast<int>(std::distance(gone.begin(), gone.lower_bound(index)));
        std::string name = directory.At(static_cast<size_t>(now)).name;
        if (!DeleteEntryAt(now)) continue;
        ++result.succeeded;
        gone.emplace(index, std::move(name));
    }
    if (!order.empty() && DeleteWithoutMoves(order))
        result.succeeded = static_cast<int>(order.size());
    return result;
}

bool CBigFile::DeletionsMoveNothing() const {
    // Every deletion ends the directory sooner, by a record of at least
    // RecordSize(0) bytes: data, even empty entries, that begin behind the
    // end the first one leaves stay where they are. Data that begin just
    // behind the padded directory, as written, are behind it unless the
    // padding swallows the shorter record.
    if (!store->IsOpen() || !Writable() || directory.Empty()) return false;
    const int64_t headerSize = GetHeaderSize();
    if (store->Length() < AlignUp(headerSize)) return false;
    const auto lowest = directory.LowestBegin();
    return !lowest || *lowest > AlignUp(headerSize - static_cast<int64_t>(RecordSize(0)));
}

bool CBigFile::DeleteWithoutMoves(const std::vector<size_t>& order) {
    const std::vector<BigEntry>& entries = directory.Entries();
    const size_t n = entries.size();
    const size_t k = order.size();
    const int64_t length = store->Length();
    RecordSums sums(entries);

    // What each deletion writes: [start, end) of the directory it leaves.
    std::vector<Interval> writes(k);
    size_t firstChanged = directory.FirstChangedRecord();
    int64_t headerSize = kHeaderSize;
    for (size_t j = 0; j < k; ++j) {
        const size_t index = order[j];
        const size_t from = j == 0 ? std::min(firstChanged, index) : index;
        const int64_t start = static_cast<int64_t>(kHeaderSize) + sums.Before(from);
        sums.Add(index, -RecordSums::Length(entries[index]));
        firstChanged = std::min(firstChanged, index);
        const bool emptied = j + 1 == n;
        headerSize = emptied ? static_cast<int64_t>(kHeaderSize)
                             : static_cast<int64_t>(kHeaderSize + kDirectoryEndSize) + sums.Total();
        // An emptied directory gets a header alone.
        writes[j] = emptied ? Interval{start, start} : Interval{start, AlignUp(headerSize)};
    }
    const bool emptied = k == n;
    const int64_t lastEnd = emptied ? static_cast<int64_t>(kHeaderSize) : writes.back().end;
    const int64_t lastStart = static_cast<int64_t>(kHeaderSize) + sums.Before(firstChanged);

    std::vector<bool> gone(n, false);
    for (const size_t index : order) gone[index] = true;
    std::vector<uint8_t>& bytes = directoryScratch;
    std::vector<Interval> fresh;
    try {
        // The last directory from its first changed record.
        bytes.assign(static_cast<size_t>(lastEnd - lastStart), 0);
        size_t at = 0;
        for (size_t i = firstChanged; i < n && !emptied; ++i) {
            if (gone[i]) continue;
            at += EncodeRecordAt(bytes.data() + at, entries[i].offset, entries[i].size,
                                 entries[i].name);
        }
        uint8_t header[kHeaderSize];
        EncodeHeader(header, static_cast<int32_t>(length), static_cast<int32_t>(n - k),
                     static_cast<int32_t>(headerSize));
        if (!WriteAt(0, header, sizeof header) ||
            (!bytes.empty() && !WriteAt(lastStart, bytes.data(), bytes.size())))
            return HeaderFailed();

        // Behind the last directory: each byte from the last deletion that
        // wrote it, found backwards.
        IntervalSet written;
        written.Add({0, lastEnd}, fresh);
        std::vector<uint8_t> record;
        for (size_t j = k; j-- > 0;) {
            fresh.clear();
            written.Add(writes[j], fresh);
            const int64_t recordsEnd = static_cast<int64_t>(kHeaderSize) + sums.Total();
            for (const Interval& span : fresh) {
                bytes.assign(static_cast<size_t>(span.end - span.begin), 0);
                for (int64_t p = span.begin; p < std::min(span.end, recordsEnd);) {
                    const size_t i = sums.At(p - static_cast<int64_t>(kHeaderSize));
                    const int64_t pos = static_cast<int64_t>(kHeaderSize) + sums.Before(i);
                    record.resize(RecordSize(entries[i].name.size()));
                    EncodeRecordAt(record.data(), entries[i].offset, entries[i].size,
                                   entries[i].name);
                    const int64_t upTo =
                        std::min(span.end, pos + static_cast<int64_t>(record.size()));
                    std::copy(record.begin() + (p - pos), record.begin() + (upTo - pos),
                              bytes.begin() + (p - span.begin));
                    p = upTo;
                }
                if (!WriteAt(span.begin, bytes.data(), bytes.size())) return HeaderFailed();
            }
            sums.Add(order[j], RecordSums::Length(entries[order[j]]));
        }
    } catch (const std::bad_alloc&) {
        return HeaderFailed();
    }

    directory.KeepOnly(gone);
    directory.MarkWritten(lastStart);
    fileSize = static_cast<int32_t>(std::max(length, store->Length()));
    MarkChanged();
    CommitStep();
    return true;
}
