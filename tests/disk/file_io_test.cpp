/*
 * Tests for BinaryFile over the default environment, driven by the fileio fault hooks. FailNth
 * picks which calls of one operation fail, CallCount counts calls per operation, and
 * RecordCreations logs each file made. The tests cover plain reads and writes, positioned reads,
 * closed and missing files, and moved handles, and they run the hook counters from several threads
 * at once. Each test gets its own TempDir.
 */
#include "disk/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets a fresh TempDir, and the destructor clears the fault hooks so one test's failure
// schedule and counts never reach the next.
struct FileIoTest : ::testing::Test {
    ~FileIoTest() override { fileio::ClearFaults(); }
    TempDir dir;
};

TEST_F(FileIoTest, ReadsWritesSeeksAndMeasures) {
    BinaryFile f;
    ASSERT_TRUE(f.Open(fileio::DefaultEnv(), dir.File("f"), "w+b"));
    ASSERT_TRUE(f.Write("hello world", 11));
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(f.Length(), 11);
    EXPECT_EQ(f.Tell(), 0);
    // Six bytes in, five remain, so ReadSome asked for 16 returns the short count 5 and does not
    // treat the end of the file as a failure.
    ASSERT_TRUE(f.Seek(6));
    char buf[16] = {};
    EXPECT_EQ(f.ReadSome(buf, sizeof buf), 5u);
    EXPECT_FALSE(f.ReadFailed());  // the end, not an error
    EXPECT_STREQ(buf, "world");
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());
    // Once closed, a read fails and sets ReadFailed, unlike the short read at the end of the file
    // above.
    EXPECT_FALSE(f.Read(buf, 1));
    EXPECT_TRUE(f.ReadFailed());
}

TEST_F(FileIoTest, FaultHookFailsTheChosenCallsOnly) {
    WriteBytes(dir.File("g"), Bytes("abcdef"));
    BinaryFile f;
    ASSERT_TRUE(f.Open(fileio::DefaultEnv(), dir.File("g"), "rb"));
    fileio::ClearFaults();
    // With the schedule just cleared, Read calls 2 and 3 fail while calls 1 and 4 succeed; the
    // four reads below walk that schedule in order.
    fileio::FailNth(fileio::Op::Read, 2, 2);
    char c;
    EXPECT_TRUE(f.Read(&c, 1));
    EXPECT_FALSE(f.Read(&c, 1));
    EXPECT_TRUE(f.ReadFailed());
    EXPECT_FALSE(f.Read(&c, 1));
    EXPECT_TRUE(f.Read(&c, 1));
    // The last read returns the second byte, so neither failed call advanced the stream.
    EXPECT_EQ(c, 'b');  // failed calls consumed nothing
    EXPECT_EQ(fileio::CallCount(fileio::Op::Read), 4);
    EXPECT_EQ(fileio::CallCount(fileio::Op::Write), 0);
}

// Batches make files from several threads: the hooks count every call and
// fail exactly the chosen ones, and every creation is recorded.
TEST_F(FileIoTest, FaultHooksCountCallsFromEveryThread) {
    constexpr int kThreads = 4;
    constexpr int kFiles = 200;
    fileio::ClearFaults();
    fileio::RecordCreations();
    // 4 threads times 200 files gives 800 writes; calls 317 to 319, counted across every thread
    // together, fail, so exactly 3 writes fail whatever the interleaving, and failed calls still
    // count.
    fileio::FailNth(fileio::Op::Write, 317, 3);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = dir.File(std::to_string(t) + "-" + std::to_string(i));
                BinaryFile f;
                if (!f.Create(fileio::DefaultEnv(), name, 0666, fileio::Durable::No)) continue;
                if (!f.Write("x", 1)) ++failed;
                f.Close();
                fileio::Rename(fileio::DefaultEnv(), name, name + ".done", {}, fileio::Durable::No);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(fileio::CallCount(fileio::Op::Write), kThreads * kFiles);
    EXPECT_EQ(fileio::Creations().size(), size_t{kThreads * kFiles});
    EXPECT_EQ(fileio::CallCount(fileio::Op::Rename), kThreads * kFiles);
}

