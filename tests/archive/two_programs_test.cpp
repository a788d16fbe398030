#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "codec/codec10fb.h"
#include "tests/support/open_archive.h"

// Two real programs on one archive: the child process is the other program.
// Nothing either reports done may be lost, and a reader sees the archive as
// one commit or the next, never in between.

namespace {

using namespace std::chrono_literals;
using Data = std::vector<uint8_t>;

#ifdef _WIN32
// Windows binds each lock to the handle that took it, so a thread with
// handles of its own stands in for the other program there.
class OtherProgram {
public:
    explicit OtherProgram(const std::function<bool(const std::function<void()>& ready)>& work) {
        std::promise<bool> go;
        std::future<bool> going = go.get_future();
        thread = std::thread([this, work, go = std::move(go)]() mutable {
            bool said = false;
            ok = work([&] {
                said = true;
                go.set_value(true);
            });
            if (!said) go.set_value(false);
        });
        started = going.get();
    }
    ~OtherProgram() {
        if (thread.joinable()) thread.join();
    }
    bool Started() const { return started; }
    int Wait() {
        if (thread.joinable()) thread.join();
        return ok ? 0 : 1;
    }

private:
    std::thread thread;
    bool ok = false;
    bool started = false;
};
#else
// Runs `work` in a child process, which says "go" through a pipe once it
// holds what it is to hold; Wait gives its exit status.
class OtherProgram {
public:
    explicit OtherProgram(const std::function<bool(const std::function<void()>& ready)>& work) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const bool ok = work([&] { (void)!write(fds[1], "g", 1); });
            _exit(ok ? 0 : 1);
        }
        close(fds[1]);
        char c;
        started = read(fds[0], &c, 1) == 1;
        close(fds[0]);
    }
    bool Started() const { return started; }
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid = -1;
    bool started = false;
};
#endif

struct TwoProgramsTest : ::testing::Test, ArchiveFixture {
    std::string file = WriteArchive("x.big", {{"base.txt", Bytes("base")}});
    std::string source = Write("src", Bytes("imported data"));

    // The other program opens the archive, waits until this one waits for
    // it, and does `work`; this one then adds second.txt.
    void EditWhileTheOtherEdits(const std::function<Result(CBigFile&)>& work) {
        OtherProgram other([&](const auto& ready) {
            CBigFile writer;
            if (!writer.Open(file, CBigFile::Access::Edit)) return false;
            ready();
            std::this_thread::sleep_for(200ms);  // this program is waiting by now
            return work(writer).Ok();
        });
        ASSERT_TRUE(other.Started());
        ASSERT_TRUE(big.Open(file, CBigFile::Access::Edit));
        ASSERT_TRUE(big.ImportFile("second.txt", source, false));
        big.Close();
        EXPECT_EQ(other.Wait(), 0);
    }

    // Names in the archive as a fresh reader finds them.
    std::vector<std::string> NamesOnDisk(const std::string& archive) {
        CBigFile reader;
        std::vector<std::string> names;
        if (!reader.Open(archive, CBigFile::Access::Read)) return {"(unreadable)"};
        for (const BigEntry& e : reader.Entries()) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TwoProgramsTest, ASecondWriterWaitsAndThenSaysWhoHasTheArchive) {
    OtherProgram other([&](const auto& ready) {
        CBigFile held;
        if (!held.Open(file, CBigFile::Access::Edit)) return false;
        ready();
        std::this_thread::sleep_for(1s);
        return true;
    });
    ASSERT_TRUE(other.Started());
    big.SetLockWait(100ms);
    EXPECT_FALSE(big.Open(file, CBigFile::Access::Edit));
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "2:Waiting for another program to finish with " + file,
                  "4:" + file + " is in use by another program and can't be changed now"}));
    // Reading needs no wait: the writer has committed nothing half-way.
    recorder.Clear();
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Read));
    EXPECT_EQ(big.EntryCount(), 1);
    // The window reads what it can't edit.
    ASSERT_TRUE(big.Open(file));
    EXPECT_TRUE(big.IsReadOnly());
    EXPECT_EQ(Lines(), std::vector<std::string>{"2:" + file +
                                                " is in use by another program and was opened "
                                                "read-only"});
    big.Close();
    EXPECT_EQ(other.Wait(), 0);
}

TEST_F(TwoProgramsTest, AnEditWaitingForARebuildEditsTheRebuiltFile) {
    EditWhileTheOtherEdits([&](CBigFile& writer) {
        const Result imported = writer.ImportFile("first.txt", source, false);
        return imported ? writer.Rebuild() : imported;
    });
    EXPECT_EQ(NamesOnDisk(file), (std::vector<std::string>{"base.txt", "first.txt", "second.txt"}));
}

TEST_F(TwoProgramsTest, TwoEditsOfOnePackedArchiveBothReachIt) {
    Data packed = BuildArchive({{"base.txt", Bytes("base")}});
    ASSERT_TRUE(Compress10FB(packed));
    WriteBytes(file, packed);
    EditWhileTheOtherEdits([&](CBigFile& writer) {
        return writer.ImportFile("first.txt", source, false);  // packed back on closing
    });
    EXPECT_EQ(NamesOnDisk(file), (std::vector<std::string>{"base.txt", "first.txt", "second.txt"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // and src
}

TEST_F(TwoProgramsTest, AReaderSeesOneCommitOrTheNext) {
    constexpr int kCommits = 40;
    // Large data keep each commit's writes long enough to be seen half-way.
    const Data large(2 << 20, 'L');
    WriteBytes(source, large);
    OtherProgram other([&](const auto& ready) {
        CBigFile writer;
        if (!writer.Open(file, CBigFile::Access::Edit)) return false;
        ready();
        for (int i = 0; i < kCommits; ++i) {
            // Each one grows the directory into the first data, which moves.
            if (!writer.ImportFile("entry with a long name " + std::to_string(i), source, false) ||
                !writer.Commit())
                return false;
        }
        return true;
    });
    ASSERT_TRUE(other.Started());
    int looks = 0;
    for (int seen = 0; seen < 100000; ++seen) {
        CBigFile reader;
        ASSERT_TRUE(reader.Open(file, CBigFile::Access::Read)) << "look " << seen;
        Data base;
        ASSERT_TRUE(reader.ReadEntryBytes(reader.GetEntry("base.txt"), base));
        EXPECT_EQ(base, Bytes("base"));
        // The newest entry: its data arrive with the commit that lists it.
        for (int i = reader.EntryCount() - 2; i >= 0 && i + 2 == reader.EntryCount(); --i) {
            Data data;
            ASSERT_TRUE(reader.ReadEntryBytes(
                reader.GetEntry("entry with a long name " + std::to_string(i)), data));
            EXPECT_EQ(data, large);
        }
        if (reader.EntryCount() == kCommits + 1) break;
        ++looks;
    }
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_GT(looks, 0);
}

}  // namespace
