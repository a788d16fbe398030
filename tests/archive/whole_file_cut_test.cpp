#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "archive/whole_file.h"
#include "codec/codec10fb.h"
#include "disk/env.h"
#include "disk/file_io.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// Packing, unpacking and copying a whole archive, in place and to another file, with
// the program killed or the power cut at each change it makes: the next open
// of the result finds the old file or the whole new one (the new one when the
// command said it was done), the source as it was, and nothing else beside.

namespace {

namespace fs = std::filesystem;
using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;
using Data = std::vector<uint8_t>;

const Data kPlain = BuildArchive({{"data\\units.ini", Bytes(std::string(3000, 'u'))},
                                  {"art\\sky.tga", Bytes("sky sky sky sky sky sky")},
                                  {"readme.txt", Bytes("A packed archive's readme.\n")}});

Data PackedOf(Data data) {
    return Compress10FB(data) ? data : Data{};
}

// How the command names its files: the way a user may type them.
enum class Naming {
    Absolute,  // /tmp/.../run/a.big
    Relative,  // a.big, from the folder itself
    Link,      // via/a.big, through a link to the folder
};

struct Case {
    const char* label;
    bool pack;     // else unpack
    bool inPlace;  // else to out.big, which does not exist yet
    Naming naming = Naming::Absolute;
    bool copy = false;  // the plain archive's bytes as they are, whatever `pack` says
};

class WholeFileCutTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { start = fs::current_path(); }
    void TearDown() override {
        fs::current_path(start);
        fileio::ClearFaults();
    }

    const Data& Source() const { return GetParam().pack || GetParam().copy ? kPlain : packed; }
    const Data& Result() const { return GetParam().pack && !GetParam().copy ? packed : kPlain; }
    std::string Named(const std::string& name) const {
        switch (GetParam().naming) {
            case Naming::Relative:
                return name;
            case Naming::Link:
                return dir.File("via/" + name);
            case Naming::Absolute:
                break;
        }
        return dir.File("run/" + name);
    }
    std::string In() const { return Named("a.big"); }
    std::string Out() const { return Named(GetParam().inPlace ? "a.big" : "out.big"); }
    std::string OutOnDisk() const {
        return dir.File(GetParam().inPlace ? "run/a.big" : "run/out.big");
    }

    bool Command(CLogTarget& log) const {
        if (GetParam().copy) return CopyArchiveFile(fileio::DefaultEnv(), In(), Out(), &log);
        return GetParam().pack ? PackArchiveFile(fileio::DefaultEnv(), In(), Out(),
                                                 Compression::kStandard, 1, &log)
                               : UnpackArchiveFile(fileio::DefaultEnv(), In(), Out(), &log);
    }

    // Nothing beside the two files, and no line that leaves a file of ours
    // alone as not ours.
    AssertionResult Clean(const LogRecorder& log) const {
        for (const auto& [level, text] : log.lines)
            if (text.find("this program did not write") != std::string::npos ||
                text.find("was left alone") != std::string::npos)
                return AssertionFailure() << "its own file refused: " << text;
        for (const auto& entry : fs::directory_iterator(dir.File("run"))) {
            const std::string name = entry.path().filename().string();
            if (name != "a.big" && name != "out.big")
                return AssertionFailure() << "left behind: " << name;
        }
        return AssertionSuccess();
    }

