/*
 * Tests the journal's byte format and what opening an archive does with each journal a killed
 * program can leave. Encode and Decode are checked for torn writes, flipped bits and intent
 * fields. The RecoveryTest fixture writes a journal the way the program does, naming files beside
 * the archive by filename only. It then checks the lines an open reports, the archive bytes
 * afterwards and which files remain in the folder. The last two tests make a commit fail part-way,
 * or stop the process during Close, and expect the next open to roll back.
 */
#include "archive/journal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "codec/codec10fb.h"
#include "tests/support/fault_env.h"
#include "tests/support/open_archive.h"

// The journal's bytes, and what an open does with each kind a killed
// program can leave.

namespace {

namespace fs = std::filesystem;
using Data = std::vector<uint8_t>;

// Three pages, the last of them empty at offset 900, so the prefix and checksum tests also cover a
// page with no bytes.
Journal Sample() {
    Journal j;
    j.length = 1234;
    j.pages = {{0, Bytes("BIGF header")}, {700, Bytes("old bytes")}, {900, {}}};
    return j;
}

TEST(JournalFormat, EveryCutIsTornOrAWholePrefixOfPages) {
    const Journal full = Sample();
    const Data bytes = journal::Encode(full);
    // An empty journal's encoding is taken as the header's size: any cut shorter than it fails to
    // decode.
    const size_t header = journal::Encode(Journal{}).size() - 0;
    // Every cut from 0 to the full size is tried. Past the header, decoding must succeed and keep
    // a prefix of the pages, in order and byte for byte.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        Journal j;
        const bool valid = journal::Decode(Data(bytes.begin(), bytes.begin() + cut), j);
        ASSERT_EQ(valid, cut >= header) << "cut at " << cut;
        if (!valid) continue;
        EXPECT_EQ(j.length, 1234);
        ASSERT_LE(j.pages.size(), full.pages.size());
        for (size_t i = 0; i < j.pages.size(); ++i) {
            EXPECT_EQ(j.pages[i].offset, full.pages[i].offset);
            EXPECT_EQ(j.pages[i].bytes, full.pages[i].bytes);
        }
        // Only the uncut encoding must bring back all three pages.
        if (cut == bytes.size()) {
            EXPECT_EQ(j.pages.size(), full.pages.size());
        }
    }
}

TEST(JournalFormat, AChangedByteIsCaughtByItsChecksum) {
    const Data bytes = journal::Encode(Sample());
    const size_t header = journal::Encode(Journal{}).size();
    for (size_t at = 0; at < bytes.size(); ++at) {
        Data bent = bytes;
        // Flipping 0x20 in each byte in turn. In the header, decoding fails outright; after it,
        // decoding still succeeds but drops at least the damaged page.
        bent[at] ^= 0x20;
        Journal j;
        if (at < header) {
            EXPECT_FALSE(journal::Decode(bent, j)) << "byte " << at;
        } else {
            ASSERT_TRUE(journal::Decode(bent, j));
            EXPECT_LT(j.pages.size(), Sample().pages.size()) << "byte " << at;
        }
    }
}

TEST(JournalFormat, IntentsKeepTheirNames) {
    Journal j;
    j.kind = Journal::Kind::Packed;
    // Holds a backslash name and an absolute name, so Encode and Decode show that both are stored
    // as given.
    j.newFile = "dir\\~p00.big";
    j.workingCopy = "/tmp/~p.big";
    j.dirty = true;
    j.newFileChecksum = 0xDEADBEEF;
    Journal back;
    ASSERT_TRUE(journal::Decode(journal::Encode(j), back));
    EXPECT_EQ(back.kind, Journal::Kind::Packed);
    EXPECT_EQ(back.newFile, j.newFile);
    EXPECT_EQ(back.workingCopy, j.workingCopy);
    EXPECT_TRUE(back.dirty);
    EXPECT_EQ(back.newFileChecksum, 0xDEADBEEFu);
    EXPECT_EQ(journal::Crc32(Bytes("123456789").data(), 9), 0xCBF43926u);  // the standard check
}

struct RecoveryTest : ::testing::Test, ArchiveFixture {
    const Data original = BuildArchive({{"a.txt", Bytes("alpha")}, {"b.txt", Bytes("bravo")}});
    std::string file = Write("x.big", original);
    std::string journalPath = journal::PathFor(file);

