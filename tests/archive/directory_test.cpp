/*
 * Drives a Directory and a plain vector model through the same seeded random changes and compares
 * them after every step: entry fields, Find against a linear search with ASCII case folding, Place
 * against a reference rule, and the lowest and up-to-limit data beginnings. A byte vector models
 * the file's directory region. Write and Rebuild lay records into it the way a directory rewrite
 * does. Check then requires the FirstChangedRecord and FirstIntactRecord marks to claim only
 * records whose bytes there still match.
 */
#include "archive/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "archive/big_format.h"

// The directory against a plain vector of entries searched linearly, through
// random sequences of every change it offers: lookups and placements after
// each step give the answers of the plain searches, and the record marks
// claim only records that a model of the file's directory bytes holds.

namespace {

using Entries = std::vector<BigEntry>;

// Summed in 64 bits, so an offset and size near INT32_MAX do not wrap.
int64_t End(const BigEntry& e) {
    return int64_t{e.offset} + e.size;
}

// Only A to Z are folded; every other byte, including those above 127, must match exactly.
bool SameFolded(const std::string& a, const std::string& b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// An exact match anywhere wins; otherwise the first case-folded match does. Entries flagged in
// `gone` are skipped. For entries A.TXT and a.txt, the name a.txt gives 1 and the name A.txt gives
// 0.
int PlainFind(const Entries& entries, const std::string& name, const std::vector<bool>* gone) {
    int folded = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (gone != nullptr && (*gone)[i]) continue;
        if (entries[i].name == name) return static_cast<int>(i);
        if (folded == -1 && SameFolded(entries[i].name, name)) folded = static_cast<int>(i);
    }
    return folded;
}

// In place when the entry's data begin last (the first of those) and no other
// data cover their first byte; else the first gap behind an entry, in
// directory order and never behind the last one, that reaches the next data
// (the entry's own count as free) and begins on no other data; else the end.
int64_t PlainPlace(const Entries& entries, size_t index, int64_t size, int64_t fileSize) {
    // With fromThere, an entry beginning exactly at `at` counts as covering it. Without it, only
    // an entry beginning before `at` counts, so data that start at a gap end that gap rather than
    // cover it.
    auto othersCover = [&](int64_t at, bool fromThere) {
        for (size_t j = 0; j < entries.size(); ++j) {
            const bool before = fromThere ? entries[j].offset <= at : entries[j].offset < at;
            if (j != index && before && End(entries[j]) > at) return true;
        }
        return false;
    };
    // The strict comparison keeps the first of several entries that share the greatest offset.
    size_t last = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].offset > entries[last].offset) last = i;
    if (last == index && !othersCover(entries[index].offset, true)) return entries[index].offset;
    // Example: A{16,4}, B{40,5}, C{50,2}, placing A with size 5. C is last, so A is not placed
    // where it stands. B's gap at 45 reaches C at 50 and is returned. With size 6 the answer is
    // the file size.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        if (i == index) continue;
        const int64_t gap = End(entries[i]);
        int64_t next = -1;
        for (size_t j = 0; j < entries.size(); ++j) {
            if (j != index && entries[j].offset >= gap && (next < 0 || entries[j].offset < next))
                next = entries[j].offset;
        }
        // A gap with no data behind it is never taken here; the file end covers that case.
        if (next >= 0 && next - gap >= size && !othersCover(gap, false)) return gap;
    }
    return fileSize;
}

// Holds the Directory, the model it must agree with, the modeled file bytes, the last erased entry
// and the copy-intact-records setting across the steps of one seed.
class DirectoryRun {
public:
    explicit DirectoryRun(unsigned seed) : rng(seed) {}

