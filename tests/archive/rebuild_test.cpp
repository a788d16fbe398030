/*
 * Tests the archive rebuild. Each test writes archive bytes into a temporary folder, opens them
 * through the fixture's big object, calls Rebuild and compares the file byte for byte with an
 * archive laid out by hand. Rebuild is expected to sort the directory by name without regard to
 * case, put the first data at the aligned end of the directory, and start each later entry at a
 * multiple of 16. fileio fault injection makes a chosen open, read or rename fail, so the tests
 * can check what each failure logs, what it leaves on disk and whether the archive stays open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "tests/support/big_file_peer.h"
#include "tests/support/byte_compare.h"
#include "tests/support/fault_env.h"
#include "tests/support/open_archive.h"

namespace {

namespace fs = std::filesystem;

// Held as _x's data: a rebuild must copy these bytes unchanged, and the unpacked size 11 expected
// for _x comes along with them.
const std::vector<uint8_t> kStream = {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC};

// Directory order unsorted, data scattered between stale 0xEE bytes. Header
// size 76, so P = 80.
std::vector<uint8_t> Scattered() {
    // Data lie out of file order with stale bytes between them, so a rebuild has to both reorder
    // and compact.
    return LayoutArchive({{"Zeta", 200, Bytes("zzzzz")},
                          {"aB", 150, {}},
                          {"_x", 90, kStream},
                          {"A_c", 300, {}},
                          {"a", 120, Bytes("1")}},
                         310, 0xEE);
}

// Sorted without regard to case ('_' 0x5F before every letter), the first
// data at P, each at a multiple of 16, the empty ones sharing Zeta's offset.
std::vector<uint8_t> ScatteredRebuilt() {
    // Offsets traced: _x's 9 bytes end at 89, rounded up to 96; a's one byte ends at 97, rounded
    // up to 112; Zeta's 5 bytes end at 117, the file length.
    return LayoutArchive({{"_x", 80, kStream},
                          {"a", 96, Bytes("1")},
                          {"A_c", 112, {}},
                          {"aB", 112, {}},
                          {"Zeta", 112, Bytes("zzzzz")}},
                         117);
}

// The destructor clears injected faults, so a FailNth that one test leaves unused cannot fail an
// operation in the next test.
struct RebuildOutputTest : ::testing::Test, ArchiveFixture {
    ~RebuildOutputTest() override { fileio::ClearFaults(); }
    void OpenBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        file = Write(name, bytes);
        ASSERT_TRUE(big.Open(file));
        // Dropping what the open logged leaves Lines() holding only what later calls log, so a
        // test can expect it empty.
        recorder.Clear();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const BigEntry& e : big.Entries()) names.push_back(e.name);
        return names;
    }
    size_t FilesInFolder() const {
        // Counts every entry of the temporary folder, so any file a rebuild leaves behind shows up
        // as one more.
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path()), {}));
    }
    std::string file;
};

TEST_F(RebuildOutputTest, SortsByFoldedNameAndAlignsEveryEntry) {
    OpenBytes("a.big", Scattered());
    ASSERT_TRUE(big.Rebuild());
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(SameBytes(ReadBytes(file), ScatteredRebuilt()));
    EXPECT_EQ(Names(), (std::vector<std::string>{"_x", "a", "A_c", "aB", "Zeta"}));
    // Offsets and sizes are in the bytes; the unpacked sizes and record places
    // come along.
    std::vector<std::string> kept;
    for (const BigEntry& e : big.Entries())
        kept.push_back(std::to_string(e.unpackedSize) + "#" + std::to_string(e.recordPos));
    // Each directory record takes 9 bytes plus its name, starting at 16: _x at 16, a at 27, A_c at
    // 37, aB at 49, Zeta at 60.
    EXPECT_EQ(kept, (std::vector<std::string>{"11#16", "0#27", "0#37", "0#49", "0#60"}));
    EXPECT_EQ(big.FileSize(), 117);
    EXPECT_FALSE(big.IsModified());
    EXPECT_FALSE(big.IsReadOnly());
    // Only the archive is left, so no temporary file outlives a successful rebuild.
    EXPECT_EQ(FilesInFolder(), 1u);
}

// The length foretold before a rebuild is the length it gives, for random
// layouts with gaps, empty entries and names equal without regard to case.
TEST_F(RebuildOutputTest, ForetoldLengthIsTheRebuiltLength) {
    const char* const kNames[] = {"a", "A", "b", "B_", "ccc"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        auto upTo = [&](int n) {
            return static_cast<int>(random() % static_cast<unsigned>(n + 1));
        };
        std::vector<PlacedEntry> entries(static_cast<size_t>(1 + upTo(11)));
        // The directory length as modelled here: 16 plus 3, then 9 plus the name length for each
        // record, aligned up to give the first data offset; for Scattered that is 76, giving 80.
        int32_t at = 16 + 3;
        for (PlacedEntry& e : entries) {
            e.name = kNames[upTo(4)];
            at += static_cast<int32_t>(9 + e.name.size());
        }
        at = static_cast<int32_t>(bigformat::AlignUp(at));
        for (PlacedEntry& e : entries) {
            // Gaps of up to 20 bytes before each entry and up to 30 after the last give the
            // rebuild stale bytes to drop.
            e.offset = at + upTo(20);
            e.data.assign(static_cast<size_t>(upTo(40)), static_cast<uint8_t>(seed));
            at = e.offset + static_cast<int32_t>(e.data.size());
        }
        OpenBytes("a" + std::to_string(seed) + ".big",
                  LayoutArchive(entries, static_cast<size_t>(at + upTo(30))));
        // Asked before rebuilding, so it has to be worked out from the scattered layout rather
        // than from the file's length.
        const int64_t foretold = big.RebuiltLength();
        ASSERT_TRUE(big.Rebuild());
        EXPECT_EQ(foretold, big.FileSize()) << "seed " << seed;
        EXPECT_EQ(big.RebuiltLength(), big.FileSize()) << "seed " << seed;
        big.Close();
    }
}

TEST_F(RebuildOutputTest, ReportsEachEntryCopied) {
    OpenBytes("a.big", Scattered());
    std::vector<std::pair<size_t, size_t>> seen;
    big.SetProgress([&](size_t done, size_t total, const std::string&) {
        seen.emplace_back(done, total);
        return true;
    });
    ASSERT_TRUE(big.Rebuild());
    // One report per entry, empty ones included, with the total fixed at the entry count.
    EXPECT_EQ(seen,
              (std::vector<std::pair<size_t, size_t>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    // Empty entries read nothing: the third read is Zeta's, the last entry's.
    seen.clear();
    fileio::FailNth(fileio::Op::Read, 3);
    EXPECT_FALSE(big.Rebuild());
    EXPECT_EQ(seen.size(), 4u);
}

// A rebuilt layout must come out of a second rebuild unchanged, whether the archive stayed open or
// was reopened.
TEST_F(RebuildOutputTest, SecondRebuildGivesTheSameBytes) {
    OpenBytes("a.big", Scattered());
    ASSERT_TRUE(big.Rebuild());
    const std::vector<uint8_t> once = ReadBytes(file);
    ASSERT_TRUE(big.Rebuild());
    EXPECT_TRUE(SameBytes(ReadBytes(file), once));
    big.Close();
    ASSERT_TRUE(big.Open(file));
    ASSERT_TRUE(big.Rebuild());
    EXPECT_TRUE(SameBytes(ReadBytes(file), once));
}

TEST_F(RebuildOutputTest, EmptyArchiveRebuildsTo32Bytes) {
    OpenBytes("a.big", BuildArchive({}));
    ASSERT_TRUE(big.Rebuild());
    std::vector<uint8_t> expected(32, 0);
    std::copy_n("BIGF", 4, expected.begin());
    expected[4] = 32;
    expected[15] = 19;
    EXPECT_TRUE(SameBytes(ReadBytes(file), expected));
    EXPECT_EQ(big.EntryCount(), 0);
    big.Close();
    ASSERT_TRUE(big.Open(file));
    EXPECT_EQ(big.EntryCount(), 0);
}

TEST_F(RebuildOutputTest, ReadOnlyArchiveIsRebuiltAndThenWritable) {
    file = Write("a.big", Scattered());
    // The first open fails, so Open falls back to reading only; a rebuild must still succeed and
    // leave the archive writable.
    fileio::FailNth(fileio::Op::Open, 1);  // the opening for reading and writing
    ASSERT_TRUE(big.Open(file));
    ASSERT_TRUE(big.IsReadOnly());
    ASSERT_TRUE(big.Rebuild());
    EXPECT_FALSE(big.IsReadOnly());
    EXPECT_TRUE(SameBytes(ReadBytes(file), ScatteredRebuilt()));
}

TEST_F(RebuildOutputTest, PackedArchiveRebuildsItsWorkingCopyOnly) {
    std::vector<uint8_t> packed = BuildArchive({{"b", Bytes("2")}, {"a", Bytes("1")}});
    ASSERT_TRUE(Compress10FB(packed));
    // Directory 19 + 10 + 10 = 39 bytes, aligned to 48; a's byte ends at 49, rounded up to 64; b's
    // byte ends at 65.
    const std::vector<uint8_t> rebuilt =
        LayoutArchive({{"a", 48, Bytes("1")}, {"b", 64, Bytes("2")}}, 65);

    // Unchanged but for the rebuild: the packed file keeps its bytes.
    OpenBytes("data.big", packed);
    const std::string copy = big.Path();
    ASSERT_NE(copy, file);
    ASSERT_TRUE(big.Rebuild());
    EXPECT_EQ(big.Path(), copy);
    EXPECT_EQ(big.PackedPath(), file);
    EXPECT_TRUE(SameBytes(ReadBytes(copy), rebuilt));
    // A rebuild alone is not a change, so closing leaves the packed file as it was and deletes the
    // working copy.
    EXPECT_FALSE(big.IsModified());
    big.Close();
    EXPECT_EQ(ReadBytes(file), packed);
    EXPECT_FALSE(fs::exists(copy));

    // Changed before: the rebuilt order reaches the packed file.
    ASSERT_TRUE(big.Open(file));
    // Once marked modified, the archive stays so after the rebuild, and closing writes the rebuilt
    // copy back into the packed file, as the reopened order a, b shows.
    CBigFileTestPeer::MarkModified(big);
    ASSERT_TRUE(big.Rebuild());
    EXPECT_TRUE(big.IsModified());
    EXPECT_TRUE(SameBytes(ReadBytes(big.Path()), rebuilt));
    big.Close();
    EXPECT_NE(ReadBytes(file), packed);
    ASSERT_TRUE(big.Open(file));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RebuildOutputTest, WithoutAFreeTemporaryNameNothingChanges) {
    OpenBytes("data.big", Scattered());
    WriteBytes(dir.File("~data.big"), Bytes("taken"));
    char number[8];
    for (int i = 0; i < 99; ++i) {
        // "%.2i" pads to two digits, so with ~data.big the names ~data00.big to ~data98.big are
        // taken: 100 files, 101 with the archive.
        std::snprintf(number, sizeof number, "%.2i", i);
        WriteBytes(dir.File(std::string("~data") + number + ".big"), Bytes("taken"));
    }
    // With every name taken, the rebuild fails before anything changes: path, directory order and
    // bytes stay as they were.
    EXPECT_FALSE(big.Rebuild());
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Error while creating a temporary filename"});
    EXPECT_EQ(big.Path(), file);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Zeta", "aB", "_x", "A_c", "a"}));
    EXPECT_EQ(FilesInFolder(), 101u);
    EXPECT_EQ(ReadBytes(file), Scattered());
    // Still open and usable.
    ASSERT_TRUE(big.Export("_x", dir.File("out")));
    EXPECT_EQ(ReadBytes(dir.File("out")), std::vector<uint8_t>(11, 0x61));
}

TEST_F(RebuildOutputTest, FailedRenameKeepsTheOldArchive) {
    OpenBytes("a.big", Scattered());
    const std::string temp = dir.File("~a.big");
    // The rename of the temporary file over the archive fails; the archive ends up closed, its
    // bytes untouched, and neither a temporary nor a journal file is left.
    fileio::FailNth(fileio::Op::Rename, 1);
    EXPECT_FALSE(big.Rebuild());
    EXPECT_EQ(Lines(),
              std::vector<std::string>{"8:Can't rename temporary file " + temp + " to " + file});
    EXPECT_EQ(big.Path(), "");
    EXPECT_EQ(big.EntryCount(), 0);
    EXPECT_EQ(ReadBytes(file), Scattered());
    EXPECT_FALSE(fs::exists(temp));  // nothing is left beside the archive
    EXPECT_FALSE(fs::exists(file + "-journal"));
}

TEST(RebuildClosed, RefusesWithoutAnArchive) {
    ArchiveFixture f;
    // With no archive open, Rebuild refuses and logs a single line.
    EXPECT_FALSE(f.big.Rebuild());
    EXPECT_EQ(f.Lines(), std::vector<std::string>{"4:Bigfile not open"});
}

}  // namespace
