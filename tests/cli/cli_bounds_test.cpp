// What a file can make the tool spend: the peak memory of arkvue-cli run as
// a child on hostile files, and its end, with its line, on files that could
// block a read forever (each run has a watchdog that kills it).

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/journal.h"
#include "disk/file_io.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

#ifndef _WIN32

struct ChildRun {
    bool ended = false;  // false: the watchdog killed it
    int status = -1;
    long peakKb = 0;
    std::string err;
};

// Runs the tool with `args` and `input` as standard input, standard output
// thrown away and standard error kept; killed after `limit`.
ChildRun RunTool(const TempDir& dir, const std::vector<std::string>& args,
                 std::chrono::seconds limit = std::chrono::seconds(60),
                 const std::string& input = "/dev/null") {
    const std::string errPath = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> all = {ARKVUE_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildRun run;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, ARKVUE_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct rusage usage {};
    for (;;) {
        const pid_t done = wait4(pid, &run.status, WNOHANG, &usage);
        if (done == pid) {
            run.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &run.status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.peakKb = usage.ru_maxrss;
    const std::vector<uint8_t> err = ReadBytes(errPath);
    run.err.assign(err.begin(), err.end());
    return run;
}

void Put32BE(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// An archive of `count` records of empty entries, named by `name`, written a
// block at a time.
template <class Name>
void WriteRecords(const std::string& path, uint32_t count, Name name) {
    uint64_t directory = 0;
    for (uint32_t i = 0; i < count; ++i) directory += 9 + name(i).size();
    const auto length = static_cast<uint32_t>(16 + directory + 3);
    std::vector<uint8_t> block = {'B', 'I', 'G', 'F'};
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(static_cast<uint8_t>(length >> shift));
    Put32BE(block, count);
    Put32BE(block, length);
    BinaryFile out;
    ASSERT_TRUE(out.Create(fileio::DefaultEnv(), path, 0600, fileio::Durable::No));
    for (uint32_t i = 0; i < count; ++i) {
        Put32BE(block, 16);  // inside the file, no bytes
        Put32BE(block, 0);
        const std::string n = name(i);
        block.insert(block.end(), n.begin(), n.end());
        block.push_back(0);
        if (block.size() >= (1u << 20) || i + 1 == count) {
            ASSERT_TRUE(out.Write(block.data(), block.size()));
            block.clear();
        }
    }
    const uint8_t end[3] = {};
    ASSERT_TRUE(out.Write(end, sizeof end));
    ASSERT_TRUE(out.Close());
}

// What listing 100,000 named entries takes: the yardstick of the others.
long ListingKb(const TempDir& dir) {
    const std::string big = dir.File("100k.big");
    WriteRecords(big, 100000, [](uint32_t i) {
        return "folder" + std::to_string(i % 100) + "\\entry" + std::to_string(i) + ".dat";
    });
    const ChildRun run = RunTool(dir, {"list", big});
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.peakKb;
}

constexpr long kSlackKb = 64 * 1024;

#endif

TEST(CliBounds, APackedFileIsReadOnlyAsFarAsItsStreamCanReach) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only";
#else
    TempDir dir;
    const long yardstick = ListingKb(dir);
    // Just under 2 GB, sparse: a stream declaring 16 MB, then nothing.
    const std::string big = dir.File("sparse.big");
    BinaryFile out;
    const uint8_t head[5] = {0x10, 0xFB, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(out.Create(fileio::DefaultEnv(), big, 0600, fileio::Durable::No));
    ASSERT_TRUE(out.Write(head, sizeof head));
    ASSERT_TRUE(out.Truncate(INT32_MAX - 16));
    ASSERT_TRUE(out.Close());
    for (const char* command : {"list", "unpack"}) {
        SCOPED_TRACE(command);
        const ChildRun run = std::string(command) == "list"
                                 ? RunTool(dir, {"list", big})
                                 : RunTool(dir, {"unpack", big, dir.File("out.big")});
        ASSERT_TRUE(run.ended);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("Error while decompressing"), std::string::npos) << run.err;
        EXPECT_LT(run.peakKb, yardstick + kSlackKb);
    }
#endif
}

TEST(CliBounds, MillionsOfRecordsAreListedInTheMemoryOfAFew) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only";
#else
    TempDir dir;
    const long yardstick = ListingKb(dir);
    const std::string big = dir.File("records.big");
    constexpr uint32_t kRecords = 11650000;
    WriteRecords(big, kRecords, [](uint32_t) { return std::string(); });
    const ChildRun run = RunTool(dir, {"list", big});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0) << run.err;
    // A listing holds one entry at a time: no more than that of 100,000.
    EXPECT_LT(run.peakKb, yardstick + kSlackKb);
#endif
}

TEST(CliBounds, FifosDevicesAndFoldersEndWithTheirLine) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only";
#else
    TempDir dir;
    const std::string fifo = dir.File("fifo.big"), link = dir.File("link.big");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    const std::string archive = dir.File("a.big");
    WriteRecords(archive, 1, [](uint32_t) { return std::string("x"); });
    const std::string folder = dir.File("folder");
    std::filesystem::create_directory(folder);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string cantOpen = "Can't open %s for reading";
    auto line = [&](const std::string& name) {
        return cantOpen.substr(0, 11) + name + cantOpen.substr(13);
    };
    const std::vector<Case> cases = {
        {{"list", fifo}, line(fifo)},
        {{"list", link}, line(link)},
        {{"info", fifo}, line(fifo)},
        {{"verify", link}, line(link)},
        {{"extract", fifo, "-o", dir.File("x")}, line(fifo)},
        {{"list", "/dev/zero"}, line("/dev/zero")},
        {{"list", folder}, line(folder)},
        {{"extract", archive, "-o", dir.File("x"), "-T", fifo}, line(fifo)},
        {{"extract", archive, "-o", dir.File("x"), "-T", "/dev/zero"}, line("/dev/zero")},
        {{"add", archive, fifo}, line(fifo)},
        {{"add", archive, link}, line(link)},
        {{"add", archive, "/dev/zero", "--as", "z"}, line("/dev/zero")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ChildRun run = RunTool(dir, c.args, std::chrono::seconds(20));
        ASSERT_TRUE(run.ended) << "hung";
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.line + "\n"), std::string::npos) << run.err;
    }
    // A name list on standard input is read as before.
    const std::string names = dir.File("names.txt");
    WriteBytes(names, Bytes("x\n"));
    const ChildRun run = RunTool(dir, {"extract", archive, "-o", dir.File("y"), "-T", "-"},
                                 std::chrono::seconds(20), names);
    ASSERT_TRUE(run.ended) << "hung";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.File("y/x")));
