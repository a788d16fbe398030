#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "archive/store.h"
#include "disk/file_io.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// A commit reads the old bytes of ranges that lie close together at once and
// writes them as one piece with the old bytes between. Thousands of small
// writes over a file of 3 MB, with gaps below and above the joining distance,
// groups over a megabyte and writes past the end: the file must hold exactly
// what a plain model holds, and a commit whose last write fails must leave
// the file as it was.

namespace {

using Data = std::vector<uint8_t>;

struct CommitRun {
    Data before, after;  // the file before the commit, and as the model has it after
    bool committed = false;
    int writes = 0;  // of the commit
    Data file;       // what the file holds afterwards
};

// The same writes for the same seed; the commit's write `failAt` fails (0: none).
CommitRun Commit(unsigned seed, int failAt) {
    std::mt19937 rng(seed);
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    TempDir dir;
    const std::string path = dir.File("a.big");
    CommitRun run;
    run.before = BuildArchive({{"one", Data(3 << 20, 'o')}});
    for (uint8_t& b : run.before) b = below(5) == 0 ? static_cast<uint8_t>(below(256)) : b;
    WriteBytes(path, run.before);
    run.after = run.before;
    LogRecorder log;
    ArchiveStore store(&log, fileio::DefaultEnv());
    if (store.Open(path, ArchiveStore::Access::Edit, std::chrono::milliseconds(0)) !=
        ArchiveStore::Opened::Editing)
        return run;
    // Forward from a random place, with gaps of every size that matters.
    for (size_t at = below(64); at < run.before.size() + 3000;) {
        Data d(1 + below(300));
        for (uint8_t& b : d) b = below(3) == 0 ? 'o' : static_cast<uint8_t>(below(256));
        if (!store.Write(static_cast<int64_t>(at), d.data(), d.size())) return run;
        if (at + d.size() > run.after.size()) run.after.resize(at + d.size());
        std::copy(d.begin(), d.end(), run.after.begin() + static_cast<ptrdiff_t>(at));
        const size_t gaps[] = {0, 1, 100, 4095, 4096, 4097, 9000, 70000};
        at += d.size() + gaps[below(std::size(gaps))];
    }
    fileio::ClearFaults();
    if (failAt > 0) fileio::FailNth(fileio::Op::Write, failAt);
    run.committed = store.Commit();
    run.writes = fileio::CallCount(fileio::Op::Write);
    fileio::ClearFaults();
    store.Close();
    run.file = ReadBytes(path);
    return run;
}

TEST(CommitPieces, JoinedPiecesWriteWhatTheModelHolds) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const CommitRun whole = Commit(seed, 0);
        ASSERT_TRUE(whole.committed);
        EXPECT_TRUE(whole.file == whole.after);
        // Far fewer writes than ranges, yet more than one piece.
        EXPECT_GT(whole.writes, 2);
        EXPECT_LT(whole.writes, 400);
        const CommitRun failed = Commit(seed, whole.writes);
        EXPECT_FALSE(failed.committed);
        EXPECT_TRUE(failed.file == failed.before);
    }
}

}  // namespace
