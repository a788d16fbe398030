/*
 * Checks that a journal found beside an archive is acted on only when its shape matches what this
 * program writes there, and that every other journal leaves disk untouched. The table test feeds
 * rollback and intent journals to journal::Accepts, both whole and as a decoded header plus pages
 * read from their bytes. The fixture tests write a journal next to a real archive and open it
 * three ways. Each open must read the archive as it is, stay read-only and refuse edits with one
 * line, and leave the folder snapshot unchanged. On POSIX, further tests put links and FIFOs under
 * each name the program makes and check that creation, export and file modes never go through
 * them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "archive/journal.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "paths/file_names.h"
#include "paths/path_parts.h"
#include "tests/support/fault_env.h"
#include "tests/support/open_archive.h"

#ifndef _WIN32
#include <unistd.h>
#endif

// A journal that comes with an archive (shipped in a mod's zip, say) is
// acted on only when this program could have written it there. Anything
// else is left alone, and nothing outside the archive and its own files is
// touched, whatever the journal names.

namespace {

namespace fs = std::filesystem;
using Data = std::vector<uint8_t>;

// Archive size passed to every Accepts call in the table; rollback lengths and page ends are
// measured against it.
constexpr int64_t kArchiveLength = 4096;

// Builds a rollback journal: the length to restore plus the saved pages. Kind and names keep their
// defaults.
Journal Rollback(int64_t length, std::vector<Journal::Page> pages = {}) {
    Journal j;
    j.length = length;
    j.pages = std::move(pages);
    return j;
}

// Builds an intent journal, one that only names files, with no length or pages set.
Journal Intent(Journal::Kind kind, std::string newFile, std::string workingCopy = {}) {
    Journal j;
    j.kind = kind;
    j.newFile = std::move(newFile);
    j.workingCopy = std::move(workingCopy);
    return j;
}

// Archive path is relative, so names that lead out of its folder can be told apart from plain
// names beside it.
TEST(JournalShape, OnlyWhatThisProgramWritesBesideTheArchiveIsAccepted) {
    const std::string archive = (fs::path("games") / "mods" / "x.big").string();
    // As MakeTempFileName makes them: mkstemp's six characters, or on
    // Windows four hex digits and .tmp.
#ifdef _WIN32
    const std::string temp = fileio::TemporaryFolder() + "big0A9F.tmp";
#else
    // A well-shaped temporary name, so the cases below that change one part of it (prefix, folder,
    // characters) are refused only for that part.
    const std::string temp = fileio::TemporaryFolder() + "bigAb12Z9";
#endif
    using K = Journal::Kind;
    struct Case {
        const char* what;
        Journal journal;
        bool accepted;
    };
    // Each case is judged twice: as a whole Journal, and as an encoded journal whose header is
    // decoded and whose pages are read from the bytes. Worked coverage for the past-the-file
    // cases, where the length is 4196: pages must cover 4096..4196 in order. "Two pages" covers
    // 4096..4146 then 4146..4196, which passes. "A gap" starts at 4097, "stop short" ends at 4195,
    // and "out of order" lists 4146 before 4096, so all three fail. "A page past the length" ends
    // at 990+11=1001, past 1000.
    const std::vector<Case> cases = {
        {"a rollback inside the file", Rollback(kArchiveLength, {{0, Data(16)}, {4000, Data(96)}}),
         true},
        {"a rollback to a header's length", Rollback(16), true},
        {"a length past the file", Rollback(kArchiveLength + 1), false},
        // A file cut short by a power cut is restored when the journal holds
        // every byte it lost, in the order a commit writes its pages.
        {"pages that hold what lies past the file",
         Rollback(kArchiveLength + 100, {{0, Data(16)}, {kArchiveLength - 4, Data(104)}}), true},
        {"two pages that hold it",
         Rollback(kArchiveLength + 100,
                  {{kArchiveLength, Data(50)}, {kArchiveLength + 50, Data(50)}}),
         true},
        {"pages that leave a gap past the file",
         Rollback(kArchiveLength + 100, {{kArchiveLength + 1, Data(99)}}), false},
        {"pages that hold it out of order",
         Rollback(kArchiveLength + 100,
                  {{kArchiveLength + 50, Data(50)}, {kArchiveLength, Data(50)}}),
         false},
        {"pages that stop short of the length",
         Rollback(kArchiveLength + 100, {{kArchiveLength, Data(99)}}), false},
        {"a rollback with a copy's identity",
         [] {
             // A rollback that also carries a copy identity is refused, since only a Packed
             // journal is expected to hold one.
             Journal j = Rollback(kArchiveLength);
             j.copyNode = 7;
             return j;
         }(),
         false},
        {"a length of 2^40", Rollback(int64_t{1} << 40), false},
        {"a length below a header's", Rollback(15), false},
        {"a length of 0", Rollback(0), false},
        {"a negative length", Rollback(-16), false},
        {"a page past the length", Rollback(1000, {{990, Data(11)}}), false},
        {"a page at 2^63", Rollback(1000, {{INT64_MIN, Data(1)}}), false},
        {"a page before the file", Rollback(1000, {{-1, Data(1)}}), false},
        {"a rollback that names a file", Intent(K::Rollback, "~x.big"), false},
        {"a replacement's new file", Intent(K::Replace, "~x.big"), true},
        {"a numbered new file", Intent(K::Replace, "~x07.big"), true},
        {"the last numbered name", Intent(K::Replace, "~x98.big"), true},
        {"past the numbered names", Intent(K::Replace, "~x99.big"), false},
        {"the archive itself", Intent(K::Replace, "x.big"), false},
        {"a name of another shape", Intent(K::Replace, "~y.big"), false},
        {"another extension", Intent(K::Replace, "~x.txt"), false},
        {"nothing named", Intent(K::Replace, ""), false},
        {"an absolute name", Intent(K::Replace, "/tmp/x/victim.txt"), false},
        {"a folder part", Intent(K::Replace, "sub/~x.big"), false},
        {"a folder part with '\\'", Intent(K::Replace, "sub\\~x.big"), false},
        {"up with '/'", Intent(K::Replace, "../~x.big"), false},
        {"up with '\\'", Intent(K::Replace, "..\\~x.big"), false},
        {"up alone", Intent(K::Replace, ".."), false},
        {"a drive", Intent(K::Replace, "C:\\~x.big"), false},
        {"a drive's own folder", Intent(K::Replace, "C:~x.big"), false},
        {"a UNC name", Intent(K::Replace, "\\\\server\\share\\~x.big"), false},
        {"a \\\\?\\ name", Intent(K::Replace, "\\\\?\\C:\\games\\mods\\~x.big"), false},
        {"a stream of the archive", Intent(K::Replace, "~x.big:stream"), false},
        {"a replacement with a working copy", Intent(K::Replace, "~x.big", "~x00.big"), false},
        {"pages in an intent",
         [] {
             // Pages belong only to rollbacks, so a Replace intent carrying one is refused.
             Journal j = Intent(K::Replace, "~x.big");
             j.pages = {{0, Data(1)}};
             return j;
         }(),
         false},
        {"a working copy beside", Intent(K::Packed, "", "~x.big"), true},
        {"a working copy and a new packed file", Intent(K::Packed, "~x00.big", "~x.big"), true},
        {"a working copy in the temporary folder", Intent(K::Packed, "", temp), true},
        {"one with the identity of the file made",
         [&] {
             // The identity fields are accepted here; whether the temporary file really has that
             // identity is checked at open time, in
             // ATemporaryCopyGoesOnlyWhenItIsTheFileItsProgramMade.
             Journal j = Intent(K::Packed, "", temp);
             j.copyDevice = 2049;
             j.copyNode = 123456;
             return j;
         }(),
         true},
        {"the new file is the copy", Intent(K::Packed, "~x.big", "~x.big"), false},
        {"no working copy", Intent(K::Packed, "~x.big", ""), false},
        {"a copy elsewhere", Intent(K::Packed, "", "/home/u/notes.txt"), false},
        {"the archive as its copy", Intent(K::Packed, "", "x.big"), false},
        {"another temporary name", Intent(K::Packed, "", fileio::TemporaryFolder() + "big../x"),
         false},
        {"a temporary name of another prefix",
         Intent(K::Packed, "", fileio::TemporaryFolder() + "tmpAb12Z9"), false},
        {"a temporary name in a subfolder",
         Intent(K::Packed, "", fileio::TemporaryFolder() + "sub" + "/bigAb12Z9"), false},
    };
    // SCOPED_TRACE tags each failure with the case's text, since one test covers every row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only a Packed journal names a working copy. With the last argument true, every Packed
        // case must therefore be refused, even those otherwise accepted.
        const bool own = c.journal.kind != K::Packed;
        EXPECT_EQ(journal::Accepts(c.journal, archive, kArchiveLength, false), c.accepted);
        // A working copy's journal never names a working copy of its own.
        EXPECT_EQ(journal::Accepts(c.journal, archive, kArchiveLength, true), c.accepted && own);
        // Read where it lies, page by page, the same answer.
        const Data bytes = journal::Encode(c.journal);
        // Only the header is decoded up front; the overload of Accepts that takes the Source and
        // pagesAt reads the pages from the bytes itself, so both paths must agree.
        const journal::Source in = journal::Source::Of(bytes);
        Journal header;
        int64_t pagesAt = 0;
        ASSERT_EQ(journal::DecodeHeader(in, header, pagesAt), journal::Header::Valid);
        // The copy identity must come through the header decode, since the "copy's identity" and
        // temporary-copy cases depend on it.
        EXPECT_EQ(header.copyNode, c.journal.copyNode);
        EXPECT_EQ(journal::Accepts(header, in, pagesAt, archive, kArchiveLength, false),
                  c.accepted);
    }
}

// Members are initialised in declaration order. The archive bytes come first, then the archive
// written under mod/, its journal path, and then two bystander files whose bytes must survive
// every test.
struct ForeignJournalTest : ::testing::Test, ArchiveFixture {
    // Creates the parent folders first, because Write is given nested names such as mod/x.big and
    // home/victim.txt.
    std::string Put(const std::string& name, const Data& bytes) {
        fs::create_directories(fs::path(dir.File(name)).parent_path());
        return Write(name, bytes);
    }
    const Data original = BuildArchive({{"a.txt", Bytes("alpha")}, {"b.txt", Bytes("bravo")}});
    std::string file = Put("mod/x.big", original);
    std::string journalPath = journal::PathFor(file);
    // Files of the user's that no journal may reach.
    std::string victim = Put("home/victim.txt", Bytes("the user's own words"));
    std::string beside = Put("mod/readme.txt", Bytes("shipped with the mod"));

    // Every test of the fixture opens with a lock wait of 200 ms.
    void SetUp() override { big.SetLockWait(std::chrono::milliseconds(200)); }

    // Overwrites the journal at the archive's own journal path, so a loop can try several journals
    // one after another.
    void WriteJournal(const Journal& j) { WriteBytes(journalPath, journal::Encode(j)); }

    // Every file below the folder with its bytes (links by their target).
    std::map<std::string, Data> Snapshot() const {
        // Links are read with is_symlink before is_regular_file and recorded by their target text.
        // A link turned into a file, a file turned into a link, or any changed bytes therefore all
        // alter the map, and no link is read through.
        std::map<std::string, Data> files;
        for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
            const std::string name = fs::relative(e.path(), dir.Path()).generic_string();
            if (e.is_symlink())
                files[name] = Bytes("-> " + fs::read_symlink(e.path()).string());
            else if (e.is_regular_file())
                files[name] = ReadBytes(e.path().string());
            else
                files[name] = Bytes(e.is_directory() ? "folder" : "other");
        }
        return files;
    }

    // Expected warning for an open that ignores the journal; the archive's path is built in so it
    // matches the exact recorded line.
    std::string LeftAloneLine(const std::string& left) const {
        return "2:" + left + " was left alone: this program did not write it. " + file +
               " is opened read-only";
    }
    // Expected line for any refused change, on an Edit open or a DeleteEntryAt after a read-only
    // open.
    std::string RefusedLine(const std::string& left) const {
        return "4:Can't change " + file + ": this program did not write " + left +
               ". Remove that file to edit the archive";
    }

    // Opens as a reader, as the window does and as an editor: the first two
    // read the archive as it is after one warning, the last is refused with
    // one line; nothing on disk changes.
    void ExpectLeftAlone(const std::string& left, const std::vector<std::string>& readLines) {
        // A snapshot is taken before any open, so the final comparison covers whatever all three
        // opens and their Close calls did.
        const auto before = Snapshot();
        // Read and EditOrRead must both succeed, fall back to read-only, and report which journal
        // they ignored. readLines holds the further lines an open adds after the warning, such as
        // the unpack notice of a packed archive.
        for (auto access : {CBigFile::Access::Read, CBigFile::Access::EditOrRead}) {
            recorder.Clear();
            ASSERT_TRUE(big.Open(file, access));
            // The left-alone warning comes first, ahead of any line the read itself produces.
            std::vector<std::string> expected = {LeftAloneLine(left)};
            expected.insert(expected.end(), readLines.begin(), readLines.end());
            EXPECT_EQ(Lines(), expected);
            EXPECT_EQ(big.EntryCount(), 2);
            EXPECT_TRUE(big.IsReadOnly());
            EXPECT_EQ(big.JournalLeftAlone(), left);
            recorder.Clear();
            // Deleting on a read-only open must fail and give only the refusal line, which names
            // the ignored journal.
            EXPECT_FALSE(big.DeleteEntryAt(0));
            EXPECT_EQ(Lines(), std::vector<std::string>{RefusedLine(left)});
            big.Close();
        }
        recorder.Clear();
        // A plain Edit open has no read-only fallback, so it fails with the same refusal line.
        EXPECT_FALSE(big.Open(file, CBigFile::Access::Edit));
        EXPECT_EQ(Lines(), std::vector<std::string>{RefusedLine(left)});
        EXPECT_EQ(Snapshot(), before);
    }
};

TEST_F(ForeignJournalTest, NamesOutsideTheArchiveAreNeverActedOn) {
    using K = Journal::Kind;
    // Covers replacements and working copies that name files outside the archive's own names, plus
    // rollbacks with impossible lengths or offsets.
    const std::vector<std::pair<const char*, Journal>> journals = {
        {"a replacement naming a file elsewhere", Intent(K::Replace, victim)},
        {"a replacement naming a file beside", Intent(K::Replace, "readme.txt")},
        {"a replacement naming the archive", Intent(K::Replace, "x.big")},
        {"a replacement with a folder part", Intent(K::Replace, "../home/victim.txt")},
        {"a working copy elsewhere", Intent(K::Packed, "", victim)},
        {"the archive as its working copy", Intent(K::Packed, "", "x.big")},
        {"a working copy up the tree", Intent(K::Packed, "", "../home/victim.txt")},
        {"a rollback to 2^40 bytes", Rollback(int64_t{1} << 40)},
        {"a rollback to nothing", Rollback(0)},
        {"a page at 2^63", Rollback(16, {{INT64_MIN, Bytes("x")}})},
    };
    for (const auto& [what, j] : journals) {
        SCOPED_TRACE(what);
        WriteJournal(j);
        ExpectLeftAlone(journalPath, {});
        // Each journal is tried a second time with dirty set, so ignoring it cannot depend on that
        // flag.
        Journal dirty = j;  // a changed copy is opened for editing when believed
        dirty.dirty = true;
        WriteJournal(dirty);
        ExpectLeftAlone(journalPath, {});
    }
    // Checked once after all rows: neither the archive nor the user's file was written by any
    // open.
    EXPECT_EQ(ReadBytes(file), original);
    EXPECT_EQ(ReadBytes(victim), Bytes("the user's own words"));
}

TEST_F(ForeignJournalTest, OnlyARemovedJournalLetsTheArchiveBeEditedAgain) {
    // A journal naming the user's file locks the archive into read-only opens until someone
    // deletes it.
    WriteJournal(Intent(Journal::Kind::Replace, victim));
    ExpectLeftAlone(journalPath, {});
    // Removing the journal by hand is the way out; after it, Edit opens with no lines at all.
    fs::remove(journalPath);
    recorder.Clear();
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(big.DeleteEntryAt(0));
    big.Close();
    // Reopening shows one entry, so the deletion made before Close reached the file.
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Read));
    EXPECT_EQ(big.EntryCount(), 1);
}

TEST_F(ForeignJournalTest, APackedArchivesJournalIsLeftAloneToo) {
    // A packed archive gets unpacked on open. The journal names the victim as its working copy,
    // which must not be used or removed.
    Data packed = original;
    ASSERT_TRUE(Compress10FB(packed));
    WriteBytes(file, packed);
    WriteJournal(Intent(Journal::Kind::Packed, "", victim));
    const std::string copy = dir.File("mod/~x.big");
    // The read opens still unpack to the usual ~x.big beside the archive. The path is expected in
    // the line, yet the copy must be gone once all opens are closed.
    ExpectLeftAlone(journalPath, {"1:" + file + " is packed and will be unpacked to " + copy});
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(ReadBytes(file), packed);
}

// A name in the temporary folder is a guess away from anyone's: only the very
// file the journal's program made there goes, known by its identity.
TEST_F(ForeignJournalTest, ATemporaryCopyGoesOnlyWhenItIsTheFileItsProgramMade) {
    Data packed = original;
    ASSERT_TRUE(Compress10FB(packed));
    WriteBytes(file, packed);
    std::string temp;
    // A real temporary file made the program's way, so its device and node can be written into the
    // journal.
    ASSERT_TRUE(MakeTempFileName(fileio::DefaultEnv(), temp, "big"));
    fileio::FileId id;
    ASSERT_TRUE(fileio::IdentityOf(fileio::DefaultEnv(), temp, id));
    struct Case {
        const char* what;
        uint64_t device, node;
        bool removed;
    };
    // Removal happens only when both device and node match. A zero identity, or a node one off,
    // keeps the file. "its own" comes last because it is the case that removes temp.
    for (const Case& c :
         {Case{"no identity", 0, 0, false}, Case{"another file's", id.device, id.node + 1, false},
          Case{"its own", id.device, id.node, true}}) {
        SCOPED_TRACE(c.what);
        // Rewritten each round so the file exists when the journal names it.
        WriteBytes(temp, Bytes("someone's temporary file"));
        Journal j = Intent(Journal::Kind::Packed, "", temp);
        j.copyDevice = c.device;
        j.copyNode = c.node;
        WriteJournal(j);
        recorder.Clear();
        ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
        big.Close();
        EXPECT_EQ(fs::exists(temp), !c.removed);
        // The journal goes in every case, matched or not; only the temporary file's fate depends
        // on the identity.
        EXPECT_FALSE(fs::exists(journalPath));
        const std::string left = "2:" + temp + " was left alone: it may not be the copy of " + file;
        const std::vector<std::string> said = Lines();
        // The "may not be the copy" warning appears exactly once when the file is kept and never
        // when it is removed.
        EXPECT_EQ(std::count(said.begin(), said.end(), left), c.removed ? 0 : 1);
        EXPECT_EQ(ReadBytes(file), packed);
    }
}

#ifndef _WIN32  // MinGW's std::filesystem neither makes nor follows links; Windows has no FIFOs

// Links out under every name the program makes beside an archive, and the
// files they reach.
struct LinkedNamesTest : ForeignJournalTest {
    // target exists, written in SetUp; missing is never created, so a dangling link can be tested
    // and any file made through it would show up.
    std::string target = dir.File("home/notes.txt");
    std::string missing = dir.File("home/missing.txt");
    void SetUp() override {
        ForeignJournalTest::SetUp();
        WriteBytes(target, Bytes("notes"));
    }
    void Link(const std::string& name, const std::string& to) {
        // Link names are relative to the archive's folder mod/, where the program makes its copies
        // and journals.
        fs::create_symlink(to, dir.File("mod/" + name));
    }
    // Replaces the archive with its packed form, so opens make a working copy beside it.
    void Pack() {
        Data packed = original;
        ASSERT_TRUE(Compress10FB(packed));
        WriteBytes(file, packed);
    }
};

TEST_F(LinkedNamesTest, AJournalThatIsALinkOrAFifoIsLeftAlone) {
    // Run once with a live link target and once with a dangling one.
    for (const std::string& to : {target, missing}) {
        SCOPED_TRACE(to);
        Link("x.big-journal", to);
        ExpectLeftAlone(journalPath, {});
        Link("x.big-journal-new", to);  // only a journal there makes it looked at
        ExpectLeftAlone(journalPath, {});
        fs::remove(journalPath);
        // With only the -new link left, it is the file reported as ignored.
        ExpectLeftAlone(journalPath + "-new", {});
        fs::remove(journalPath + "-new");
    }
    // A FIFO under the journal's name: opening it for reading would block until a writer appears,
    // so the open must not read it that way.
    ASSERT_EQ(mkfifo(journalPath.c_str(), 0600), 0);
    ExpectLeftAlone(journalPath, {});  // without waiting for a writer that never comes
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(ReadBytes(target), Bytes("notes"));
}

TEST_F(LinkedNamesTest, NoFileIsCreatedOrEmptiedThroughALink) {
    Pack();
    // Every name the program could pick for the copy and its journals is already a link to target;
    // ~x01.big dangles.
    for (const char* name : {"~x.big", "~x.big-journal", "~x.big-journal-new"}) Link(name, target);
    Link("~x01.big", missing);
    WriteBytes(dir.File("new.txt"), Bytes("new entry"));
    const auto before = Snapshot();
    fileio::ClearFaults();
    // From here every file the program creates is recorded with its flags and mode.
    fileio::RecordCreations();
    // Read, edited, packed back and rebuilt: every file made beside it is new.
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
    // ~x.big is taken by a link, so the working copy moves on to the first free numbered name.
    EXPECT_EQ(big.Path(), dir.File("mod/~x00.big"));
    ASSERT_TRUE(big.ImportFile("new.txt", dir.File("new.txt"), false));
    ASSERT_TRUE(big.Commit());
    ASSERT_TRUE(big.Rebuild());
    big.Close();
    // Every creation, whether copy, journal, rebuilt file or packed file, must be exclusive and
    // must not follow a link, so none of the prepared links can be written through.
    for (const fileio::Creation& c : fileio::Creations()) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(c.exclusive);
        EXPECT_FALSE(c.followsLink);
    }
    EXPECT_GE(fileio::Creations().size(), 4u);  // the copy, journals, the rebuilt and packed files
    fileio::ClearFaults();
    // After removing the archive, whose bytes changed, and new.txt, the folder must match the
    // start exactly. The links are untouched and no working copy or journal remains.
    auto after = Snapshot();
    after.erase("mod/x.big");
    auto expected = before;
    expected.erase("mod/x.big");
    expected.erase("new.txt");
    after.erase("new.txt");
    EXPECT_EQ(after, expected);
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Read));
    // Two original entries plus the imported one, after commit, rebuild and packing back.
    EXPECT_EQ(big.EntryCount(), 3);
}

// A neighbour in a shared folder puts a link under the working copy's name
// and takes it away again, over and over: the copy is made new, so it never
// lands in the link's target, whoever wins each race.
TEST_F(LinkedNamesTest, ALinkRacingTheWorkingCopysCreationNeverReceivesIt) {
    Pack();
    std::atomic<bool> stop{false};
    const std::string name = dir.File("mod/~x.big");
    // Keeps creating and removing a link to target under the working copy's name for as long as
    // the opens run.
    std::thread neighbour([&] {
        while (!stop) {
            symlink(target.c_str(), name.c_str());
            unlink(name.c_str());
        }
    });
    int opened = 0;
    // 200 opens give the race many chances. An open may fail when the neighbour unlinks a copy the
    // program made, so only some must succeed.
    for (int i = 0; i < 200; ++i) {
        opened += big.Open(file, CBigFile::Access::Read) ? 1 : 0;
        big.Close();
    }
    stop = true;
    neighbour.join();
    EXPECT_GT(opened, 0);  // the neighbour may remove a copy it did not make, too
    // Whoever won each race, the link's target still holds its own bytes.
    EXPECT_EQ(ReadBytes(target), Bytes("notes"));
    // Drops whatever lines the racing opens recorded.
    recorder.Clear();
}

TEST_F(LinkedNamesTest, ExportReplacesALinkAtItsDestinationAndNeverWritesThroughIt) {
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Read));
    const std::string out = dir.File("out");
    fs::create_directory(out);
    // Both export destinations are links in advance, one to a live file and one dangling.
    fs::create_symlink(target, out + "/a.txt");
    fs::create_symlink(missing, out + "/b.txt");
    ASSERT_TRUE(big.Export("a.txt", out + "/a.txt"));
    ASSERT_TRUE(big.Export("b.txt", out + "/b.txt"));
    for (const char* name : {"a.txt", "b.txt"}) {
        // Each destination must end up a regular file holding the entry, not a link.
        EXPECT_FALSE(fs::is_symlink(out + "/" + name)) << name;
    }
    EXPECT_EQ(ReadBytes(out + "/a.txt"), Bytes("alpha"));
    EXPECT_EQ(ReadBytes(out + "/b.txt"), Bytes("bravo"));
    EXPECT_EQ(ReadBytes(target), Bytes("notes"));
    EXPECT_FALSE(fs::exists(missing));
    // Exactly the two exports sit in out, with nothing left over from replacing the links.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST_F(LinkedNamesTest, FilesMadeForAnArchiveGetNoMoreAccessThanIt) {
    Pack();
    // Under umask 022 a file made with the common 0666 would get 0644. Expecting 0600 shows the
    // modes follow the 0600 archive rather than the umask.
    const mode_t mask = umask(022);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    WriteBytes(dir.File("new.txt"), Bytes("new entry"));
    fileio::ClearFaults();
    fileio::RecordCreations();
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
    struct stat copy, journal;
    ASSERT_EQ(stat(big.Path().c_str(), &copy), 0);
    ASSERT_EQ(stat(journalPath.c_str(), &journal), 0);
    // The working copy and its journal are checked on disk before Close packs the copy back.
    EXPECT_EQ(copy.st_mode & 0777, 0600u);
    EXPECT_EQ(journal.st_mode & 0777, 0600u);
    ASSERT_TRUE(big.ImportFile("new.txt", dir.File("new.txt"), true));
    big.Close();
    // The previous umask is restored before the checks, so a failed expectation does not leave 022
    // set.
    umask(mask);
    for (const fileio::Creation& c : fileio::Creations()) {
        SCOPED_TRACE(c.path);
        // No creation may carry any bit beyond owner read and write.
        EXPECT_EQ(c.permissions & ~0600, 0);
    }
    EXPECT_GE(fileio::Creations().size(), 2u);  // the working copy and its journal
    fileio::ClearFaults();
    struct stat packed;
    ASSERT_EQ(stat(file.c_str(), &packed), 0);
    EXPECT_EQ(packed.st_mode & 0777, 0600u);  // packed back, with its own mode
}

#endif

}  // namespace