    // One run killed at change `k` (0: never), as a power cut with `cut`.
    // Then either the next open of the result or the same command again
    // (`again`) clears what it left.
    AssertionResult Run(int k, std::optional<unsigned> cut, bool again, int* changes = nullptr) {
        fs::current_path(start);
        fs::remove_all(dir.File("run"));
        fs::create_directory(dir.File("run"));
        if (GetParam().naming == Naming::Link && !fs::exists(dir.File("via")))
            fs::create_directory_symlink(dir.File("run"), dir.File("via"));
        if (GetParam().naming == Naming::Relative) fs::current_path(dir.File("run"));
        WriteBytes(dir.File("run/a.big"), Source());
        LogRecorder log;
        fileio::ClearFaults();
        if (cut)
            fileio::PowerCutAtNth(k, *cut);
        else
            fileio::CrashAtNth(k);
        const bool finished = Command(log);
        if (changes) *changes = fileio::ChangingCallCount();
        fileio::ClearFaults();
        if (k == 0 && !finished) return AssertionFailure() << "fails without a fault";

        const Data before = GetParam().inPlace ? Source() : Data{};
        const bool wasThere = fs::exists(OutOnDisk());
        const Data then = wasThere ? ReadBytes(OutOnDisk()) : Data{};
        if (then != before && then != Result())
            return AssertionFailure() << "the result holds " << then.size() << " other bytes";
        if (GetParam().inPlace ? !wasThere : (wasThere && then != Result()))
            return AssertionFailure() << "the result is damaged";
        if (finished && then != Result())
            return AssertionFailure() << "a finished command was lost";
        if (!GetParam().inPlace && ReadBytes(dir.File("run/a.big")) != Source())
            return AssertionFailure() << "the source changed";

        log.Clear();
        // The command itself finishes what the killed one left, unless it
        // has nothing left to do in place.
        if (again && !(GetParam().inPlace && then == Result())) {
            if (!Command(log)) {
                AssertionResult failure = AssertionFailure() << "the command fails again:";
                for (const auto& [level, text] : log.lines) failure << "\n  " << text;
                return failure;
            }
            if (ReadBytes(OutOnDisk()) != Result())
                return AssertionFailure() << "the command again gave other bytes";
        } else {
            CBigFile big;
            big.log.AttachChild(&log);
            big.Open(Out(), CBigFile::Access::Read);
        }
        return Clean(log);
    }

    TempDir dir;
    fs::path start;
    const Data packed = PackedOf(kPlain);
};

TEST_P(WholeFileCutTest, AKillOrAPowerCutAtAnyChangeLosesNothing) {
    int changes = 0;
    ASSERT_TRUE(Run(0, std::nullopt, false, &changes));
    ASSERT_GT(changes, 3);
    for (int k = 1; k <= changes; ++k) {
        for (const bool again : {false, true}) {
            const char* next = again ? ", then the command again" : ", then an open";
            EXPECT_TRUE(Run(k, std::nullopt, again))
                << GetParam().label << ": killed at change " << k << next;
            for (unsigned seed = 0; seed < 6; ++seed)
                EXPECT_TRUE(Run(k, seed, again)) << GetParam().label << ": power cut at change "
                                                 << k << ", seed " << seed << next;
        }
    }
}

const Case kCases[] = {
    {"PackInPlace", true, true},
    {"PackToAnother", true, false},
    {"UnpackInPlace", false, true},
    {"UnpackToAnother", false, false},
    {"PackInPlaceRelative", true, true, Naming::Relative},
    {"PackToAnotherRelative", true, false, Naming::Relative},
    {"UnpackInPlaceRelative", false, true, Naming::Relative},
    {"UnpackToAnotherRelative", false, false, Naming::Relative},
    {"CopyToAnother", false, false, Naming::Absolute, true},
#ifndef _WIN32  // links to folders need rights Windows gives few users
    {"PackInPlaceThroughLink", true, true, Naming::Link},
    {"PackToAnotherThroughLink", true, false, Naming::Link},
    {"UnpackInPlaceThroughLink", false, true, Naming::Link},
    {"UnpackToAnotherThroughLink", false, false, Naming::Link},
#endif
};

INSTANTIATE_TEST_SUITE_P(Commands, WholeFileCutTest, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace

namespace {

// A copy goes a piece at a time; a read that fails on the way leaves no copy
// and says which file could not be read.
TEST(CopyArchiveFile, CopiesInPiecesAndAFailedReadLeavesNothing) {
    TempDir dir;
    Data large(3 * 1024 * 1024 + 5);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    WriteBytes(dir.File("a.big"), large);
    LogRecorder log;
    ASSERT_TRUE(CopyArchiveFile(fileio::DefaultEnv(), dir.File("a.big"), dir.File("b.big"), &log));
    EXPECT_EQ(ReadBytes(dir.File("b.big")), large);
    EXPECT_EQ(log.lines.back().second, "Copied " + dir.File("a.big") + " to " + dir.File("b.big"));

    fileio::FailNth(fileio::Op::Read, 2);
    EXPECT_FALSE(CopyArchiveFile(fileio::DefaultEnv(), dir.File("a.big"), dir.File("c.big"), &log));
    fileio::ClearFaults();
    EXPECT_FALSE(fs::exists(dir.File("c.big")));
    EXPECT_EQ(log.lines.back().second, "Can't read " + dir.File("a.big"));
}

}  // namespace
