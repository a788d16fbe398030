/*
 * Checks Create. It replaces whatever file has the name with an empty archive and leaves it open
 * for editing, and it closes an archive that is already open before anything else. It reports an
 * empty name, a file it cannot create and a header it cannot write as level-4 log lines.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "tests/support/fault_env.h"
#include "tests/support/open_archive.h"

namespace {

const std::vector<uint8_t> kEmptyArchive = {0x42, 0x49, 0x47, 0x46, 0x10, 0, 0, 0,
                                            0,    0,    0,    0,    0,    0, 0, 0x10};

// Faults armed by a test are cleared when it ends, so they never reach the next test.
struct CreateTest : ::testing::Test, ArchiveFixture {
    ~CreateTest() override { fileio::ClearFaults(); }
};

TEST_F(CreateTest, ReplacesAnyFileByAnEmptyArchiveAndOpensIt) {
    const std::string file = WriteArchive("new.big", {{"old", Bytes("old data")}});
    ASSERT_TRUE(big.Create(file));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(ReadBytes(file), kEmptyArchive);
    EXPECT_TRUE(big.IsOpen());
    EXPECT_FALSE(big.IsReadOnly());
    EXPECT_EQ(big.EntryCount(), 0);
    EXPECT_EQ(big.FileSize(), 16);
    big.Close();
    ASSERT_TRUE(big.Open(file));
    EXPECT_EQ(big.EntryCount(), 0);
}

TEST_F(CreateTest, ClosesTheOpenArchiveFirstEvenWhenTheNameIsEmpty) {
    std::vector<uint8_t> packed = BuildArchive({{"a", Bytes("data")}});
    ASSERT_TRUE(Compress10FB(packed));
    const std::string file = Write("data.big", packed);
    ASSERT_TRUE(big.Open(file));
    const std::string copy = big.Path();
    // Only what Create logs is compared below.
    recorder.Clear();
    EXPECT_FALSE(big.Create(""));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Nullpointer error or no name specified"});
    EXPECT_FALSE(big.IsOpen());
    // Opening the packed archive made a separate working copy at Path(). Create removes it, while
    // the packed file itself stays byte for byte as it was.
    EXPECT_FALSE(std::filesystem::exists(copy));  // the packed archive's copy is gone
    EXPECT_EQ(ReadBytes(file), packed);
}

TEST_F(CreateTest, ReportsFilesThatCannotBeWritten) {
    const std::string file = dir.File("no/such/folder.big");
    EXPECT_FALSE(big.Create(file));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Couldn't create file: " + file});

    recorder.Clear();
    // Only the first write call fails, so the file can be created but its bytes not written.
    fileio::FailNth(fileio::Op::Write, 1);
    const std::string full = dir.File("full.big");
    EXPECT_FALSE(big.Create(full));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Can't write " + full});
    EXPECT_FALSE(big.IsOpen());
}

}  // namespace
