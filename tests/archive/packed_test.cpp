/*
 * Checks archives stored whole as one compressed stream. Opening one unpacks it into a working
 * copy: first a name with a leading "~" beside it, then one with a two-digit number, and otherwise
 * the temporary folder. Path() then gives the copy and PackedPath() the packed file. Closing drops
 * an unchanged copy; a changed one is packed back over the packed file only when it is below 15 MB
 * and every step succeeds, otherwise the copy stays and a level-4 line says so. The fixture's
 * helpers make such a file, change the copy as an edit would, and read entries back through a
 * second engine object.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "disk/disk_path.h"
#include "disk/file_io.h"
#include "paths/file_names.h"
#include "paths/name_text.h"
#include "tests/support/big_file_peer.h"
#include "tests/support/fault_env.h"
#include "tests/support/open_archive.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Pack(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

std::vector<uint8_t> Unpack(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(Decompress10FB(bytes));
    return bytes;
}

struct PackedTest : ::testing::Test, ArchiveFixture {
    // Clears injected faults so that none outlive the test.
    ~PackedTest() override { fileio::ClearFaults(); }

    // A packed archive data.big of two entries.
    void MakePacked(const std::string& folder = "") {
        const std::string name = folder.empty() ? "data.big" : folder + "/data.big";
        // The whole archive, header included, is packed into one stream.
        packed = Write(name, Pack(BuildArchive({{"a.txt", Bytes("first entry")},
                                                {"b.txt", Bytes("second entry")}})));
        packedBytes = ReadBytes(packed);
    }
    // Changes entry a.txt in the working copy as an edit would.
    void ChangeWorkingCopy() {
        std::fstream f(big.Path(), std::ios::in | std::ios::out | std::ios::binary);
        // Writes over a.txt's data in place, eleven bytes for eleven, so sizes and offsets stay
        // valid.
        f.seekp(big.EntryAt(0).offset);
        f << "FIRST ENTRY";
        f.close();
        // The direct write goes around the engine, so the peer marks the object changed for Close
        // to repack.
        CBigFileTestPeer::MarkModified(big);
    }
    // The first entry's data as a fresh engine object reads them from `file`.
    std::string FirstEntryIn(const std::string& file) {
        CBigFile other;
        // A separate object reads the file, so the check does not depend on the state of the open
        // one.
        if (!other.Open(file) || !other.ExportEntry(0, dir.File("first"))) return "(unreadable)";
        const std::vector<uint8_t> bytes = ReadBytes(dir.File("first"));
        fs::remove(dir.File("first"));
        return {bytes.begin(), bytes.end()};
    }
    std::vector<std::string> FilesInFolder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Export(const std::string& entry) {
        EXPECT_TRUE(big.Export(entry, dir.File("out")));
        const std::vector<uint8_t> bytes = ReadBytes(dir.File("out"));
        fs::remove(dir.File("out"));
        return {bytes.begin(), bytes.end()};
    }

    std::string packed;
    std::vector<uint8_t> packedBytes;
};

TEST_F(PackedTest, OpensThroughAWorkingCopyBeside) {
    MakePacked();
    ASSERT_TRUE(big.Open(packed));
    const std::string copy = dir.File("~data.big");
    EXPECT_EQ(Lines(), std::vector<std::string>{"1:" + packed +
                                                " is packed and will be unpacked to " + copy});
    EXPECT_EQ(big.Path(), copy);
    EXPECT_EQ(big.PackedPath(), packed);
    EXPECT_FALSE(big.IsReadOnly());
    // FileSize is the unpacked copy's size, not the packed file's.
    EXPECT_EQ(big.FileSize(), static_cast<int32_t>(Unpack(packedBytes).size()));
    EXPECT_EQ(Export("b.txt"), "second entry");
    EXPECT_EQ(ReadBytes(copy), Unpack(packedBytes));
}

TEST_F(PackedTest, UnchangedCloseDropsTheCopyAndLeavesThePackedFile) {
    MakePacked();
    ASSERT_TRUE(big.Open(packed));
    recorder.Clear();
    big.Close();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(ReadBytes(packed), packedBytes);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"data.big"});
    // Close also forgets the packed path.
    EXPECT_EQ(big.PackedPath(), "");
}

TEST_F(PackedTest, ChangedCloseRepacksAndReopensWithTheChange) {
    MakePacked();
    ASSERT_TRUE(big.Open(packed));
    const std::string copy = big.Path();
    ChangeWorkingCopy();
    recorder.Clear();
    // Opening another archive closes this one first, packing it back.
    ASSERT_TRUE(big.Open(WriteArchive("other.big", {})));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"1:Compressing...",
                                                 "1:Compressed file " + copy + " to " + packed}));
    EXPECT_EQ(FirstEntryIn(packed), "FIRST ENTRY");
    // The copy is gone after being packed back; only the two archives remain.
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"data.big", "other.big"}));

    ASSERT_TRUE(big.Open(packed));
    EXPECT_EQ(Export("a.txt"), "FIRST ENTRY");
}

TEST_F(PackedTest, OnlyCopiesBelow15MBArePackedBack) {
    // 15728640 is 15 * 1024 * 1024; one byte below it packs back, and the limit itself does not.
    for (const int64_t total : {int64_t{15728639}, int64_t{15728640}}) {
        SCOPED_TRACE(total);
        // One entry "a" whose data begin at 48, behind the padded directory
        // end of 32, so that the header update at close moves nothing.
        std::vector<uint8_t> archive =
            BuildArchive({{"a", std::vector<uint8_t>(static_cast<size_t>(total - 48), 0)}});
        // BuildArchive places the data at 32, giving total - 16 bytes; 16 zero bytes inserted
        // there make the size total and move the data to 48.
        archive.insert(archive.begin() + 32, 16, 0);
        const std::string record =
            bigformat::EncodeRecord(48, static_cast<int32_t>(total - 48), "a");
        std::copy(record.begin(), record.end(), archive.begin() + 16);
        // The header gets the new size and one entry.
        bigformat::EncodeHeader(archive.data(), static_cast<int32_t>(total), 1, 29);
        ASSERT_EQ(static_cast<int64_t>(archive.size()), total);
        packed = Write("data.big", Pack(archive));
        packedBytes = ReadBytes(packed);
        ASSERT_TRUE(big.Open(packed));
        const std::string copy = big.Path();
        ChangeWorkingCopy();
        recorder.Clear();
        big.Close();
        if (total < 15728640) {
            EXPECT_EQ(Lines().back(), "1:Compressed file " + copy + " to " + packed);
            EXPECT_EQ(FirstEntryIn(packed).substr(0, 11), "FIRST ENTRY");
            EXPECT_FALSE(fs::exists(copy));
        } else {
            EXPECT_EQ(Lines(), std::vector<std::string>{
                                   "4:Can't compress files which are greater than 15 MB. Leaving "
                                   "uncompresseddata in file " +
                                   copy});
            // Once packing is refused, the packed file keeps its bytes and the change lives only
            // in the copy.
            EXPECT_EQ(ReadBytes(packed), packedBytes);
            EXPECT_EQ(FirstEntryIn(copy).substr(0, 11), "FIRST ENTRY");
        }
    }
}

TEST_F(PackedTest, StreamsThatDoNotUnpackToAnArchiveAreRefused) {
    // Neither stream unpacks to an archive; the first unpacks to ten bytes, fewer than a header.
    for (const std::vector<uint8_t>& stream :
         {Pack(Bytes("ten bytes!")),
          std::vector<uint8_t>{0x10, 0xFB, 0, 0, 40, 0xFC, 1,  2,  3,  4,
                               5,    6,    7, 8, 9,  10,   11, 12, 13, 14}}) {
        // A copy left by the previous round would make the next round pick another name.
        fs::remove_all(dir.File("~data.big"));
        packed = Write("data.big", stream);
        recorder.Clear();
        EXPECT_FALSE(big.Open(packed));
        EXPECT_EQ(Lines(),
                  std::vector<std::string>{"4:Error while decompressing " + dir.File("~data.big")});
        EXPECT_FALSE(big.IsOpen());
        EXPECT_EQ(big.Path(), "");
        EXPECT_EQ(ReadBytes(packed), stream);
    }
}

TEST_F(PackedTest, AnUnrelatedFileUnderTheFirstNameIsLeftAlone) {
    MakePacked();
    // A file already named ~data.big that is not this copy makes Open take ~data00.big and never
    // touch it.
    WriteBytes(dir.File("~data.big"), Bytes("precious"));
    ASSERT_TRUE(big.Open(packed));
    EXPECT_EQ(big.Path(), dir.File("~data00.big"));
    big.Close();
    EXPECT_EQ(ReadBytes(dir.File("~data.big")), Bytes("precious"));
    EXPECT_EQ(ReadBytes(packed), packedBytes);
}

TEST_F(PackedTest, WithoutAFreeNameBesideTheCopyGoesToTheTemporaryFolder) {
    MakePacked();
    WriteBytes(dir.File("~data.big"), Bytes("taken"));
    char number[8];
    for (int i = 0; i < 99; ++i) {
        // Fills ~data00 to ~data98, so that with ~data.big also taken the copy cannot go beside
        // the packed file.
        std::snprintf(number, sizeof number, "%.2i", i);
        WriteBytes(dir.File(std::string("~data") + number + ".big"), Bytes("taken"));
    }
    std::string temp;
    // temp is what the template "%tbig" expands to, the prefix that the copy's path must start
    // with.
    ASSERT_TRUE(ExpandPathTemplate("x", "%tbig", temp));
    ASSERT_TRUE(big.Open(packed));
    EXPECT_EQ(big.Path().rfind(temp, 0), 0u) << big.Path();
    EXPECT_EQ(ReadBytes(packed), packedBytes);
    const std::string copy = big.Path();
    big.Close();
    // A copy in the temporary folder is removed on close too.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(ReadBytes(packed), packedBytes);
}

TEST_F(PackedTest, CopyThatCannotBeCreatedBesideGoesToTheTemporaryFolder) {
    MakePacked();
    fileio::ClearFaults();
    fileio::FailNth(fileio::Op::Open,
                    3);  // after the packed file and its journal: the copy beside it
    ASSERT_TRUE(big.Open(packed));
    // The copy still goes somewhere with "big" in its path, but not in the packed file's folder.
    EXPECT_NE(big.Path().find("big"), std::string::npos);
    EXPECT_NE(fs::path(big.Path()).parent_path(), dir.Path());
    big.Close();
}

TEST_F(PackedTest, AFailedPackingLeavesThePackedFileAsItWas) {
    struct Case {
        fileio::Op op;
        int nth;
        std::string message;  // %P the packed file, %W the working copy
    };
    // The first Open and the first Close are the check that the packed file
    // may be written; the second ones are the new file's.
    for (const Case& c : std::vector<Case>{
             {fileio::Op::Open, 1,
              "Can't open file %P for writing. Uncompressed datas will still remain in %W"},
             {fileio::Op::Read, 1,
              "Error while compressing file. Uncompressed file will remain in %W"},
             {fileio::Op::Write, 1,
              "Can't open file %P for writing. Uncompressed datas will still remain in %W"},
             {fileio::Op::Open, 2,
              "Can't open file %P for writing. Uncompressed datas will still remain in %W"},
             {fileio::Op::Write, 2, "Can't write %P. Uncompressed datas will still remain in %W"},
             {fileio::Op::Sync, 3, "Can't write %P. Uncompressed datas will still remain in %W"},
             {fileio::Op::Rename, 1,
              "Can't open file %P for writing. Uncompressed datas will still remain in %W"},
         }) {
        // Each case fails one call of one kind, counted from the start of the packing.
        SCOPED_TRACE(c.message + " at call " + std::to_string(c.nth));
        // A fresh folder for each case, so that leftovers from one case cannot pass for the next
        // case's files.
        fs::remove_all(dir.Path());
        fs::create_directory(dir.Path());
        MakePacked();
        ASSERT_TRUE(big.Open(packed));
        const std::string copy = big.Path();
        ChangeWorkingCopy();
        // The header update that closing starts first moves nothing after
        // this one; count its calls so that the fault lands in the packing.
        ASSERT_TRUE(big.UpdateHeader() && big.Commit());
        fileio::ClearFaults();
        ASSERT_TRUE(big.UpdateHeader() && big.Commit());
        const int before = fileio::CallCount(c.op);
        recorder.Clear();
        fileio::ClearFaults();
        // The close first repeats the header update's `before` calls, so before + nth is the nth
        // call of the packing.
        fileio::FailNth(c.op, before + c.nth);
        big.Close();
        fileio::ClearFaults();

        std::string message = c.message;
        if (size_t at = message.find("%P"); at != std::string::npos) message.replace(at, 2, packed);
        message.replace(message.find("%W"), 2, copy);
        // Whichever step fails, the last line tells which file keeps the unpacked data.
        EXPECT_EQ(Lines().back(), "4:" + message);
        EXPECT_EQ(ReadBytes(packed), packedBytes);
        EXPECT_EQ(FirstEntryIn(copy), "FIRST ENTRY");
        // No partial new file is left beside the two.
        EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"data.big", "~data.big"}));
    }
}

TEST_F(PackedTest, ReadOnlyPlacesAreRespected) {
#ifdef _WIN32
    // A read-only folder takes new files there: only the file's own flag binds.
    MakePacked("");
#else
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directory(dir.File("locked"));
    MakePacked("locked");
    // The folder loses its write permission, so the copy must be made elsewhere.
    fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(big.Open(packed));
    EXPECT_NE(fs::path(big.Path()).parent_path(), fs::path(dir.File("locked")));
    big.Close();
    fs::permissions(dir.File("locked"), fs::perms::owner_all);
#endif

    // A packed file that may not be written is not replaced.
    fs::permissions(packed, fs::perms::owner_read);
#ifdef _WIN32
    // If appending succeeds, the flag is not enforced and the test cannot show a refusal.
    if (std::ofstream(PathFromUtf8(packed), std::ios::app))
        GTEST_SKIP() << "the read-only flag does not bind here (Wine run by root)";
#endif
    // With the packed file itself read-only, Open still succeeds, but Close must not replace it.
    ASSERT_TRUE(big.Open(packed));
    const std::string copy = big.Path();
    ChangeWorkingCopy();
    recorder.Clear();
    big.Close();
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Can't open file " + packed +
                                                " for writing. Uncompressed datas will still "
                                                "remain in " +
                                                copy});
    EXPECT_EQ(ReadBytes(packed), packedBytes);
    fs::permissions(packed, fs::perms::owner_all);  // Windows removes no read-only file
}

}  // namespace