// A positioned read sees what the stream still holds unwritten, reads
// exactly what it is asked for or fails, and leaves the stream usable.
TEST_F(FileIoTest, ReadAtSeesTheStreamsWritesAndStopsAtTheEnd) {
    BinaryFile f;
    ASSERT_TRUE(f.Open(fileio::DefaultEnv(), dir.File("r"), "w+b"));
    ASSERT_TRUE(f.Write("hello world", 11));
    char buf[8] = {};
    ASSERT_TRUE(f.ReadAt(6, buf, 5));
    EXPECT_STREQ(buf, "world");
    // 8 + 5 = 13 runs past the 11 bytes, so the whole read fails rather than returning the 3 bytes
    // there, and ReadFailed is set.
    EXPECT_FALSE(f.ReadAt(8, buf, 5));  // past the end
    EXPECT_TRUE(f.ReadFailed());
    fileio::ClearFaults();
    fileio::FailNth(fileio::Op::Read, 1);
    EXPECT_FALSE(f.ReadAt(0, buf, 5));
    // The failed ReadAt made exactly one Read call.
    EXPECT_EQ(fileio::CallCount(fileio::Op::Read), 1);
    ASSERT_TRUE(f.Seek(0));
    ASSERT_TRUE(f.Read(buf, 5));
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Appending at 11 gives 12 bytes; the read of 10..11 must see the unflushed '!' after 'd'.
    ASSERT_TRUE(f.Seek(11));
    ASSERT_TRUE(f.Write("!", 1));
    ASSERT_TRUE(f.ReadAt(10, buf, 2));
    EXPECT_EQ(std::string(buf, 2), "d!");
}

// Reads at places from several threads at once each get their own bytes,
// where such a read is a seek and a read of the one stream (Windows) too.
TEST_F(FileIoTest, ReadsAtPlacesFromSeveralThreadsGetTheirOwnBytes) {
    std::vector<uint8_t> bytes(1 << 20);
    // Each byte comes from its offset, so reads at different offsets differ; e.g. offset 2048
    // gives 2048*7 + 1 = 14337, which is 1 mod 256.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    BinaryFile f;
    ASSERT_TRUE(f.Open(fileio::DefaultEnv(), dir.File("shared"), "w+b"));
    ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(f.Flush());
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 rng(t);
            std::vector<uint8_t> got;
            for (int k = 0; k < 400; ++k) {
                const size_t at = rng() % bytes.size();
                // n lies in 1..min(8192, bytes left), so each read ends inside the file; e.g. at =
                // size - 3 gives n of 1 to 3.
                const size_t n = 1 + rng() % std::min<size_t>(8192, bytes.size() - at);
                got.assign(n, 0);
                if (!f.ReadAt(static_cast<int64_t>(at), got.data(), n) ||
                    !std::equal(got.begin(), got.end(), bytes.begin() + static_cast<ptrdiff_t>(at)))
                    ++wrong;
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong, 0);
    // None of the 1600 concurrent reads set the failure flag.
    EXPECT_FALSE(f.ReadFailed());
}

TEST_F(FileIoTest, MissingFileDoesNotOpen) {
    BinaryFile f;
    EXPECT_FALSE(f.Open(fileio::DefaultEnv(), dir.File("none"), "rb"));
    // An unopened file reports length -1, and both seek and write fail.
    EXPECT_EQ(f.Length(), -1);
    EXPECT_FALSE(f.Seek(0));
    EXPECT_FALSE(f.Write("x", 1));
}

TEST_F(FileIoTest, MovedFileKeepsItsStream) {
    BinaryFile a;
    ASSERT_TRUE(a.Open(fileio::DefaultEnv(), dir.File("m"), "wb"));
    BinaryFile b = std::move(a);
    // The move leaves the source closed, so only b owns the stream.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.Write("xy", 2));
    EXPECT_TRUE(b.Close());
    EXPECT_EQ(ReadBytes(dir.File("m")), Bytes("xy"));
}

}  // namespace
