/*
 * Checks how an opened archive maps names and indices to entries, and what it logs when a lookup
 * cannot be served. SetUp opens three entries whose last two names differ only in case, then
 * clears the recorder so that each test sees only its own "level:text" lines through Lines(). A
 * name that matches nothing returns -1 and logs nothing. Empty names, bad indices and a closed
 * object each log a level-4 line.
 */
#include <gtest/gtest.h>

#include "tests/support/open_archive.h"

namespace {

struct LookupTest : ::testing::Test, ArchiveFixture {
    void SetUp() override {
        file = WriteArchive(
            "three.big",
            {{"DATA\\Art.tga", Bytes("1")}, {"same", Bytes("22")}, {"SAME", Bytes("333")}});
        ASSERT_TRUE(big.Open(file));
        recorder.Clear();
    }
    std::string file;
};

TEST_F(LookupTest, AnExactNameWinsThenTheFirstWithoutRegardToCase) {
    EXPECT_EQ(big.GetEntry("data\\art.TGA"), 0);
    // No name is exactly "Same", so the first entry equal to it without regard to case, index 1,
    // is returned.
    EXPECT_EQ(big.GetEntry("Same"), 1);
    EXPECT_EQ(big.GetEntry("same"), 1);
    EXPECT_EQ(big.GetEntry("SAME"), 2);  // its case twin is reachable by name
    EXPECT_EQ(big.GetEntry("sam"), -1);
    EXPECT_EQ(big.GetEntry("data/art.tga"), -1);  // separators are not folded
    // Both misses above wrote nothing; only the empty name below is reported.
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(big.GetEntry(""), -1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Invalid name for GetEntry specified"});
}

TEST_F(LookupTest, OnlyAsciiLettersFold) {
    // Bytes above 0x7F are compared as they are.
    std::string a = WriteArchive("hi.big", {{"\xC4x", Bytes("1")}});
    ASSERT_TRUE(big.Open(a));
    // 0xC4 and 0xE4 differ only in the bit that separates ASCII cases, yet they do not match.
    EXPECT_EQ(big.GetEntry("\xE4x"), -1);
    EXPECT_EQ(big.GetEntry("\xC4X"), 0);
    EXPECT_EQ(big.GetEntry("@x"), -1);  // '@' is 'A' - 1, '`' is 'a' - 1
}

TEST_F(LookupTest, IndexChecks) {
    // Valid indices run from 0 to EntryCount() - 1, here 0 to 2, and each refused index logs one
    // line with the count.
    EXPECT_TRUE(big.CheckIndex(2));
    EXPECT_TRUE(big.CheckIndex(0));
    EXPECT_FALSE(big.CheckIndex(-1));
    EXPECT_FALSE(big.CheckIndex(3));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4:-1 is an illegal index. File has 3 entries",
                                                 "4:3 is an illegal index. File has 3 entries"}));
    recorder.Clear();
    // An out-of-range index gives an all-zero entry instead of failing, and logs the same line
    // CheckIndex does.
    const BigEntry& none = big.EntryAt(7);
    EXPECT_EQ(none.offset, 0);
    EXPECT_EQ(none.size, 0);
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.unpackedSize, 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:7 is an illegal index. File has 3 entries"});
    EXPECT_EQ(big.EntryAt(2).size, 3);
}

TEST_F(LookupTest, IndexForOperationReportsWithTheVerb) {
    EXPECT_EQ(big.IndexForOperation("same", "delete"), 1);
    EXPECT_EQ(big.IndexForOperation("", "compress"), -1);
    EXPECT_EQ(big.IndexForOperation("nope", "decompress"), -1);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"4:Can't compress - invalid name specified",
                                        "4:Can't decompress file, nope is not in " + file}));
}

TEST_F(LookupTest, ClosedObjectReportsEveryCheck) {
    big.Close();
    big.Close();  // twice is harmless
    recorder.Clear();
    // Six calls give seven lines below, so some check reports twice; the list also fixes which
    // wording each check uses and in what order.
    EXPECT_EQ(big.EntryCount(), 0);
    EXPECT_FALSE(big.IsOpen());
    EXPECT_FALSE(big.CheckIndex(0));
    EXPECT_EQ(big.GetEntry("same"), -1);
    EXPECT_EQ(big.IndexForOperation("same", "export"), -1);
    EXPECT_EQ(big.EntryAt(0).name, "");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4:Bigfile not open", "4:Bigfile not open",
                                                 "4:No bigfile is open", "4:Bigfile not open",
                                                 "4:Bigfile not open", "4:Bigfile not open",
                                                 "4:No bigfile is open"}));
    EXPECT_EQ(big.Path(), "");
    EXPECT_TRUE(big.IsReadOnly());
}

}  // namespace