    // As the program writes it: files beside the archive by their name alone.
    void WriteJournal(Journal j) {
        // Names in the archive's own folder are cut to their filename, as the program records
        // them; names elsewhere stay whole.
        for (std::string* name : {&j.newFile, &j.workingCopy}) {
            if (!name->empty() && fs::path(*name).parent_path() == fs::path(file).parent_path())
                *name = fs::path(*name).filename().string();
        }
        WriteBytes(journalPath, journal::Encode(j));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // Sorted listing of the test folder, used to prove that recovery left only x.big behind.
        for (const auto& e : fs::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RecoveryTest, AnInterruptedCommitIsRolledBackBeforeAnythingIsRead) {
    // The commit had grown the file and overwritten the header and a record.
    Data damaged = original;
    // Grows the file by 100 bytes of 0xEE and overwrites its first 40 bytes. The journal restores
    // the original length and those 40 bytes.
    damaged.resize(original.size() + 100, 0xEE);
    for (size_t i = 0; i < 40; ++i) damaged[i] = 0xFF;
    WriteBytes(file, damaged);
    Journal j;
    j.length = static_cast<int64_t>(original.size());
    j.pages = {{0, Data(original.begin(), original.begin() + 40)}};
    WriteJournal(j);
    // Both Read and Edit opens must roll back before reading and give the same single line.
    for (auto access : {CBigFile::Access::Read, CBigFile::Access::Edit}) {
        recorder.Clear();
        ASSERT_TRUE(big.Open(file, access));
        EXPECT_EQ(Lines(), std::vector<std::string>{"2:" + file +
                                                    " was restored to its state before an edit "
                                                    "that did not finish"});
        EXPECT_EQ(big.EntryCount(), 2);
        big.Close();
        EXPECT_EQ(ReadBytes(file), original);
        EXPECT_EQ(Names(), std::vector<std::string>{"x.big"});
        // Damage and journal are written again so the next access mode starts from the same state.
        WriteBytes(file, damaged);
        WriteJournal(j);
    }
}

TEST_F(RecoveryTest, AJournalCutShortMeansTheArchiveWasNotTouched) {
    Journal j;
    // Dropping the last byte tears the encoding: an empty journal is all header, and a cut header
    // fails to decode. The journal is discarded and the file is not truncated to 3 bytes.
    j.length = 3;  // would cut the archive to pieces if it were believed
    const Data bytes = journal::Encode(j);
    WriteBytes(journalPath, Data(bytes.begin(), bytes.end() - 1));
    ASSERT_TRUE(big.Open(file));
    EXPECT_EQ(Lines(), std::vector<std::string>{"2:Removed the unfinished journal of " + file +
                                                "; the archive was intact"});
    big.Close();
    EXPECT_EQ(ReadBytes(file), original);
    EXPECT_EQ(Names(), std::vector<std::string>{"x.big"});
}

TEST_F(RecoveryTest, AnUnfinishedReplacementLeavesNoFileBehind) {
    // A half-written rebuild under the program's replacement name, named by a Replace journal.
    const std::string temp = Write("~x.big", Bytes("half a rebuild"));
    Journal j;
    j.kind = Journal::Kind::Replace;
    j.newFile = temp;
    WriteJournal(j);
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Read));
    EXPECT_EQ(Lines(),
              std::vector<std::string>{"2:Removed " + temp + ", left by a replacement of " + file +
                                       " that did not finish"});
    big.Close();
    EXPECT_EQ(Names(), std::vector<std::string>{"x.big"});
}

TEST_F(RecoveryTest, AWorkingCopyWithChangesIsKeptAndNamedAnUnchangedOneGoes) {
    Data packed = original;
    ASSERT_TRUE(Compress10FB(packed));
    WriteBytes(file, packed);
    const std::string copy = Write("~x.big", original);
    // The unchanged copy goes and its name is used again for the fresh unpack. The changed one is
    // kept, so the fresh copy moves to ~x00.big.
    for (bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "changed" : "unchanged");
        Journal j;
        j.kind = Journal::Kind::Packed;
        j.workingCopy = copy;
        j.dirty = dirty;
        WriteJournal(j);
        recorder.Clear();
        ASSERT_TRUE(big.Open(file));
        std::vector<std::string> expected;
        if (dirty)
            expected.push_back("2:" + copy + " holds changes to " + file +
                               " that were never packed back; it was kept");
        const std::string fresh = dirty ? dir.File("~x00.big") : copy;
        expected.push_back("1:" + file + " is packed and will be unpacked to " + fresh);
        EXPECT_EQ(Lines(), expected);
        big.Close();
        EXPECT_EQ(ReadBytes(file), packed);
        EXPECT_EQ(fs::exists(copy), dirty);
        EXPECT_FALSE(fs::exists(journalPath));
        // Restores the copy after each round, since the unchanged round removes it.
        WriteBytes(copy, original);
    }
}

