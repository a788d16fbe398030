#include "disk/file_io.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

struct FileIoTest : ::testing::Test {
    ~FileIoTest() override { fileio::ClearFaults(); }
    TempDir dir;
};

TEST_F(FileIoTest, ReadsWritesSeeksAndMeasures) {
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir.File("f"), "w+b"));
    ASSERT_TRUE(f.Write("hello world", 11));
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(f.Length(), 11);
    EXPECT_EQ(f.Tell(), 0);
    ASSERT_TRUE(f.Seek(6));
    char buf[16] = {};
    EXPECT_EQ(f.ReadSome(buf, sizeof buf), 5u);
    EXPECT_FALSE(f.ReadFailed());  // the end, not an error
    EXPECT_STREQ(buf, "world");
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Read(buf, 1));
    EXPECT_TRUE(f.ReadFailed());
}

TEST_F(FileIoTest, FaultHookFailsTheChosenCallsOnly) {
    WriteBytes(dir.File("g"), Bytes("abcdef"));
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir.File("g"), "rb"));
    fileio::ClearFaults();
    fileio::FailNth(fileio::Op::Read, 2, 2);
    char c;
    EXPECT_TRUE(f.Read(&c, 1));
    EXPECT_FALSE(f.Read(&c, 1));
    EXPECT_TRUE(f.ReadFailed());
    EXPECT_FALSE(f.Read(&c, 1));
    EXPECT_TRUE(f.Read(&c, 1));
    EXPECT_EQ(c, 'b');  // failed calls consumed nothing
    EXPECT_EQ(fileio::CallCount(fileio::Op::Read), 4);
    EXPECT_EQ(fileio::CallCount(fileio::Op::Write), 0);
}

TEST_F(FileIoTest, MissingFileDoesNotOpen) {
    BinaryFile f;
    EXPECT_FALSE(f.Open(dir.File("none"), "rb"));
    EXPECT_EQ(f.Length(), -1);
    EXPECT_FALSE(f.Seek(0));
    EXPECT_FALSE(f.Write("x", 1));
}

TEST_F(FileIoTest, MovedFileKeepsItsStream) {
    BinaryFile a;
    ASSERT_TRUE(a.Open(dir.File("m"), "wb"));
    BinaryFile b = std::move(a);
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.Write("xy", 2));
    EXPECT_TRUE(b.Close());
    EXPECT_EQ(ReadBytes(dir.File("m")), Bytes("xy"));
}

}  // namespace
