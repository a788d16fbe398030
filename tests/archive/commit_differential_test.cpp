#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "codec/codec10fb.h"
#include "tests/support/big_file_peer.h"
#include "tests/support/open_archive.h"

// A command is one transaction, long ones commit in steps, and single edits
// commit one by one: however the same sequence of edits is cut into commits,
// it must leave the same bytes and write the same lines. And a batch that
// places data and finds names through its indexes must do what the plain
// search does edit by edit. Random archives and
// sequences: new entries and replacements (of names in other letter case
// too), empty data, compression, renames onto case twins, deletes of missing
// names, data moved out of a growing directory's way.

namespace {

using Data = std::vector<uint8_t>;

struct Edit {
    std::function<Result(CBigFile&)> run;
};

class Sequence {
public:
    Sequence(unsigned seed, const std::string& where) : rng(seed), folder(where) {}

    // Some with data right behind an unpadded directory, as other tools
    // write them, so that every rewrite moves data out of its way.
    Data Archive() {
        std::vector<BuildEntry> entries;
        const int n = Below(12);
        for (int i = 0; i < n; ++i) entries.push_back({Name(), Contents()});
        if (n == 0 || Below(3) != 0) return BuildArchive(entries);
        std::vector<PlacedEntry> placed;
        size_t at = 16 + 3;
        for (const BuildEntry& e : entries) at += e.name.size() + 9;
        for (const BuildEntry& e : entries) {
            placed.push_back({e.name, static_cast<int32_t>(at), e.data});
            at += e.data.size();
        }
        return LayoutArchive(placed, at);
    }

    // Each edit names its data by a file written now, so every run reads the same.
    std::vector<Edit> Edits(int count) {
        std::vector<Edit> edits;
        for (int k = 0; k < count; ++k) {
            const std::string name = Name();
            switch (Below(6)) {
                case 0:
                case 1: {
                    const std::string file = folder + "/in" + std::to_string(k);
                    WriteBytes(file, Contents());
                    const bool compress = Below(3) == 0;
                    edits.push_back(
                        {[=](CBigFile& big) { return big.ImportFile(name, file, compress); }});
                    break;
                }
                case 2:
                    edits.push_back({[=](CBigFile& big) { return big.DeleteEntry(name); }});
                    break;
                case 3: {
                    const std::string to = Name();
                    edits.push_back({[=](CBigFile& big) {
                        const int index = big.GetEntry(name);
                        return index != -1 ? big.RenameEntry(index, to)
                                           : Result{Failure::NotFound, {}};
                    }});
                    break;
                }
                case 4:
                    edits.push_back({[=](CBigFile& big) { return big.CompressEntry(name); }});
                    break;
                default:
                    edits.push_back({[=](CBigFile& big) { return big.DecompressEntry(name); }});
            }
        }
        return edits;
    }

private:
    int Below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    // Few names, in varying case, so that edits meet the same entries.
    std::string Name() {
        static const char* stems[] = {
            "a.txt",        "A.TXT", "art\\Sky.tga",
            "art\\sky.tga", "b",     "longer\\name\\of\\an\\entry\\that\\grows.dat",
            "c.ini"};
        return stems[Below(7)];
    }
    Data Contents() {
        Data d(static_cast<size_t>(Below(4) == 0 ? 0 : Below(3000)));
        const int alphabet = 1 + Below(40);
        for (uint8_t& b : d) b = static_cast<uint8_t>('a' + Below(alphabet));
        return d;
    }

    std::mt19937 rng;
    std::string folder;
};

struct Outcome {
    Data bytes;
    std::vector<std::string> lines;
};

// Cuts: 0 = one commit at the end, 1 = a commit after every edit, 2 = a step
// of a few hundred bytes, so that the engine commits by itself in between,
// 3 = one commit, every lookup and placement made plainly and every record
// of a directory rewrite encoded anew.
Outcome Apply(const std::string& file, const Data& start, const std::vector<Edit>& edits,
              int cuts) {
    WriteBytes(file, start);
    LogRecorder log;
    Outcome run;
    {
        CBigFile big;
        big.log.AttachChild(&log);
        if (!big.Open(file)) return run;
        if (cuts == 2) CBigFileTestPeer::SetStepBytes(big, 700);
        for (const Edit& edit : edits) {
            if (cuts == 3) {
                CBigFileTestPeer::ForgetIndexes(big);
                CBigFileTestPeer::EncodeEveryRecord(big);
            }
            edit.run(big);
            if (cuts == 1) big.Commit();
        }
    }
    run.bytes = ReadBytes(file);
    run.lines = log.Flat();
    return run;
}

TEST(CommitDifferential, HoweverTheEditsAreCutIntoCommitsTheBytesAndLinesAreTheSame) {
    TempDir dir;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Sequence sequence(seed, dir.Path().string());
        const Data start = sequence.Archive();
        const std::vector<Edit> edits = sequence.Edits(120);
        const std::string file = dir.File("x.big");
        const Outcome once = Apply(file, start, edits, 0);
        ASSERT_FALSE(once.bytes.empty());
        for (int cuts : {1, 2, 3}) {
            const Outcome cut = Apply(file, start, edits, cuts);
            EXPECT_EQ(cut.lines, once.lines) << "cuts " << cuts;
            EXPECT_TRUE(cut.bytes == once.bytes) << "cuts " << cuts;
        }
    }
}

}  // namespace

namespace {

// Appends of megabytes, which the pending writes keep in ranges of their own,
// read back and commit as one range would.
TEST(CommitDifferential, LargeAppendsInOneCommitEqualOneCommitEach) {
    TempDir dir;
    std::vector<Edit> edits;
    for (int k = 0; k < 12; ++k) {
        const std::string file = dir.File("big" + std::to_string(k));
        WriteBytes(file,
                   Data(static_cast<size_t>(300000 + 70000 * k), static_cast<uint8_t>('a' + k)));
        const std::string name = "large\\" + std::to_string(k);
        edits.push_back({[=](CBigFile& big) { return big.ImportFile(name, file, k % 3 == 0); }});
        if (k % 4 == 3)
            edits.push_back({[=](CBigFile& big) { return big.DeleteEntry("large\\1"); }});
    }
    const Data start = BuildArchive({{"small", Bytes("small")}});
    const std::string file = dir.File("x.big");
    const Outcome once = Apply(file, start, edits, 0);
    const Outcome each = Apply(file, start, edits, 1);
    EXPECT_EQ(each.lines, once.lines);
    EXPECT_TRUE(each.bytes == once.bytes);
    EXPECT_GT(once.bytes.size(), size_t{4} << 20);
}

}  // namespace
