/*
 * Each change to the entry vector also repairs what depends on it. Changes that keep indices
 * stable (Append, PopBack, Rename, SetExtent, Restore) patch the name and placement indexes in
 * place. Changes that shift indices (Erase, Insert, KeepOnly when it removes anything, Load,
 * Clear) drop both indexes through ForgetIndexes. Find and Place count questions in the mutable
 * counters, so a dropped index is rebuilt only once it is asked for often enough, and until then
 * they scan the entries. encodedPrefix is raised only by Load and MarkWritten, and every other
 * change can only lower it.
 */
#include "archive/directory.h"

#include "archive/big_format.h"

namespace {

// A few lookups are quicker plainly than laying the name index.
constexpr int kNameQuestionsForIndex = 8;

}  // namespace

int Directory::Find(const std::string& name, const std::vector<bool>* gone) const {
    // A null `gone` counts every entry; otherwise it needs one flag per entry index that is looked
    // at.
    auto there = [&](size_t i) { return gone == nullptr || !(*gone)[i]; };
    // The entry of exactly that name comes first, so that entries whose
    // names differ only in case are each reachable by name.
    if (!byName.IsValid() && ++nameQuestions == kNameQuestionsForIndex)
        byName.Build(entries.size(), NameAt());
    int folded = -1;
    // With the index only its candidates are looked at; without it every entry is scanned.
    if (byName.IsValid()) {
        int exact = -1;
        // In directory order: the first of each kind wins.
        byName.Candidates(name, NameAt(), [&](uint32_t i) {
            if (!there(i)) return true;
            if (folded == -1) folded = static_cast<int>(i);
            if (entries[i].name == name) exact = static_cast<int>(i);
            // Returning false stops the walk at the first exact match. Until then the walk goes
            // on, so `folded` keeps the first case-blind candidate even when the exact one lies
            // behind it.
            return exact == -1;
        });
        return exact != -1 ? exact : folded;
    }
    // Example: "Data.ini" at 0 and "data.ini" at 1, asked for "data.ini": i = 0 sets folded to 0,
    // and i = 1 matches exactly and is returned. Asked for "DATA.INI", neither matches exactly, so
    // 0 is returned.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!there(i)) continue;
        if (entries[i].name == name) return static_cast<int>(i);
        if (folded == -1 && bigformat::EqualsIgnoringAsciiCase(entries[i].name, name))
            folded = static_cast<int>(i);
    }
    return folded;
}

int64_t Directory::Place(size_t index, int64_t size, int64_t fileSize) const {
    // A single question after a change the index can't follow is answered
    // plainly: laying the index anew would cost more.
    if (!placement.IsValid() && ++placementQuestions == 2) placement.Build(entries);
    // Whenever the index gives no answer, the plain choice over all entries decides.
    if (const std::optional<int64_t> place = placement.Place(index, size, fileSize)) return *place;
    return ChoosePlacePlainly(entries, index, size, fileSize);
}

void Directory::BeginningUpTo(int64_t limit, std::vector<std::pair<int64_t, size_t>>& out) const {
    // A true return means the index answered; otherwise every entry is scanned.
    if (placement.BeginningUpTo(limit, out)) return;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].offset <= limit) out.push_back({entries[i].offset, i});
}

void Directory::Load(std::vector<BigEntry> list) {
    entries = std::move(list);
    // Every loaded record matches its entry, so the whole list counts as encoded and nothing needs
    // copying.
    encodedPrefix = entries.size();
    intactFrom = kNoneIntact;
    // Indices into the old list would now be wrong.
    ForgetIndexes();
}

void Directory::Clear() {
    // Assigning an empty vector rather than calling clear() gives the buffer back, since clear()
    // keeps the capacity.
    entries = std::vector<BigEntry>();
    encodedPrefix = 0;
    intactFrom = kNoneIntact;
    ForgetIndexes();
}

size_t Directory::Append(std::string name) {
    BigEntry entry;
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
    // encodedPrefix is at most the old size, so the new index already falls outside the encoded
    // prefix and its record will be written.
    const size_t i = entries.size() - 1;
    // The entry holds no data yet, so it gets an empty extent; both indexes are patched instead of
    // rebuilt.
    placement.Append({0, 0});
    byName.Add(static_cast<uint32_t>(i), NameAt());
    // The new entry has no record to copy.
    intactFrom = kNoneIntact;
    return i;
}

void Directory::PopBack() {
    // The name must leave the index while entries[i] still holds it, because NameAt reads the live
    // entry.
    byName.Remove(static_cast<uint32_t>(entries.size() - 1), NameAt());
    entries.pop_back();
    placement.PopBack();
    encodedPrefix = std::min(encodedPrefix, entries.size());
    if (intactFrom >= entries.size()) intactFrom = kNoneIntact;
}

