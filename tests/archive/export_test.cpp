/*
 * Exports entries of a six-entry archive and checks the output bytes, the log lines
 * ("number:text") and, in TearDown, that the archive file is unchanged. The tests cover plain,
 * compressed, empty, short and broken entries, refused arguments, the archive as its own target,
 * and injected disk faults from fileio.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "disk/file_io.h"
#include "tests/support/fault_env.h"
#include "tests/support/open_archive.h"

namespace {

// Declares 11 (0x0B) decoded bytes and decodes to eleven 0x61 bytes, as the export tests expect.
const std::vector<uint8_t> kStream = {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC};
// The same bytes declaring 12, so decoding fails and the entry is reported as broken.
const std::vector<uint8_t> kBadStream = {0x10, 0xFB, 0x00, 0x00, 0x0C, 0x1D, 0x00, 0x61, 0xFC};

struct ExportTest : ::testing::Test, ArchiveFixture {
    // Entries take indices 0 to 5 in this order; the log is cleared after opening so each test
    // sees only its own lines.
    void SetUp() override {
        file = WriteArchive("a.big", {{"plain.txt", Bytes("plain bytes")},
                                      {"packed.bin", kStream},
                                      {"empty", {}},
                                      {"seven", {0x10, 0xFB, 0, 0, 9, 1, 2}},
                                      {"art\\x.tga", Bytes("tga")},
                                      {"broken", kBadStream}});
        archiveBytes = ReadBytes(file);
        ASSERT_TRUE(big.Open(file));
        recorder.Clear();
    }
    // Faults are cleared first so an injected fault can't hit the close or the final read.
    void TearDown() override {
        fileio::ClearFaults();
        big.Close();
        EXPECT_EQ(ReadBytes(file), archiveBytes) << "export changed the archive";
    }
    std::string Out(const std::string& name) { return dir.File(name); }

    std::string file;
    std::vector<uint8_t> archiveBytes;
};

TEST_F(ExportTest, PlainEntryIsCopiedByteForByte) {
    // Lookup by name ignores case.
    ASSERT_TRUE(big.Export("PLAIN.TXT", Out("p")));
    EXPECT_EQ(ReadBytes(Out("p")), Bytes("plain bytes"));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ExportTest, CompressedEntryIsWrittenDecompressed) {
    ASSERT_TRUE(big.ExportEntry(1, Out("d")));
    EXPECT_EQ(ReadBytes(Out("d")), std::vector<uint8_t>(11, 0x61));
    EXPECT_EQ(Lines(), std::vector<std::string>{
                           "1:packed.bin was compressed and will be written uncompressed"});
}

TEST_F(ExportTest, ContentsAreTheDataUnpackedWithoutExportLines) {
    std::vector<uint8_t> data = {1, 2, 3};
    // The call replaces data's earlier contents; unlike Export it logs no notice for compressed
    // entries.
    ASSERT_TRUE(big.ReadEntryContents(0, data));
    EXPECT_EQ(data, Bytes("plain bytes"));
    ASSERT_TRUE(big.ReadEntryContents(1, data));
    EXPECT_EQ(data, std::vector<uint8_t>(11, 0x61));
    ASSERT_TRUE(big.ReadEntryContents(2, data));
    EXPECT_TRUE(data.empty());
    // Seven bytes with the magic are below the 8-byte minimum, so they come back unchanged.
    ASSERT_TRUE(big.ReadEntryContents(3, data));  // too short to be a stream
    EXPECT_EQ(data.size(), 7u);
    EXPECT_TRUE(Lines().empty());
    // Index 5 is the broken stream and 6 is out of range; each logs one error.
    EXPECT_FALSE(big.ReadEntryContents(5, data));
    EXPECT_FALSE(big.ReadEntryContents(6, data));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4:Error while decompressing broken",
                                                 "4:6 is an illegal index. File has 6 entries"}));
}

TEST_F(ExportTest, EmptyEntryMakesEmptyFileAndWarns) {
    WriteBytes(Out("e"), Bytes("old contents"));
    // The old contents are replaced with an empty file, and a warning is logged.
    ASSERT_TRUE(big.Export("empty", Out("e")));
    EXPECT_TRUE(ReadBytes(Out("e")).empty());
    EXPECT_EQ(Lines(), std::vector<std::string>{"2:empty is an empty file"});
}

TEST_F(ExportTest, ShortEntryWithMagicIsPlain) {
    ASSERT_TRUE(big.Export("seven", Out("s")));
    EXPECT_EQ(ReadBytes(Out("s")), (std::vector<uint8_t>{0x10, 0xFB, 0, 0, 9, 1, 2}));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ExportTest, ExistingFileIsOverwritten) {
    WriteBytes(Out("o"), std::vector<uint8_t>(1000, 'z'));
    ASSERT_TRUE(big.Export("art\\x.tga", Out("o")));
    EXPECT_EQ(ReadBytes(Out("o")), Bytes("tga"));
}

TEST_F(ExportTest, MissingFolderIsNotCreated) {
    std::string dest = Out("art") + "/x.tga";
    // The parent folder does not exist; export fails rather than creating it.
    EXPECT_FALSE(big.Export("art\\x.tga", dest));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Can't open " + dest + " for writing"});
    EXPECT_FALSE(std::filesystem::exists(Out("art")));
}

TEST_F(ExportTest, BadStreamLeavesEmptyClosedFile) {
    // The output is created before decoding fails, so an empty file remains.
    EXPECT_FALSE(big.Export("broken", Out("b")));
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"1:broken was compressed and will be written uncompressed",
                                        "4:Error while decompressing broken"}));
    ASSERT_TRUE(std::filesystem::exists(Out("b")));
    EXPECT_TRUE(ReadBytes(Out("b")).empty());
    std::filesystem::remove(Out("b"));  // closed: removable, also on Windows
}

TEST_F(ExportTest, ArgumentRefusals) {
    // The expected lines below follow these four calls in order; no output file is ever created.
    EXPECT_FALSE(big.Export("", Out("x")));
    EXPECT_FALSE(big.Export("nothing", Out("x")));
    EXPECT_FALSE(big.Export("plain.txt", ""));
    EXPECT_FALSE(big.ExportEntry(6, Out("x")));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4:Can't export - invalid name specified",
                                                 "4:Can't export file, nothing is not in " + file,
                                                 "4:Nullpointer error or no name specified",
                                                 "4:6 is an illegal index. File has 6 entries"}));
    EXPECT_FALSE(std::filesystem::exists(Out("x")));
}

TEST_F(ExportTest, NeverOverwritesTheOpenArchive) {
    EXPECT_FALSE(big.Export("plain.txt", file));
    // A "." path component names the same file in other words; it is still refused.
    std::string alias = dir.File(".") + "/a.big";
    EXPECT_FALSE(big.Export("plain.txt", alias));
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "4:Can't export plain.txt to " + file + " - that is the open archive itself",
                  "4:Can't export plain.txt to " + alias + " - that is the open archive itself"}));
    EXPECT_EQ(big.EntryCount(), 6);
}

TEST_F(ExportTest, WriteFailureIsReportedAndLeavesNoPartialFile) {
    // With the first write failing, export reports it and removes the partial file.
    fileio::FailNth(fileio::Op::Write, 1);
    EXPECT_FALSE(big.Export("plain.txt", Out("w")));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Can't write " + Out("w")});
    EXPECT_FALSE(std::filesystem::exists(Out("w")));

    recorder.Clear();
    // A failing close is reported with the same line as a failing write.
    fileio::FailNth(fileio::Op::Close, 1);  // buffered data lost at close
    EXPECT_FALSE(big.Export("plain.txt", Out("c")));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Can't write " + Out("c")});
}

TEST_F(ExportTest, ReadFailureIsReported) {
    fileio::FailNth(fileio::Op::Read, 1);
    EXPECT_FALSE(big.Export("plain.txt", Out("r")));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Can't read plain.txt from " + file});
}

TEST_F(ExportTest, WorksOnReadOnlyArchives) {
    // With the first open attempt failing, Open still succeeds but read-only, and export still
    // works.
    fileio::FailNth(fileio::Op::Open, 1);
    ASSERT_TRUE(big.Open(file));
    ASSERT_TRUE(big.IsReadOnly());
    ASSERT_TRUE(big.Export("packed.bin", Out("ro")));
    EXPECT_EQ(ReadBytes(Out("ro")).size(), 11u);
}

// A fixture used without any Open; the expected lines give three for two calls.
TEST(ExportClosed, RefusesWithoutAnArchive) {
    ArchiveFixture f;
    EXPECT_FALSE(f.big.ExportEntry(0, f.dir.File("x")));
    EXPECT_FALSE(f.big.Export("x", f.dir.File("x")));
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"4:Bigfile not open", "4:No bigfile is open",
                                                   "4:Bigfile not open"}));
}

}  // namespace