#endif
}

// A journal beside an archive is read where it lies, a page at a time: one
// of hundreds of megabytes, or of millions of pages, costs the tool nothing
// by its size, whether it is refused at its last page or carried out.
TEST(CliBounds, LargeJournalsAreReadAPageAtATime) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only";
#else
    TempDir dir;
    const long yardstick = ListingKb(dir);
    const std::string big = dir.File("j.big");
    WriteRecords(big, 1, [](uint32_t) { return std::string("x"); });
    const int64_t length = fileio::SizeOf(fileio::DefaultEnv(), big);
    struct Case {
        const char* what;
        size_t pageBytes;  // each page holds this many old bytes, at offset 0
        int64_t total;     // until the journal is this long
        bool endsOutside;  // a last page past the length: not ours
        std::string line;
    };
    const std::vector<Case> cases = {
        {"256 MB refused at its end", static_cast<size_t>(length), int64_t{256} << 20, true,
         "j.big-journal was left alone: this program did not write it"},
        {"64 MB of empty pages", 0, int64_t{64} << 20, false,
         "j.big was restored to its state before an edit that did not finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal j;
        j.length = length;
        std::vector<uint8_t> bytes = journal::Encode(j);
        const std::vector<uint8_t> old(c.pageBytes, 0);
        std::vector<uint8_t> block;
        journal::EncodePage(0, old.data(), old.size(), block);
        const std::vector<uint8_t> page = block;
        while (block.size() < (size_t{1} << 20))
            block.insert(block.end(), page.begin(), page.end());
        BinaryFile out;
        ASSERT_TRUE(
            out.Create(fileio::DefaultEnv(), journal::PathFor(big), 0600, fileio::Durable::No));
        ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
        for (int64_t written = 0; written < c.total; written += static_cast<int64_t>(block.size()))
            ASSERT_TRUE(out.Write(block.data(), block.size()));
        if (c.endsOutside) {
            bytes.clear();
            journal::EncodePage(length * 2, old.data(), 1, bytes);
            ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
        }
        ASSERT_TRUE(out.Close());
        const ChildRun run = RunTool(dir, {"list", big});
        ASSERT_TRUE(run.ended) << "hung";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_LT(run.peakKb, yardstick + kSlackKb);
        std::filesystem::remove(journal::PathFor(big));
    }
#endif
}

}  // namespace
