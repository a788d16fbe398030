#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/open_archive.h"

// A batch of deletions must leave the bytes and write the lines that the
// single deletions leave and write one after another. Random archives (case
// twins, exact duplicates, empty entries, directories left unpadded with data
// right behind them, as other tools write them), random edits before the
// batch, and random lists: missing names, names given twice, all of them.

namespace {

using Data = std::vector<uint8_t>;

struct Outcome {
    Data bytes;
    std::vector<std::string> lines;
    CBigFile::BatchResult result;
};

class Case {
public:
    explicit Case(unsigned seed) : rng(seed) {}

    Data Archive() {
        const int n = 1 + Below(Below(4) == 0 ? 300 : 40);
        std::vector<PlacedEntry> placed;
        for (int i = 0; i < n; ++i) placed.push_back({Name(), 0, Contents()});
        size_t directory = 16 + 3;
        for (const PlacedEntry& e : placed) directory += e.name.size() + 9;
        // Data from the padded end, or from the very end of the directory.
        size_t at = Below(3) == 0 ? directory : (directory + 15) / 16 * 16;
        for (PlacedEntry& e : placed) {
            e.offset = static_cast<int32_t>(at);
            at += e.data.size();
        }
        return LayoutArchive(placed, at + static_cast<size_t>(Below(40)), 'x');
    }

    std::vector<std::string> Names(int count) {
        std::vector<std::string> names;
        for (int k = 0; k < count; ++k) names.push_back(Below(20) == 0 ? std::string() : Name());
        return names;
    }
    std::vector<int> Indices(int entries) {
        std::vector<int> indices(static_cast<size_t>(entries));
        for (int i = 0; i < entries; ++i) indices[static_cast<size_t>(i)] = i;
        std::shuffle(indices.begin(), indices.end(), rng);
        indices.resize(static_cast<size_t>(Below(entries + 1)));
        // Some given twice, one out of range.
        for (int k = Below(3); k > 0 && !indices.empty(); --k)
            indices.push_back(
                indices[static_cast<size_t>(Below(static_cast<int>(indices.size())))]);
        if (Below(4) == 0) indices.push_back(entries + Below(3));
        return indices;
    }
    // Imports before the batch, so that it starts from a directory the
    // transaction has already changed.
    int Imports() { return Below(3); }
    int Below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

private:
    std::string Name() {
        static const char* stems[] = {"a.txt",        "A.TXT", "art\\Sky.tga",
                                      "art\\sky.tga", "b",     "a longer name\\of an entry.dat"};
        std::string name = stems[Below(6)];
        if (Below(3) != 0) name += std::to_string(Below(60));
        return name;
    }
    Data Contents() { return Data(static_cast<size_t>(Below(5) == 0 ? 0 : Below(200)), 'd'); }