TEST_F(RecoveryTest, APackedFileThatWasPutInPlaceNeedsItsCopyNoMore) {
    Data packed = original;
    ASSERT_TRUE(Compress10FB(packed));
    WriteBytes(file, packed);
    const std::string copy = Write("~x.big", original);
    Journal j;
    j.kind = Journal::Kind::Packed;
    j.workingCopy = copy;
    j.dirty = true;
    // The new file is already gone, and its checksum equals the archive's packed bytes. The pack
    // is taken as having landed, so even a dirty working copy is removed.
    j.newFile = dir.File("~x00.big");  // renamed already
    j.newFileChecksum = journal::Crc32(packed.data(), packed.size());
    WriteJournal(j);
    ASSERT_TRUE(big.Open(file));
    big.Close();
    EXPECT_EQ(Names(), std::vector<std::string>{"x.big"});
}

}  // namespace

namespace {

using fileio::Op;

// A commit that fails half-way and can't be undone leaves its journal, and
// no later commit may replace it: the next open rolls it back.
TEST_F(RecoveryTest, AFailedCommitsJournalStaysForTheNextOpen) {
    // An entry of 10 KB between the directory and the end keeps the commit's
    // two places apart: it writes them as two pieces.
    const Data before = BuildArchive({{"a.txt", Bytes("alpha")}, {"b.txt", Data(10000, 'b')}});
    // Source for the imported entry. With b.txt's 10 KB in between, the commit writes in at least
    // two pieces.
    WriteBytes(dir.File("src"), Data(9000, 'n'));
    // The writes of the commit, counted on a first run.
    WriteBytes(file, before);
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
    ASSERT_TRUE(big.ImportFile("two.txt", dir.File("src"), false));
    fileio::ClearFaults();
    ASSERT_TRUE(big.Commit());
    // The first, unfailed commit counts its writes, so the second run can fail exactly the last
    // one.
    const int writes = fileio::CallCount(Op::Write);
    ASSERT_GE(writes, 2);  // two pieces at least
    big.Close();
    // The archive is restored and the same import repeated, so the second commit makes the same
    // writes as the first.
    WriteBytes(file, before);
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
    ASSERT_TRUE(big.ImportFile("two.txt", dir.File("src"), false));
    fileio::ClearFaults();
    fileio::FailNth(Op::Write, writes, 100);  // the last piece, and every write of the undo
    EXPECT_FALSE(big.Commit());
    fileio::ClearFaults();
    // With faults cleared, a second Commit is still refused, because the failed commit's journal
    // has to stay for the next open.
    EXPECT_FALSE(big.Commit());  // refused: the journal stands
    big.Close();
    EXPECT_TRUE(fs::exists(journalPath));
    recorder.Clear();
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Read));
    EXPECT_EQ(Lines(), std::vector<std::string>{"2:" + file +
                                                " was restored to its state before an edit "
                                                "that did not finish"});
    big.Close();
    // The open's rollback brings the archive back to its bytes before the import.
    EXPECT_EQ(ReadBytes(file), before);
}

// Through a link, the journal and a rebuilt file lie beside the file itself,
// so that its other names find them.
TEST_F(RecoveryTest, ALinkedArchiveKeepsItsJournalBesideTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "MinGW's std::filesystem neither makes nor follows links";
#endif
    fs::create_directory(dir.Path() / "mods");
    const std::string link = dir.File("mods/x.big");
    // The archive is reached through a link in another folder, while journalPath is computed from
    // the real file.
    fs::create_symlink(file, link);
    WriteBytes(dir.File("src"), Data(5555, 'n'));
    {
        CBigFile writer;
        ASSERT_TRUE(writer.Open(link, CBigFile::Access::Edit));
        ASSERT_TRUE(writer.ImportFile("new.dat", dir.File("src"), false));
        fileio::ClearFaults();
        fileio::CrashAtNth(9);  // after the archive's writes, before the journal goes
        writer.Close();
        fileio::ClearFaults();
    }
    // The journal lies beside the real file, not beside the link.
    EXPECT_TRUE(fs::exists(journalPath));
    // Opened by its own name, the archive is rolled back using that journal.
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
    EXPECT_EQ(big.EntryCount(), 2);  // rolled back under its own name
    ASSERT_TRUE(big.Rebuild());
    big.Close();
    // Rebuild replaced the real file, not the link: the link still points to it and reads two
    // entries.
    EXPECT_TRUE(fs::is_symlink(link));
    ASSERT_TRUE(big.Open(link, CBigFile::Access::Read));
    EXPECT_EQ(big.EntryCount(), 2);
}

}  // namespace