    void Step(int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const size_t n = model.size();
        // True when no record has changed since the last write. Only then are the marks after a
        // single rename or erase predictable.
        const bool whole = dir.FirstChangedRecord() == n;
        const size_t i = n == 0 ? 0 : Below(n);
        // An empty directory only takes appends.
        switch (Below(n == 0 ? 2 : 14)) {
            case 0:
            case 1: {
                const std::string name = Name();
                ASSERT_EQ(dir.Append(name), n);
                model.push_back({});
                model.back().name = name;
                break;
            }
            case 2:
                dir.PopBack();
                model.pop_back();
                break;
            case 3: {
                const std::string name = Name();
                dir.Rename(i, name);
                model[i].name = name;
                // A rename changes only record i; the records behind it still stand.
                if (whole && copy) Expect(i, i + 1);
                break;
            }
            case 4:
            case 5: {
                // Mostly where the directory places them; now and then anywhere.
                const int64_t size = Below(4) == 0 ? 0 : Below(40);
                const int64_t offset =
                    Below(6) == 0 ? 16 + Below(FileSize()) : dir.Place(i, size, FileSize());
                // Done only while every record stands, so the record is re-encoded over bytes that
                // match the model and still stands afterwards.
                if (whole && Below(2) == 0) {
                    // The record is rewritten in place, as a replacement does.
                    bigformat::EncodeRecordAt(file.data() + model[i].recordPos,
                                              static_cast<int32_t>(offset),
                                              static_cast<int32_t>(size), model[i].name);
                    dir.SetExtentAsRecorded(i, offset, size);
                } else {
                    dir.SetExtent(i, offset, size);
                }
                model[i].offset = static_cast<int32_t>(offset);
                model[i].size = static_cast<int32_t>(size);
                break;
            }
            case 6: {
                // Kept so that a later Insert can put the same entry back, its record position
                // included.
                erased = dir.Erase(i);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                // The records behind the erased one keep their bytes, but their indexes shift down
                // onto i.
                if (whole && copy) Expect(i, i);
                break;
            }
            case 7: {
                const size_t at = Below(n + 1);
                BigEntry entry = erased;
                // Before any erase the saved entry is default and nameless, so a name is drawn.
                if (entry.name.empty()) entry.name = Name();
                dir.Insert(at, entry);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), entry);
                break;
            }
            case 8: {
                std::vector<bool> gone(n);
                for (size_t k = 0; k < n; ++k) gone[k] = Below(4) == 0;
                // Entries flagged true are the ones dropped; the model compacts the others in
                // order.
                dir.KeepOnly(gone);
                size_t kept = 0;
                for (size_t k = 0; k < n; ++k)
                    if (!gone[k]) model[kept++] = model[k];
                model.resize(kept);
                break;
            }
            case 9: {
                // A failed change taken back.
                const BigEntry before = model[i];
                // Rename or extent changes along with the unpacked size, and Restore must bring
                // back every field, since Check compares them all.
                if (Below(2) == 0)
                    dir.Rename(i, Name());
                else
                    dir.SetExtent(i, Below(FileSize()), Below(30));
                dir.SetUnpackedSize(i, static_cast<int32_t>(Below(99)));
                dir.Restore(i, before);
                break;
            }
            case 10:
                Rebuild();
                break;
            case 11:
            case 12:
                Write();
                // After a write every record stands, so both marks sit at the end.
                Expect(model.size(), model.size());
                break;
            default:
                // Dropping the indexes must not change any later answer.
                if (Below(4) == 0) dir.ForgetIndexes();
                if (Below(8) == 0) copy = !copy;
                dir.SetCopyIntactRecords(copy);
                break;
        }
        Check();
    }