    std::mt19937 rng;
};

// Runs `edit` on the archive `start` after `imports` new entries, logging a
// line before each item as the document does, and gives what it left.
template <class Edit>
Outcome RunEdit(ArchiveFixture& f, const Data& start, int imports, Edit edit) {
    const std::string file = f.Write("x.big", start);
    const std::string in = f.Write("in", Data(70, 'i'));
    f.recorder.Clear();
    Outcome out;
    if (!f.big.Open(file)) return out;
    for (int k = 0; k < imports; ++k) f.big.ImportFile("new" + std::to_string(k), in, false);
    auto before = [&](size_t item, size_t, const std::string&) {
        LogMessage(&f.big.log, LOG_INFO, "item %i", static_cast<int>(item));
        return true;
    };
    out.result = edit(f.big, before);
    f.big.Close();
    out.bytes = ReadBytes(file);
    out.lines = f.Lines();
    return out;
}

// The names deleted as one batch, or `oneByOne` with a DeleteEntry each.
Outcome DeletedByName(ArchiveFixture& f, const Data& start, int imports,
                      const std::vector<std::string>& names, bool oneByOne = false) {
    return RunEdit(f, start, imports, [&](CBigFile& big, const CBigFile::Progress& before) {
        if (!oneByOne) return big.DeleteEntries(names, before);
        CBigFile::BatchResult r;
        for (size_t i = 0; i < names.size() && before(i, names.size(), names[i]);
             ++i, ++r.attempted)
            r.succeeded += big.DeleteEntry(names[i]) ? 1 : 0;
        return r;
    });
}

void ExpectSame(const Outcome& batch, const Outcome& single) {
    ASSERT_FALSE(batch.bytes.empty());
    EXPECT_TRUE(batch.bytes == single.bytes);
    EXPECT_EQ(batch.lines, single.lines);
    EXPECT_EQ(batch.result.succeeded, single.result.succeeded);
    EXPECT_EQ(batch.result.attempted, single.result.attempted);
}

TEST(BatchDifferential, DeletingABatchEqualsDeletingOneAfterAnother) {
    ArchiveFixture f;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Case c(seed);
        const Data start = c.Archive();
        const int imports = c.Imports();
        const int entries = (start[10] << 8 | start[11]) + imports;
        const std::vector<std::string> names = c.Names(c.Below(2 * entries + 2));
        const std::vector<int> indices = c.Indices(entries);
        using Step = CBigFile::Progress;

        const Outcome batch = DeletedByName(f, start, imports, names);
        ExpectSame(batch, DeletedByName(f, start, imports, names, true));

        const Outcome byIndex = RunEdit(f, start, imports, [&](CBigFile& big, const Step& before) {
            return big.DeleteEntriesAt(indices, before);
        });
        // One by one, each entry is found where the deletions before it left
        // it; an index out of range or given again gets the batch's line.
        const Outcome oneByOne = RunEdit(f, start, imports, [&](CBigFile& big, const Step& before) {
            std::vector<int> at(static_cast<size_t>(big.EntryCount()));
            std::vector<std::string> named;
            for (size_t i = 0; i < at.size(); ++i) {
                at[i] = static_cast<int>(i);
                named.push_back(big.Entries()[i].name);
            }
            const int count = big.EntryCount();
            CBigFile::BatchResult r;
            for (size_t i = 0; i < indices.size() && before(i, indices.size(), std::string());
                 ++i, ++r.attempted) {
                const int index = indices[i];
                if (index >= count) {
                    LogMessage(&big.log, LOG_ERROR, "%i is an illegal index. File has %i entries",
                               index, count);
                    continue;
                }
                const auto now = std::find(at.begin(), at.end(), index);
                if (now == at.end()) {
                    LogMessage(&big.log, LOG_ERROR, "Can't delete file, %s is not in %s",
                               named[static_cast<size_t>(index)].c_str(), big.Path().c_str());
                    continue;
                }
                r.succeeded += big.DeleteEntryAt(static_cast<int>(now - at.begin())) ? 1 : 0;
                at.erase(now);
            }
            return r;
        });
        ExpectSame(byIndex, oneByOne);
    }
}

// Game-sized batches: a random half of 5,000 entries, in random order as a
// name list gives them and in directory order as a wildcard does, from an
// archive laid out as this program writes it (data from the padded end).
TEST(BatchDifferential, HalfOfFiveThousandEntries) {
    ArchiveFixture f;
    std::mt19937 rng(5000);
    std::vector<BuildEntry> entries;
    for (int i = 0; i < 5000; ++i)
        entries.push_back({"data\\group" + std::to_string(i / 100) + "\\e" + std::to_string(i),
                           Data(rng() % 3 == 0 ? 0 : rng() % 40, 'd')});
    const Data start = BuildArchive(entries);
    std::vector<std::string> half;
    for (const BuildEntry& e : entries)
        if (rng() % 2 == 0) half.push_back(e.name);
    std::vector<std::string> shuffled = half;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (const auto& names : {half, shuffled}) {
        const Outcome batch = DeletedByName(f, start, 0, names);
        ExpectSame(batch, DeletedByName(f, start, 0, names, true));
        EXPECT_EQ(batch.result.succeeded, static_cast<int>(names.size()));
    }
}

}  // namespace
