/*
 * Tests how CBigFile places data in an archive file as it is edited: imports, replaced data,
 * renames, deletions, compression and decompression, and which edits are refused with which log
 * line. Each test writes an archive image, opens it through the fixture's engine object, edits it,
 * then closes it and compares the file byte by byte with an image from LayoutArchive or
 * BuildArchive, patched by hand where stale bytes must survive. The directory end P in the traces
 * is 16 header bytes, plus 8 bytes, the name and one more byte per entry, plus 3 trailer bytes,
 * rounded up to a multiple of 16. Data starting at or before P are moved to the end of the file,
 * lowest offset first, until none lie in the directory's way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "codec/codec10fb.h"
#include "tests/support/byte_compare.h"
#include "tests/support/open_archive.h"
#include "tests/support/stream_bytes.h"

namespace {

namespace fs = std::filesystem;

// Writes v big-endian into four bytes starting at at, the byte order of a directory record's
// offset and size fields; the caller must have made b long enough.
void PutBE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Overwrites bytes in place and never grows b, so the caller resizes first when data reach past
// the end.
void Put(std::vector<uint8_t>& b, size_t at, const std::vector<uint8_t>& data) {
    std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// "name@offset+size/unpacked" per entry, to compare directories at a glance.
std::vector<std::string> Describe(const CBigFile& big) {
    // Entries are listed in directory order, not offset order, so the expected vectors follow the
    // order records were written; an uncompressed entry shows unpackedSize 0.
    std::vector<std::string> out;
    for (const BigEntry& e : big.Entries())
        out.push_back(e.name + "@" + std::to_string(e.offset) + "+" + std::to_string(e.size) + "/" +
                      std::to_string(e.unpackedSize));
    return out;
}

// Compresses a copy in place with the codec under test; a failure is recorded by EXPECT_TRUE but
// the test goes on with whatever bytes remain.
std::vector<uint8_t> Pack(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

// 400 bytes of text that compresses well.
std::vector<uint8_t> Text() {
    // The 45-character sentence is repeated nine times (405 characters) and cut to exactly 400, so
    // the unpacked size in later checks is 400.
    std::string text;
    while (text.size() < 400) text += "the quick brown fox jumps over the lazy dog. ";
    return Bytes(text.substr(0, 400));
}

// Five bytes, so an entry at offset 36 ends the file at 41.
const std::vector<uint8_t> kHello = Bytes("hello");

// A second engine object on the same files, with its own recorder.
struct Viewer {
    // Runs after both members are built; recorder is declared before big, so it is built first and
    // destroyed last, outliving the log it is attached to.
    Viewer() { big.log.AttachChild(&recorder); }
    LogRecorder recorder;
    CBigFile big;
};

struct EditLayoutTest : ::testing::Test, ArchiveFixture {
    // The log lines of the open are cleared so each test's Lines() holds only what its own edits
    // wrote.
    void OpenBytes(const std::vector<uint8_t>& bytes) {
        file = Write("a.big", bytes);
        ASSERT_TRUE(big.Open(file));
        recorder.Clear();
    }
    // The archive's bytes once the engine has let go of it.
    std::vector<uint8_t> ClosedBytes() {
        // Closing first writes any pending header update, so the bytes returned are the final
        // layout rather than an intermediate one.
        big.Close();
        return ReadBytes(file);
    }
    std::string file;
};

TEST_F(EditLayoutTest, ImportsIntoAnEmptyArchiveMoveDataBehindTheGrowingDirectory) {
    // Create makes a new file rather than opening an image, so this test starts from the engine's
    // own empty archive.
    file = dir.File("a.big");
    ASSERT_TRUE(big.Create(file));
    // Written at offset 0, then moved to the end until it lies beyond P = 32:
    // 0 -> 16 -> 21 -> 26 -> 31 -> 36.
    ASSERT_TRUE(big.ImportFile("a", Write("a.txt", kHello), false));
    // P is 16 + 10 + 3 = 29 rounded to 32; 36 is the first offset in the chain that lies beyond
    // 32.
    EXPECT_EQ(Describe(big), std::vector<std::string>{"a@36+5/0"});
    EXPECT_EQ(big.FileSize(), 41);
    EXPECT_TRUE(SameBytes(ClosedBytes(), LayoutArchive({{"a", 36, kHello}}, 41)));

    // 16 + 10 + 11 + 3 = 40, P = 48; the lowest offset moves first:
    // a 36 -> 44, bc 41 -> 49, a 44 -> 52.
    ASSERT_TRUE(big.Open(file));
    ASSERT_TRUE(big.ImportFile("bc", Write("bc.txt", Bytes("xyz")), false));
    // GetHeaderSize is the unrounded directory size, 40, while data must clear the rounded 48.
    EXPECT_EQ(big.GetHeaderSize(), 40);
    EXPECT_EQ(Describe(big), (std::vector<std::string>{"a@52+5/0", "bc@49+3/0"}));
    EXPECT_TRUE(
        SameBytes(ClosedBytes(), LayoutArchive({{"a", 52, kHello}, {"bc", 49, Bytes("xyz")}}, 57)));
    // Moving data to make room for the directory writes no log line.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(EditLayoutTest, EmptyFileInAnEmptyArchiveGoesToTheDirectoryEnd) {
    OpenBytes(BuildArchive({}));
    ASSERT_TRUE(big.ImportFile("e", Write("e.txt", {}), false));
    EXPECT_EQ(Describe(big), std::vector<std::string>{"e@32+0/0"});
    EXPECT_TRUE(SameBytes(ClosedBytes(), LayoutArchive({{"e", 32, {}}}, 32)));
    ASSERT_TRUE(big.Open(file));
    EXPECT_EQ(Describe(big), std::vector<std::string>{"e@32+0/0"});
}

TEST_F(EditLayoutTest, ImportReplacesAnyCaseAndKeepsTheStoredName) {
    // P = 48: a at 48, b at 52, 60 bytes.
    OpenBytes(BuildArchive({{"Data\\A.txt", Bytes("aaaa")}, {"b", Bytes("bbbbbbbb")}}));
    // The lookup ignores case, so this replaces Data\A.txt, and the stored spelling is kept rather
    // than the one passed in.
    ASSERT_TRUE(big.ImportFile("data\\a.TXT", Write("z", Bytes("zz")), false));
    // The new 2 bytes do not fit a's old 4-byte place, which lies at P, so they go to the end at
    // 60 instead.
    EXPECT_EQ(Describe(big), (std::vector<std::string>{"Data\\A.txt@60+2/0", "b@52+8/0"}));
    EXPECT_TRUE(Lines().empty());
    std::vector<uint8_t> expected =
        LayoutArchive({{"Data\\A.txt", 60, Bytes("zz")}, {"b", 52, Bytes("bbbbbbbb")}}, 62);
    Put(expected, 48, Bytes("aaaa"));  // the old data stay as dead space
    EXPECT_TRUE(SameBytes(ClosedBytes(), expected));
}

TEST_F(EditLayoutTest, ReplacementPatchesTheRecordAndTheArchiveSizeOnly) {
    // P = 48: a at 48, b at 53, 59 bytes.
    OpenBytes(BuildArchive({{"a", Bytes("first")}, {"b", Bytes("second")}}));
    // The bytes before the edit, patched below into what the file must hold right after Commit,
    // before any close.
    std::vector<uint8_t> patched = ReadBytes(file);
    // Index 1 is b, the entry placed last, so its 7 bytes grow it in place from 53 to 60 instead
    // of moving it.
    ASSERT_TRUE(big.WriteEntryData(1, Bytes("SECOND!")));
    ASSERT_TRUE(big.Commit());
    // On disk (a checked write has reached the file): data and b's size, and
    // the archive-size field follows the longer file at once (a stale one
    // would make the archive unreadable until the next header update).
    patched.push_back(0);
    Put(patched, 53, Bytes("SECOND!"));
    // b's record starts at 16 + 10 = 26; its big-endian size field ends at byte 26 + 7, so only
    // that low byte changes from 6 to 7.
    patched[26 + 7] = 7;
    // The archive-size field is little-endian at byte 4; 60 fits in its low byte.
    patched[4] = 60;
    EXPECT_TRUE(SameBytes(ReadBytes(file), patched));
    // Only b's record changed: a still lies at P, where an update would move it from.
    EXPECT_EQ(Describe(big), (std::vector<std::string>{"a@48+5/0", "b@53+7/0"}));
    EXPECT_EQ(big.FileSize(), 60);
    // The header still has to be rewritten, so the object stays modified after Commit.
    EXPECT_TRUE(big.IsModified());
    // Closing updates the header, which moves a from P to the end.
    EXPECT_TRUE(
        SameBytes(ClosedBytes(),
                  LayoutArchive({{"a", 60, Bytes("first")}, {"b", 53, Bytes("SECOND!")}}, 65)));
}

TEST_F(EditLayoutTest, PlacementOfReplacedData) {
    // Four entries a, b, c, d: P = 64, data from 80 on, stale '.' bytes between.
    const std::vector<PlacedEntry> gapAfterA = {{"a", 80, std::vector<uint8_t>(8, 'a')},
                                                {"b", 96, std::vector<uint8_t>(8, 'b')},
                                                {"c", 104, std::vector<uint8_t>(8, 'c')},
                                                {"d", 112, std::vector<uint8_t>(8, 'd')}};
    // File order b, gap, c, a, gap, d.
    const std::vector<PlacedEntry> shuffled = {{"a", 104, std::vector<uint8_t>(8, 'a')},
                                               {"b", 80, std::vector<uint8_t>(8, 'b')},
                                               {"c", 96, std::vector<uint8_t>(8, 'c')},
                                               {"d", 120, std::vector<uint8_t>(8, 'd')}};
    // File order a, d, gap, b, c.
    const std::vector<PlacedEntry> gapAfterD = {{"a", 80, std::vector<uint8_t>(8, 'a')},
                                                {"b", 104, std::vector<uint8_t>(8, 'b')},
                                                {"c", 112, std::vector<uint8_t>(8, 'c')},
                                                {"d", 88, std::vector<uint8_t>(8, 'd')}};
    // Each row names a layout and file length, the entry index and size of the new data, and the
    // offset and file length the engine must then report.
    struct Case {
        const char* what;
        const std::vector<PlacedEntry>& layout;
        size_t length;
        int index;
        size_t size;
        int32_t offset;
        size_t newLength;
    };
    // Traced for gapAfterA: a 80 to 88, gap 88 to 96, b 96 to 104, c 104 to 112, d 112 to 120;
    // rewriting b with 16 bytes fills 88 to 104, the gap plus b's own place; 17 bytes go to 120,
    // making 137.
    for (const Case& c : std::vector<Case>{
             {"first gap that is long enough", gapAfterA, 120, 2, 8, 88, 120},
             {"no gap long enough: end of file", gapAfterA, 120, 2, 9, 120, 129},
             {"a gap and the entry's own old place together", gapAfterA, 120, 1, 16, 88, 120},
             {"longer than gap and own place: end of file", gapAfterA, 120, 1, 17, 120, 137},
             {"own place behind no candidate: end of file", gapAfterA, 120, 0, 7, 120, 127},
             {"last-placed entry shrinks in place", gapAfterA, 120, 3, 4, 112, 120},
             {"last-placed entry grows in place", gapAfterA, 120, 3, 12, 112, 124},
             {"gaps are tried in directory order", shuffled, 128, 2, 8, 112, 128},
             {"the gap behind the last directory entry is never tried", gapAfterD, 120, 0, 8, 120,
              128},
         }) {
        SCOPED_TRACE(c.what);
        // Filling the unused bytes with '.' makes any write into a gap, or past the old end, show
        // up in the byte comparison.
        std::vector<uint8_t> expected = LayoutArchive(c.layout, c.length, '.');
        OpenBytes(expected);
        const std::vector<uint8_t> data(c.size, 'R');
        ASSERT_TRUE(big.WriteEntryData(c.index, data));
        EXPECT_EQ(big.EntryAt(c.index).offset, c.offset);
        EXPECT_EQ(big.FileSize(), static_cast<int32_t>(c.newLength));

        // Grows the expected image only when the data were appended; a shrinking last entry leaves
        // the file at its old length.
        expected.resize(std::max(expected.size(), c.newLength));
        Put(expected, static_cast<size_t>(c.offset), data);
        // Single-letter names make each record 10 bytes, so entry i's offset field is at 16 + 10i
        // and its size field at 20 + 10i.
        PutBE(expected, 16 + 10 * static_cast<size_t>(c.index), static_cast<uint32_t>(c.offset));
        PutBE(expected, 20 + 10 * static_cast<size_t>(c.index), static_cast<uint32_t>(c.size));
        // The archive-size field is little-endian, unlike the big-endian record fields patched
        // just above.
        for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<uint8_t>(c.newLength >> (8 * i));
        EXPECT_TRUE(SameBytes(ClosedBytes(), expected));
    }
}

TEST_F(EditLayoutTest, NewDataNeverCoverAnotherEntrysData) {
    // An empty entry sharing the last offset with another entry's data lies
    // "last" by its offset, but its data may not be rewritten there.
    OpenBytes(LayoutArchive({{"e", 64, {}}, {"a", 64, std::vector<uint8_t>(8, 'a')}}, 72, '.'));
    // Offset 64 is also where a's 8 bytes start, so e's 3 bytes go to the end of the file at 72.
    ASSERT_TRUE(big.WriteEntryData(0, Bytes("xyz")));
    EXPECT_EQ(big.EntryAt(0).offset, 72);
    // a's bytes must be untouched on disk right after the write, not just after a close.
    EXPECT_EQ(Slice(ReadBytes(file), 64, 8), std::vector<uint8_t>(8, 'a'));

    big.Close();
    // Entries that overlap (b lies inside a, as other tools may write them):
    // the "gap" behind b is a's data.
    std::vector<uint8_t> bytes = LayoutArchive({{"a", 80, std::vector<uint8_t>(16, 'a')},
                                                {"b", 84, std::vector<uint8_t>(4, 'a')},
                                                {"c", 100, Bytes("cccc")},
                                                {"d", 112, std::vector<uint8_t>(8, 'd')}},
                                               120, '.');
    OpenBytes(bytes);
    // The space from b's end at 88 up to c is taken as free only by its offsets; it overlaps a,
    // which runs to 96, so the 20 bytes go to the end at 120.
    ASSERT_TRUE(big.WriteEntryData(2, std::vector<uint8_t>(20, 'C')));
    EXPECT_EQ(big.EntryAt(2).offset, 120);
    EXPECT_EQ(Slice(ReadBytes(file), 80, 16), std::vector<uint8_t>(16, 'a'));
}

TEST_F(EditLayoutTest, HeaderSizeAndDirectoryPadding) {
    // With no archive open the directory is the 16-byte header plus the 3-byte trailer.
    EXPECT_EQ(big.GetHeaderSize(), 19);
    // Stale bytes where the directory's trailer and padding go, and behind P.
    std::vector<uint8_t> bytes =
        LayoutArchive({{"a", 64, Bytes("A")}, {"bc", 65, Bytes("BC")}}, 67);
    // Bytes 37 to 63 lie between the end of the records (16 + 10 + 11) and a's data at 64; 0xEE
    // marks them as stale.
    std::fill(bytes.begin() + 37, bytes.begin() + 64, 0xEE);
    OpenBytes(bytes);
    // 16 + 10 + 11 + 3 = 40, rounded to P = 48, which is below a's data at 64, so the update moves
    // nothing.
    EXPECT_EQ(big.GetHeaderSize(), 40);
    ASSERT_TRUE(big.UpdateHeader());
    // The update zeroes the trailer and padding from 37 up to P = 48 only; the 0xEE bytes from 48
    // to 63 stay.
    std::fill(bytes.begin() + 37, bytes.begin() + 48, 0);
    EXPECT_TRUE(SameBytes(ClosedBytes(), bytes));
}

TEST_F(EditLayoutTest, DeleteRewritesOnlyTheDirectory) {
    const std::string longName(20, 'b');
    // P = 80 with the long name, 48 without it.
    OpenBytes(BuildArchive({{"a", Bytes("A1")}, {longName, Bytes("B22")}, {"c", Bytes("C333")}}));
    const std::vector<uint8_t> before = ReadBytes(file);
    // The first letter is changed to upper case, so the delete has to find the entry regardless of
    // case.
    ASSERT_TRUE(big.DeleteEntry("B" + longName.substr(1)));
    // The remaining entries keep their offsets; a smaller directory moves no data.
    EXPECT_EQ(Describe(big), (std::vector<std::string>{"a@80+2/0", "c@85+4/0"}));
    EXPECT_TRUE(Lines().empty());
    // Data and the old directory's bytes behind the new P stay as they were.
    std::vector<uint8_t> expected = before;
    const std::vector<uint8_t> front =
        LayoutArchive({{"a", 80, Bytes("A1")}, {"c", 85, Bytes("C333")}}, before.size());
    // Only the first 48 bytes, the new header, records and padding, are taken from the fresh
    // image; everything behind P is the old file.
    std::copy(front.begin(), front.begin() + 48, expected.begin());
    EXPECT_TRUE(SameBytes(ClosedBytes(), expected));
}

TEST_F(EditLayoutTest, DeletingTheOnlyEntryLeavesTheHeaderOfAnEmptyArchive) {
    OpenBytes(BuildArchive({{"a", kHello}}));
    std::vector<uint8_t> expected = ReadBytes(file);
    // The lookup ignores case, so "A" finds a.
    ASSERT_TRUE(big.DeleteEntry("A"));
    EXPECT_EQ(big.EntryCount(), 0);
    // The first 16 bytes become the header of an archive with no entries; the old record and data
    // behind them stay in the file.
    Put(expected, 0, {'B', 'I', 'G', 'F', 37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16});
    EXPECT_TRUE(SameBytes(ClosedBytes(), expected));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(EditLayoutTest, RenameAndDeleteRefusals) {
    OpenBytes(BuildArchive({{"a", kHello}, {"b", Bytes("xyz")}}));
    const std::vector<uint8_t> before = ReadBytes(file);
    const std::vector<std::string> entries = Describe(big);
    // One character past the 258 that a reader accepts.
    const std::string tooLong(259, 'n');
    struct Case {
        std::function<Result()> call;
        std::string line;
    };
    // Each refused call must fail, write exactly its one log line and leave the directory as it
    // was; the rows cover a name clash in either case, an empty name, an out-of-range index and an
    // overlong name.
    for (const Case& c : std::vector<Case>{
             {[&] { return big.RenameEntry(0, "A"); },
              "4:Can't rename a to A - file is already in bigfile"},
             {[&] { return big.RenameEntry(0, "B"); },
              "4:Can't rename a to B - file is already in bigfile"},
             {[&] { return big.RenameEntry(1, ""); }, "4:Invalid name specified for renaming b"},
             {[&] { return big.RenameEntry(2, "x"); },
              "4:2 is an illegal index. File has 2 entries"},
             {[&] { return big.RenameEntry(0, tooLong); },
              "4:" + tooLong + " is longer than 258 characters and can't be a name in a BIG file"},
             {[&] { return big.DeleteEntry("zz"); }, "4:Can't delete file, zz is not in " + file},
             {[&] { return big.DeleteEntry(""); }, "4:Can't delete - invalid name specified"},
             {[&] { return big.DeleteEntryAt(-1); },
              "4:-1 is an illegal index. File has 2 entries"},
         }) {
        SCOPED_TRACE(c.line);
        recorder.Clear();
        // Result is used in a boolean context, so a failed call reads as false.
        EXPECT_FALSE(c.call());
        EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(Describe(big), entries);
    }
    // No refusal marks the archive modified, so closing writes nothing and the file stays equal to
    // before.
    EXPECT_FALSE(big.IsModified());
    EXPECT_EQ(ClosedBytes(), before);
}

TEST_F(EditLayoutTest, DataBeginningExactlyAtTheDirectoryEndAreMoved) {
    // P = 48 before and after: a at 48 moves all the same, b at 53 stays.
    OpenBytes(BuildArchive({{"a", kHello}, {"b", Bytes("xyz")}}));
    // "c" is as long as "b", so P stays 48, yet a starts exactly at 48 and is moved to the end at
    // 56.
    ASSERT_TRUE(big.RenameEntry(1, "c"));
    EXPECT_EQ(Describe(big), (std::vector<std::string>{"a@56+5/0", "c@53+3/0"}));
    EXPECT_TRUE(
        SameBytes(ClosedBytes(), LayoutArchive({{"a", 56, kHello}, {"c", 53, Bytes("xyz")}}, 61)));
}

TEST_F(EditLayoutTest, LongerNameMovesTheDataInTheWayAndZeroesTheirOldPlace) {
    // P grows from 48 to 64; lowest first: a 48 -> 56, b 53 -> 61, a 56 -> 64,
    // b 61 -> 69, a 64 -> 72.
    OpenBytes(BuildArchive({{"a", kHello}, {"b", Bytes("xyz")}}));
    const std::string name(20, 'b');
    // 16 + 10 + 29 + 3 = 58 rounded to 64; each move sends the lowest entry to the end, and the
    // chain stops once both lie beyond 64.
    ASSERT_TRUE(big.RenameEntry(1, name));
    EXPECT_EQ(Describe(big), (std::vector<std::string>{"a@72+5/0", name + "@69+3/0"}));
    EXPECT_TRUE(
        SameBytes(ClosedBytes(), LayoutArchive({{"a", 72, kHello}, {name, 69, Bytes("xyz")}}, 77)));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(EditLayoutTest, CompressThenDecompressInPlaceRestoresTheArchive) {
    // P = 48; head at 64 so that no header update moves anything.
    const std::vector<uint8_t> original =
        LayoutArchive({{"head", 64, Bytes("head!")}, {"tail", 69, Text()}}, 469);
    OpenBytes(original);
    // The packed size the engine should record is the codec's output for the same text.
    const int32_t packedSize = static_cast<int32_t>(Pack(Text()).size());
    // The packed data are shorter than the 400 bytes, so they stay at 69 and the file keeps its
    // length of 469.
    ASSERT_TRUE(big.CompressEntry("tail"));
    EXPECT_EQ(big.EntryAt(1).offset, 69);
    EXPECT_EQ(big.EntryAt(1).size, packedSize);
    EXPECT_EQ(big.EntryAt(1).unpackedSize, 400);
    EXPECT_EQ(big.FileSize(), 469);
    EXPECT_TRUE(Lines().empty());
    // Export unpacks the data, so the file on disk holds the original text.
    ASSERT_TRUE(big.Export("tail", dir.File("out")));
    EXPECT_EQ(ReadBytes(dir.File("out")), Text());

    // The name lookup ignores case, as with the other calls that take a name.
    ASSERT_TRUE(big.DecompressEntry("TAIL"));
    EXPECT_EQ(Describe(big)[1], "tail@69+400/0");
    EXPECT_EQ(big.FileSize(), 469);
    // Unpacking writes the 400 bytes back into the same place and clears unpackedSize, so the
    // closed file is the original byte for byte.
    EXPECT_TRUE(SameBytes(ClosedBytes(), original));
}

TEST_F(EditLayoutTest, DecompressedDataThatOutgrowTheirPlaceGoToTheEnd) {
    const std::vector<uint8_t> packed = Pack(Text());
    const int32_t s = static_cast<int32_t>(packed.size());
    // q starts right behind p's packed data, so unpacking p leaves it no room to grow in place.
    OpenBytes(LayoutArchive({{"p", 64, packed}, {"q", 64 + s, Bytes("q!")}}, 66 + packed.size()));
    ASSERT_TRUE(big.DecompressEntryAt(0));
    // With no gap long enough, the 400 unpacked bytes go to the old end of the file at 66 + s.
    EXPECT_EQ(Describe(big)[0], "p@" + std::to_string(66 + s) + "+400/0");
    std::vector<uint8_t> expected =
        LayoutArchive({{"p", 66 + s, Text()}, {"q", 64 + s, Bytes("q!")}}, 466 + packed.size());
    // p's packed bytes remain at 64 as dead space.
    Put(expected, 64, packed);
    EXPECT_TRUE(SameBytes(ClosedBytes(), expected));
}

TEST_F(EditLayoutTest, ConversionRefusals) {
    const std::vector<uint8_t> stream = {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC};
    // The four entries cover plain text, a packed stream, an empty entry and a stream that cannot
    // be unpacked.
    OpenBytes(BuildArchive({{"text", Bytes("plain text here")},
                            {"packed", stream},
                            {"empty", {}},
                            {"zero", {0x10, 0xFB, 0, 0, 0, 0xFC, 0, 0}}}));
    const std::vector<uint8_t> before = ReadBytes(file);
    const std::vector<std::string> entries = Describe(big);
    struct Case {
        std::function<Result()> call;
        std::string line;
    };
    // Each refusal must write one log line and change neither the directory nor the file.
    for (const Case& c : std::vector<Case>{
             {[&] { return big.CompressEntry("packed"); }, "4:packed is already compressed"},
             {[&] { return big.DecompressEntry("text"); }, "4:text is not compressed"},
             {[&] { return big.DecompressEntry("zero"); }, "4:Error while decompressing zero"},
             {[&] { return big.CompressEntry("empty"); }, "4:Error while compressing empty"},
             {[&] { return big.CompressEntry("none"); },
              "4:Can't compress file, none is not in " + file},
             {[&] { return big.DecompressEntry(""); },
              "4:Can't decompress - invalid name specified"},
             {[&] { return big.DecompressEntryAt(4); },
              "4:4 is an illegal index. File has 4 entries"},
         }) {
        SCOPED_TRACE(c.line);
        recorder.Clear();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(Describe(big), entries);
    }
    EXPECT_EQ(ClosedBytes(), before);
}

TEST_F(EditLayoutTest, ImportRefusals) {
    OpenBytes(BuildArchive({{"a", kHello}}));
    const std::vector<uint8_t> before = ReadBytes(file);
    const std::string disk = Write("disk.txt", Bytes("disk"));
    const std::string missing = dir.File("missing.txt");
    const std::string tooLong(259, 'n');
    struct Case {
        std::string name, diskPath, line;
    };
    // An empty archive name and an empty disk path both give the same log line.
    for (const Case& c : std::vector<Case>{
             {"", disk, "4:Nullpointer error or no name specified"},
             {"x", "", "4:Nullpointer error or no name specified"},
             {"x", missing, "4:Can't open " + missing + " for reading"},
             {tooLong, disk,
              "4:" + tooLong + " is longer than 258 characters and can't be a name in a BIG file"},
         }) {
        SCOPED_TRACE(c.line);
        recorder.Clear();
        EXPECT_FALSE(big.ImportFile(c.name, c.diskPath, false));
        EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
        // No refused import adds an entry.
        EXPECT_EQ(big.EntryCount(), 1);
    }
    EXPECT_EQ(ClosedBytes(), before);

    // 258 characters are the most a reader takes.
    ASSERT_TRUE(big.Open(file));
    // 258 characters, the limit that is accepted; reopening checks that the name reads back in
    // full.
    ASSERT_TRUE(big.ImportFile(tooLong.substr(1), disk, false));
    big.Close();
    ASSERT_TRUE(big.Open(file));
    EXPECT_EQ(big.EntryAt(1).name, tooLong.substr(1));
}

TEST_F(EditLayoutTest, CompressFlagAppliesBelow15MB) {
    OpenBytes(BuildArchive({}));
    // 15728640 is 15 × 1048576; one byte below it is compressed, a file of exactly that size is
    // stored as it is.
    const std::string below = Write("below.bin", std::vector<uint8_t>(15728639, 'q'));
    const std::string limit = Write("limit.bin", std::vector<uint8_t>(15728640, 'q'));
    ASSERT_TRUE(big.ImportFile("below", below, true));
    ASSERT_TRUE(big.ImportFile("limit", limit, true));
    // The oversized file still gets imported; it only logs a warning and skips compression.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "1:Compressing " + below,
                           "2:Can't compress files which are greater than 15 MB (" + limit + ")"}));
    EXPECT_EQ(big.EntryAt(0).unpackedSize, 15728639);
    // The repeated byte packs to under 1 MiB.
    EXPECT_LT(big.EntryAt(0).size, 1 << 20);
    EXPECT_EQ(big.EntryAt(1).size, 15728640);
    // Stored uncompressed, so its size is the full file length and unpackedSize stays 0.
    EXPECT_EQ(big.EntryAt(1).unpackedSize, 0);
    ASSERT_TRUE(big.Export("below", dir.File("out")));
    EXPECT_TRUE(ReadBytes(dir.File("out")) == std::vector<uint8_t>(15728639, 'q'));
}

TEST_F(EditLayoutTest, ImportedStreamsKeepTheirDeclaredSize) {
    OpenBytes(BuildArchive({{"a", kHello}}));
    // Both declare 256 bytes; only 8 stored bytes or more count as compressed.
    const std::string eight = Write("8", {0x10, 0xFB, 0x00, 0x01, 0x00, 0xFC, 0, 0});
    const std::string seven = Write("7", {0x10, 0xFB, 0x00, 0x01, 0x00, 0xFC, 0});
    // Files are stored as they are; a stream of at least 8 bytes gets its declared size recorded
    // as unpackedSize, a 7-byte one is taken as plain data.
    ASSERT_TRUE(big.ImportFile("s8", eight, false));
    ASSERT_TRUE(big.ImportFile("s7", seven, false));
    EXPECT_EQ(big.EntryAt(1).unpackedSize, 256);
    EXPECT_EQ(big.EntryAt(2).unpackedSize, 0);
    const std::vector<std::string> entries = Describe(big);

    // Asking to compress a file that is already a stream fails after the "Compressing" line and
    // adds no entry.
    EXPECT_FALSE(big.ImportFile("again", eight, true));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"1:Compressing " + eight,
                                                 "4:Error while compressing " + eight}));
    EXPECT_EQ(Describe(big), entries);
}

TEST_F(EditLayoutTest, ArchiveInUseOpensReadOnlyAndRefusesEveryChange) {
    OpenBytes(BuildArchive({{"a", kHello}, {"b", Bytes("xyz")}}));
    const std::vector<uint8_t> before = ReadBytes(file);
    // A second object on the same file while the fixture's object still holds it open.
    Viewer reader;
    ASSERT_TRUE(reader.big.Open(file));
    ASSERT_TRUE(reader.big.IsReadOnly());
    EXPECT_FALSE(big.IsReadOnly());
    EXPECT_EQ(reader.recorder.Flat(),
              std::vector<std::string>{"2:" + file +
                                       " is in use by another program and was opened read-only"});
    const std::vector<std::string> entries = Describe(reader.big);
    const std::string disk = Write("disk.txt", Bytes("disk"));
    const std::string readOnly = "4:" + file + " is readonly and can't be modified";
    CBigFile& ro = reader.big;
    struct Case {
        std::function<Result()> call;
        std::string line;
    };
    // Name and index lookups fail first, so a missing name or bad index gets its own message
    // instead of the read-only one; every other change gets the read-only line.
    for (const Case& c : std::vector<Case>{
             {[&] { return ro.ImportFile("new", disk, false); }, readOnly},
             {[&] { return ro.ImportFile("A", disk, false); }, readOnly},
             {[&] { return ro.DeleteEntry("a"); }, readOnly},
             {[&] { return ro.DeleteEntry("zz"); }, "4:Can't delete file, zz is not in " + file},
             {[&] { return ro.DeleteEntryAt(2); }, "4:2 is an illegal index. File has 2 entries"},
             {[&] { return ro.RenameEntry(0, "c"); }, readOnly},
             {[&] { return ro.CompressEntry("b"); }, readOnly},
             {[&] { return ro.DecompressEntryAt(0); }, readOnly},
         }) {
        SCOPED_TRACE(c.line);
        reader.recorder.Clear();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(reader.recorder.Flat(), std::vector<std::string>{c.line});
        EXPECT_EQ(Describe(ro), entries);
    }
    // The editing object made no change, so closing it leaves the file as it was.
    EXPECT_EQ(ClosedBytes(), before);

    // Once the editing object lets go, a fresh open may edit.
    reader.recorder.Clear();
    // The fixture's object is closed now, so this open gets write access and logs nothing.
    ASSERT_TRUE(ro.Open(file));
    EXPECT_FALSE(ro.IsReadOnly());
    EXPECT_TRUE(reader.recorder.lines.empty());
}

TEST_F(EditLayoutTest, ImportThatWouldReach2GBIsRefused) {
    // A sparse file just below 2 GiB; its header still describes 33 bytes.
    file = WriteArchive("huge.big", {{"a", Bytes("x")}});
    // Only the file's length grows; the header still describes the 33-byte archive written above.
    fs::resize_file(file, 2147483000);
    ASSERT_TRUE(big.Open(file));
    recorder.Clear();
    // 2147483000 + 1000 is past 2^31 = 2147483648, so the import is refused before anything is
    // written.
    EXPECT_FALSE(big.ImportFile("k", Write("k.bin", std::vector<uint8_t>(1000, 'k')), false));
    EXPECT_EQ(Lines(),
              std::vector<std::string>{
                  "4:" + file + " would grow to 2 GB or larger, which a BIG file can't hold"});
    EXPECT_EQ(big.EntryCount(), 1);
    big.Close();
    // The refused import leaves the file at its length, with nothing appended.
    EXPECT_EQ(fs::file_size(file), 2147483000u);
}

}  // namespace