private:
    // Callers never pass zero; the empty cases are handled before each call.
    size_t Below(size_t n) { return static_cast<size_t>(rng() % n); }

    // Names that differ in ASCII case only, equal names, and bytes beyond
    // ASCII that are not folded.
    std::string Name() {
        static const char* const kNames[] = {"a.txt",        "A.TXT", "a.Txt", "art\\sky.tga",
                                             "ART\\SKY.TGA", "b",     "B",     "\xC4.ini",
                                             "\xE4.ini",     "c.ini"};
        std::string name = kNames[Below(std::size(kNames))];
        // One name in three gets a number from 0 to 19.
        if (Below(3) == 0) name += std::to_string(Below(20));
        return name;
    }

    // Never below 16, the header, even with no entries; records are not counted.
    int64_t FileSize() const {
        int64_t size = 16;
        for (const BigEntry& e : model) size = std::max(size, End(e));
        return size;
    }

    // The records from the first changed one written one after another
    // behind those that stand, as a directory rewrite writes them.
    void Write() {
        // Example: first changed 2, and record 1 at 26 named b takes RecordSize(1) = 10 bytes, so
        // writing starts at 36.
        const size_t first = dir.FirstChangedRecord();
        int64_t at =
            first == 0
                ? 16
                : model[first - 1].recordPos +
                      static_cast<int64_t>(bigformat::RecordSize(model[first - 1].name.size()));
        const int64_t start = at;
        for (size_t i = first; i < model.size(); ++i) {
            WriteRecord(i, at);
            at += static_cast<int64_t>(bigformat::RecordSize(model[i].name.size()));
        }
        // The directory learns where the rewritten records begin.
        dir.MarkWritten(start);
    }

    // A rebuild: the entries in another order, every record written anew.
    void Rebuild() {
        Entries list = model;
        std::shuffle(list.begin(), list.end(), rng);
        model = list;
        int64_t at = 16;
        for (size_t i = 0; i < model.size(); ++i) {
            WriteRecord(i, at);
            at += static_cast<int64_t>(bigformat::RecordSize(model[i].name.size()));
        }
        // Load takes the shuffled list with its new record positions as its whole new state.
        dir.Load(model);
    }

    void WriteRecord(size_t i, int64_t at) {
        BigEntry& e = model[i];
        e.recordPos = static_cast<int32_t>(at);
        const size_t length = bigformat::RecordSize(e.name.size());
        // The model file grows only as far as the record needs; bytes no record covers keep the
        // filler.
        if (file.size() < static_cast<size_t>(at) + length)
            file.resize(static_cast<size_t>(at) + length, 0xEE);
        bigformat::EncodeRecordAt(file.data() + at, e.offset, e.size, e.name);
    }

    bool Stands(size_t i) const {
        const BigEntry& e = model[i];
        std::vector<uint8_t> record(bigformat::RecordSize(e.name.size()));
        bigformat::EncodeRecordAt(record.data(), e.offset, e.size, e.name);
        // A position inside the 16-byte header never stands, nor does a record running past the
        // modeled file.
        return e.recordPos >= 16 && file.size() >= e.recordPos + record.size() &&
               std::equal(record.begin(), record.end(), file.begin() + e.recordPos);
    }

    // The marks that copying intact records, rather than encoding them, relies on.
    void Expect(size_t firstChanged, size_t firstIntact) {
        EXPECT_EQ(dir.FirstChangedRecord(), firstChanged);
        // The intact mark never lies beyond the entry count.
        EXPECT_EQ(dir.FirstIntactRecord(), std::min(firstIntact, model.size()));
    }

    void Check() {
        ASSERT_EQ(dir.Size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
            const BigEntry &a = dir.At(i), &b = model[i];
            ASSERT_TRUE(a.name == b.name && a.offset == b.offset && a.size == b.size &&
                        a.recordPos == b.recordPos && a.unpackedSize == b.unpackedSize)
                << "entry " << i;
        }
        // The marks claim only records that stand, those to copy one after another.
        const size_t first = dir.FirstChangedRecord(), intact = dir.FirstIntactRecord();
        // Records before the first changed one must match their bytes. From the intact mark on,
        // they must also lie back to back, since they are copied as one run.
        for (size_t i = 0; i < first; ++i) ASSERT_TRUE(Stands(i)) << "changed " << i;
        for (size_t i = intact; i < model.size(); ++i) {
            ASSERT_TRUE(Stands(i)) << "intact " << i;
            if (i + 1 < model.size()) {
                ASSERT_EQ(model[i + 1].recordPos,
                          model[i].recordPos + bigformat::RecordSize(model[i].name.size()));
            }
        }
        // Lookups: names of the directory in other case, and others.
        std::vector<bool> gone(model.size());
        for (size_t k = 0; k < gone.size(); ++k) gone[k] = Below(5) == 0;
        for (int ask = 0; ask < 4; ++ask) {
            std::string name = Name();
            if (!model.empty() && Below(2) == 0) name = model[Below(model.size())].name;
            // Reversed names are mostly ones no entry has.
            if (Below(3) == 0) std::reverse(name.begin(), name.end());
            const std::vector<bool>* skip = Below(3) == 0 ? &gone : nullptr;
            ASSERT_EQ(dir.Find(name, skip), PlainFind(model, name, skip)) << name;
        }
        if (model.empty()) return;
        for (int ask = 0; ask < 3; ++ask) {
            const size_t index = Below(model.size());
            const int64_t size = Below(30);
            ASSERT_EQ(dir.Place(index, size, FileSize()),
                      PlainPlace(model, index, size, FileSize()))
                << "index " << index << ", size " << size;
        }
        int64_t lowest = INT64_MAX;
        std::vector<std::pair<int64_t, size_t>> upTo, plainUpTo;
        // Anywhere from 0 up to and including the file size.
        const int64_t limit = Below(FileSize() + 1);
        for (size_t i = 0; i < model.size(); ++i) {
            if (!gone[i]) lowest = std::min<int64_t>(lowest, model[i].offset);
            if (model[i].offset <= limit) plainUpTo.push_back({model[i].offset, i});
        }
        // vector<bool> yields a proxy, hence the explicit conversion.
        const auto skip = [&](size_t i) { return static_cast<bool>(gone[i]); };
        // With every entry skipped there is no beginning, and INT64_MAX stands for that on both
        // sides.
        EXPECT_EQ(dir.LowestBeginExcept(skip).value_or(INT64_MAX), lowest);
        dir.BeginningUpTo(limit, upTo);
        // The order of BeginningUpTo's results is not compared, so both lists are sorted.
        std::sort(upTo.begin(), upTo.end());
        std::sort(plainUpTo.begin(), plainUpTo.end());
        EXPECT_EQ(upTo, plainUpTo);
    }

    std::mt19937 rng;
    Directory dir;
    Entries model;
    BigEntry erased;
    bool copy = true;
    // Starts as a 16-byte header area of filler bytes.
    std::vector<uint8_t> file = std::vector<uint8_t>(16, 0xEE);
};

TEST(Directory, AnswersAsPlainSearchesOverTheSameEntriesWhateverTheChanges) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        DirectoryRun run(seed);
        for (int step = 0; step < 150; ++step) {
            run.Step(step);
            // A fatal assertion inside Step only leaves Step, so the loop stops here.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
