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
#include "disk/file_io.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// Packing and unpacking a whole archive, in place and to another file, with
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

struct Case {
    const char* label;
    bool pack;     // else unpack
    bool inPlace;  // else to out.big, which does not exist yet
};

class WholeFileCutTest : public testing::TestWithParam<Case> {
protected:
    void TearDown() override { fileio::ClearFaults(); }

    const Data& Source() const { return GetParam().pack ? kPlain : packed; }
    const Data& Result() const { return GetParam().pack ? packed : kPlain; }
    std::string Out() const { return dir.File(GetParam().inPlace ? "run/a.big" : "run/out.big"); }

    // One run killed at change `k` (0: never), as a power cut with `cut`.
    AssertionResult Run(int k, std::optional<unsigned> cut, int* changes = nullptr) {
        fs::remove_all(dir.File("run"));
        fs::create_directory(dir.File("run"));
        const std::string in = dir.File("run/a.big");
        WriteBytes(in, Source());
        LogRecorder log;
        fileio::ClearFaults();
        if (cut)
            fileio::PowerCutAtNth(k, *cut);
        else
            fileio::CrashAtNth(k);
        const bool finished = GetParam().pack
                                  ? PackArchiveFile(in, Out(), Compression::kStandard, 1, &log)
                                  : UnpackArchiveFile(in, Out(), &log);
        if (changes) *changes = fileio::ChangingCallCount();
        fileio::ClearFaults();
        if (k == 0 && !finished) return AssertionFailure() << "fails without a fault";

        // The next open of the result clears what the command left.
        {
            CBigFile big;
            big.log.AttachChild(&log);
            big.Open(Out(), CBigFile::Access::Read);
        }
        const Data before = GetParam().inPlace ? Source() : Data{};
        const bool there = fs::exists(Out());
        const Data now = there ? ReadBytes(Out()) : Data{};
        if (now != before && now != Result())
            return AssertionFailure() << "the result holds " << now.size() << " other bytes";
        if (GetParam().inPlace ? !there : (there && now != Result()))
            return AssertionFailure() << "the result is damaged";
        if (finished && now != Result()) return AssertionFailure() << "a finished command was lost";
        if (!GetParam().inPlace && ReadBytes(in) != Source())
            return AssertionFailure() << "the source changed";
        for (const auto& entry : fs::directory_iterator(dir.File("run"))) {
            const std::string name = entry.path().filename().string();
            if (name != "a.big" && name != "out.big")
                return AssertionFailure() << "left behind: " << name;
        }
        return AssertionSuccess();
    }

    TempDir dir;
    const Data packed = PackedOf(kPlain);
};

TEST_P(WholeFileCutTest, AKillOrAPowerCutAtAnyChangeLosesNothing) {
    int changes = 0;
    ASSERT_TRUE(Run(0, std::nullopt, &changes));
    ASSERT_GT(changes, 3);
    for (int k = 1; k <= changes; ++k) {
        EXPECT_TRUE(Run(k, std::nullopt)) << GetParam().label << ": killed at change " << k;
        for (unsigned seed = 0; seed < 6; ++seed)
            EXPECT_TRUE(Run(k, seed))
                << GetParam().label << ": power cut at change " << k << ", seed " << seed;
    }
}

const Case kCases[] = {{"PackInPlace", true, true},
                       {"PackToAnother", true, false},
                       {"UnpackInPlace", false, true},
                       {"UnpackToAnother", false, false}};

INSTANTIATE_TEST_SUITE_P(Commands, WholeFileCutTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