BigEntry Directory::Erase(size_t i) {
    // RecordChanged runs before the erase because its tests compare against the size that still
    // includes entry i.
    RecordChanged(i);
    BigEntry removed = std::move(entries[i]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    // Entries behind i move down one place, and so does the intact range. Example, with copying
    // on: 10 encoded entries and Erase(3). RecordChanged sets intactFrom to 4 and encodedPrefix to
    // 3, and the decrement leaves intactFrom at 3, which covers the old entries 4 to 9.
    if (intactFrom != kNoneIntact) --intactFrom;
    ForgetIndexes();
    return removed;
}

void Directory::Insert(size_t i, BigEntry entry) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
    // The inserted entry and every entry behind it shift, so no record from i on counts as
    // encoded.
    encodedPrefix = std::min(encodedPrefix, i);
    intactFrom = kNoneIntact;
    ForgetIndexes();
}

void Directory::KeepOnly(const std::vector<bool>& gone) {
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (gone[i]) {
            // Every record from the first removed index on moves, so that index bounds the encoded
            // prefix.
            encodedPrefix = std::min(encodedPrefix, i);
            continue;
        }
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    // When nothing was removed, the marks and indexes stay as they were.
    if (kept == entries.size()) return;
    entries.resize(kept);
    intactFrom = kNoneIntact;
    ForgetIndexes();
}

void Directory::Rename(size_t i, std::string name) {
    RecordChanged(i);
    // Removed before the name changes, as NameAt reads the current name; positions don't shift, so
    // the index is patched rather than dropped.
    byName.Remove(static_cast<uint32_t>(i), NameAt());
    entries[i].name = std::move(name);
    byName.Add(static_cast<uint32_t>(i), NameAt());
}

void Directory::SetExtent(size_t i, int64_t offset, int64_t size) {
    RecordChanged(i);
    SetExtentAsRecorded(i, offset, size);
}

void Directory::SetExtentAsRecorded(size_t i, int64_t offset, int64_t size) {
    // Leaves encodedPrefix and intactFrom untouched; only the entry and the placement index
    // change.
    entries[i].offset = static_cast<int32_t>(offset);
    entries[i].size = static_cast<int32_t>(size);
    placement.Move(i, {offset, offset + size});
}

void Directory::Restore(size_t i, BigEntry entry) {
    BigEntry& now = entries[i];
    // Any difference in a field the record holds means the record may no longer match;
    // unpackedSize is copied without this test.
    if (now.offset != entry.offset || now.size != entry.size || now.name != entry.name ||
        now.recordPos != entry.recordPos) {
        // A failed change gives no reason to trust the records behind it.
        encodedPrefix = std::min(encodedPrefix, i);
        intactFrom = kNoneIntact;
    }
    if (now.name != entry.name) {
        byName.Remove(static_cast<uint32_t>(i), NameAt());
        now.name = std::move(entry.name);
        byName.Add(static_cast<uint32_t>(i), NameAt());
    }
    // The marks are already settled above, so the extent is set without RecordChanged.
    SetExtentAsRecorded(i, entry.offset, entry.size);
    now.unpackedSize = entry.unpackedSize;
    now.recordPos = entry.recordPos;
}

void Directory::MarkWritten(int64_t start) {
    int64_t at = start;
    // Records are laid end to end: each position is the previous one plus RecordSize of that
    // entry's name length.
    for (size_t i = FirstChangedRecord(); i < entries.size(); ++i) {
        entries[i].recordPos = static_cast<int32_t>(at);
        at += static_cast<int64_t>(bigformat::RecordSize(entries[i].name.size()));
    }
    encodedPrefix = entries.size();
    intactFrom = kNoneIntact;
}

void Directory::ForgetIndexes() const {
    placement.Invalidate();
    // Resetting the counters makes the next rebuilds wait for a second Place question and an
    // eighth Find question again.
    placementQuestions = 0;
    byName.Clear();
    nameQuestions = 0;
}

// An existing intact range is pushed past i if it began at or before i. If there is none, copying
// is on and every record is encoded, the range starts just after i. Otherwise nothing can be
// copied. Example: intactFrom 4 becomes 7 when entry 6 changes, and stays 4 when entry 2 changes.
void Directory::RecordChanged(size_t i) {
    // The records behind it stay where they stand, one after another, when
    // every record stood as its entry says.
    if (intactFrom < entries.size())
        intactFrom = std::max(intactFrom, i + 1);
    else if (copyIntact && encodedPrefix >= entries.size())
        intactFrom = i + 1;
    else
        intactFrom = kNoneIntact;
    // Lowered only after the tests above, which must see encodedPrefix before entry i counts as
    // changed.
    encodedPrefix = std::min(encodedPrefix, i);
}
