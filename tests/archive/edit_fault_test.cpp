#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// Every editing operation, with each file call it makes failing in turn: the
// operation reports the failure (or, where the call did not matter, fully
// succeeds), and the archive afterwards holds either what it held before or
// the operation's whole result, never anything else.

namespace {

namespace fs = std::filesystem;
using fileio::Op;
using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;
using Data = std::vector<uint8_t>;

struct Stored {
    std::string name;
    Data bytes;
    bool operator==(const Stored&) const = default;
};
using Model = std::vector<Stored>;

const std::map<Op, const char*> kOps = {
    {Op::Open, "Open"},     {Op::Seek, "Seek"},   {Op::Tell, "Tell"},        {Op::Read, "Read"},
    {Op::Write, "Write"},   {Op::Flush, "Flush"}, {Op::Close, "Close"},      {Op::Remove, "Remove"},
    {Op::Rename, "Rename"}, {Op::Sync, "Sync"},   {Op::Truncate, "Truncate"}};

Data Text(size_t size, unsigned seed) {
    static const char* words[] = {"terrain ", "Unit\\", "0x7F ", "mesh ", "sky\n"};
    std::mt19937 rng(seed);
    Data d;
    while (d.size() < size)
        for (const char* c = words[rng() % 5]; *c && d.size() < size; ++c) d.push_back(*c);
    return d;
}

Data Noise(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Data d(size);
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    return d;
}

// Empty when the codec refuses, which no comparison below then passes.
Data Packed(Data d) {
    return Compress10FB(d) ? d : Data{};
}

const Data kSky = Text(3000, 1), kC = Text(2000, 2), kNew = Noise(1500, 4),
           kBigger = Noise(2000, 5), kZ = Text(2500, 6);
const std::string kLongName = "maps\\campaign\\mission01\\terrain\\heights.map";

// Unsorted, the data right behind the directory (81 bytes, padded to 96): a
// directory that does not shrink below 81 bytes moves data.
const Model kBase = {{"d.dat", Noise(700, 3)},
                     {"art\\Sky.tga", kSky},
                     {"C.bin", Packed(kC)},
                     {"b.txt", Bytes("short entry")}};
const Model kEmpty = {};
const Model kOne = {{"only.txt", Text(900, 7)}};

using Run = std::function<Result(CBigFile&, const std::string& src)>;

struct Operation {
    const char* label;
    const Model* before;
    Run run;  // `src` is the folder of the disk files; Close tells through its log
    std::function<void(Model&)> apply;  // what the operation does to the archive
    bool isClose = false;
    bool packed = false;  // the archive file is a packed archive
    // As the command line runs it: opened, changed and closed (a packed
    // archive packed back) under the fault, so that a cut may also take the
    // working copy's bytes that were never synced.
    bool wholeCommand = false;
};

// Done before the faults are armed for the Close cases: a change that grows
// the file in place.
Result ReplaceLast(CBigFile& big, const std::string& src) {
    return big.ImportFile("B.TXT", src + "bigger", false);
}

Result CloseArchive(CBigFile& big, const std::string&) {
    big.Close();
    return {};
}

void Replaced(Model& m) {
    m[3].bytes = kBigger;
}

const Operation kOperations[] = {
    {"ImportNew", &kBase,
     [](CBigFile& big, const std::string& src) {
         return big.ImportFile("new\\Stuff.dat", src + "new", false);
     },
     [](Model& m) {
         m.push_back({"new\\Stuff.dat", kNew});
     }},
    {"ImportNewCompressed", &kBase,
     [](CBigFile& big, const std::string& src) { return big.ImportFile("zz", src + "z", true); },
     [](Model& m) {
         m.push_back({"zz", Packed(kZ)});
     }},
    {"ImportIntoEmpty", &kEmpty,
     [](CBigFile& big, const std::string& src) { return big.ImportFile("a", src + "new", false); },
     [](Model& m) {
         m.push_back({"a", kNew});
     }},
    {"ImportReplacing", &kBase, ReplaceLast, Replaced},
    {"Delete", &kBase, [](CBigFile& big, const std::string&) { return big.DeleteEntry("c.BIN"); },
     [](Model& m) { m.erase(m.begin() + 2); }},
    {"DeleteTheOnlyEntry", &kOne,
     [](CBigFile& big, const std::string&) { return big.DeleteEntryAt(0); },
     [](Model& m) { m.clear(); }},
    // One byte shorter: the padded directory ends before the first data.
    {"Rename", &kBase, [](CBigFile& big, const std::string&) { return big.RenameEntry(3, "b.tx"); },
     [](Model& m) { m[3].name = "b.tx"; }},
    {"RenameMovingData", &kBase,
     [](CBigFile& big, const std::string&) { return big.RenameEntry(0, kLongName); },
     [](Model& m) { m[0].name = kLongName; }},
    {"Compress", &kBase,
     [](CBigFile& big, const std::string&) { return big.CompressEntry("ART\\sky.tga"); },
     [](Model& m) { m[1].bytes = Packed(kSky); }},
    {"Decompress", &kBase,
     [](CBigFile& big, const std::string&) { return big.DecompressEntryAt(2); },
     [](Model& m) { m[2].bytes = kC; }},
    {"Rebuild", &kBase, [](CBigFile& big, const std::string&) { return big.Rebuild(); },
     [](Model& m) {
         m = {m[1], m[3], m[2], m[0]};
     }},
    {"CloseModified", &kBase, CloseArchive, Replaced, true},
    {"CloseModifiedPacked", &kBase, CloseArchive, Replaced, true, true},
    {"AddToPacked", &kBase,
     [](CBigFile& big, const std::string& src) {
         return big.ImportFile("new\\Stuff.dat", src + "new", false);
     },
     [](Model& m) {
         m.push_back({"new\\Stuff.dat", kNew});
     },
     false, true, true},
    {"DeleteFromPacked", &kBase,
     [](CBigFile& big, const std::string&) { return big.DeleteEntry("c.BIN"); },
     [](Model& m) { m.erase(m.begin() + 2); }, false, true, true},
};

void PrintTo(const Operation& operation, std::ostream* os) {
    *os << operation.label;
}

// The names and sizes of a directory in memory.
Model Shape(const CBigFile& big) {
    Model shape;
    for (const BigEntry& e : big.Entries())
        shape.push_back({e.name, Data(static_cast<size_t>(e.size))});
    return shape;
}

bool SameShape(const Model& a, const Model& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Stored& x, const Stored& y) {
        return x.name == y.name && x.bytes.size() == y.bytes.size();
    });
}

std::string Describe(const Model& m) {
    std::string text = "[";
    for (const Stored& s : m) text += " " + s.name + " (" + std::to_string(s.bytes.size()) + ")";
    return text + " ]";
}

std::vector<std::string> Errors(const LogRecorder& log) {
    std::vector<std::string> errors;
    for (const auto& [level, text] : log.lines)
        if (level >= LOG_ERROR) errors.push_back(std::to_string(level) + ":" + text);
    return errors;
}

// What a fresh open of `archive` finds: every entry's stored bytes.
AssertionResult Reopened(const std::string& archive, LogRecorder& log, Model& disk) {
    CBigFile reopened;
    reopened.log.AttachChild(&log);
    if (!reopened.Open(archive))
        return AssertionFailure() << "the archive no longer opens: "
                                  << (log.lines.empty() ? "" : log.lines.back().second);
    const Data bytes = ReadBytes(reopened.Path());
    for (const BigEntry& e : reopened.Entries())
        disk.push_back({e.name, Data(bytes.begin() + e.offset, bytes.begin() + e.offset + e.size)});
    reopened.Close();
    // Readers take a header whose size disagrees with the file as damage.
    if (const uint32_t size = bigformat::ReadLE32(&bytes[bigformat::kArchiveSizeOffset]);
        size != bytes.size())
        return AssertionFailure() << "the header gives the archive size " << size
                                  << ", the file has " << bytes.size() << " bytes";
    return AssertionSuccess();
}

struct Fault {
    Op op;
    int nth;
    int times;
};

class EditFaultTest : public ::testing::TestWithParam<Operation> {
protected:
    void SetUp() override {
        WriteBytes(dir.File("new"), kNew);
        WriteBytes(dir.File("z"), kZ);
        WriteBytes(dir.File("bigger"), kBigger);
        std::vector<BuildEntry> entries;
        for (const Stored& s : before) entries.push_back({s.name, s.bytes});
        file = BuildArchive(entries);
        if (GetParam().packed) file = Packed(file);
        GetParam().apply(after);
    }
    void TearDown() override { fileio::ClearFaults(); }

    // Runs the operation on a fresh copy of the archive with `fault` armed;
    // `counts` receives the calls a fault-free run makes.
    AssertionResult Attempt(std::optional<Fault> fault, std::map<Op, int>* counts = nullptr) {
        const Operation& operation = GetParam();
        const std::string src = dir.File(""), archive = dir.File("run/data.big");
        fs::remove_all(dir.File("run"));
        fs::create_directory(dir.File("run"));
        WriteBytes(archive, file);

        bool reported = false;
        std::optional<Model> inMemory;  // what the object holds when it stays open
        {
            LogRecorder log;
            CBigFile big;
            big.log.AttachChild(&log);
            if (!big.Open(archive)) return AssertionFailure() << "the copy does not open";
            if (operation.isClose && !ReplaceLast(big, src)) return AssertionFailure();
            log.Clear();
            fileio::ClearFaults();
            if (fault) fileio::FailNth(fault->op, fault->nth, fault->times);
            // An edit reaches the disk when it is committed.
            const bool result = operation.run(big, src) && (operation.isClose || big.Commit());
            if (counts)
                for (const auto& [op, name] : kOps) (*counts)[op] = fileio::CallCount(op);
            const std::vector<std::string> errors = Errors(log);
            reported = operation.isClose ? errors.empty() : result;
            if (reported && !errors.empty())
                return AssertionFailure() << "reported success, but logged " << errors[0];
            if (!reported && errors.empty())
                return AssertionFailure() << "reported failure without a message";
            if (!fault && !reported) return AssertionFailure() << "failed without a fault";
            if (!big.Path().empty()) {
                if (SameShape(Shape(big), after))
                    inMemory = after;
                else if (!reported && SameShape(Shape(big), before))
                    inMemory = before;
                else
                    return AssertionFailure()
                           << (reported ? "reported success" : "reported failure")
                           << " and holds in memory " << Describe(Shape(big));
            }
            if (fault && fault->times > 1 && !reported) {
                big.Close();  // with the fault still there
                fileio::ClearFaults();
                CBigFile().Open(archive);
                return AssertionSuccess();
            }
            fileio::ClearFaults();
            log.Clear();
            big.Close();
            if (!Errors(log).empty())
                return AssertionFailure() << "closing afterwards logged " << Errors(log)[0];
        }

        LogRecorder log;
        Model disk;
        if (AssertionResult read = Reopened(archive, log, disk); !read) return read;
        if (reported || inMemory) {
            const Model& expected = reported ? after : *inMemory;
            if (disk != expected)
                return AssertionFailure()
                       << (reported ? "reported success" : "reported failure and kept open")
                       << " with " << Describe(expected) << ", but the archive holds "
                       << Describe(disk) << (SameShape(disk, expected) ? " with other bytes" : "");
        } else if (disk != before && disk != after) {
            return AssertionFailure()
                   << "the archive holds " << Describe(disk) << ", neither the old "
                   << Describe(before) << " nor the new " << Describe(after) << " (or other bytes)";
        }
        return AssertionSuccess();
    }

    // Each call the operation makes, failing `times` times from there on.
    void EveryCallFailing(int times) {
        std::map<Op, int> counts;
        ASSERT_TRUE(Attempt(std::nullopt, &counts)) << "without a fault";
        ASSERT_GT(counts[Op::Write] + counts[Op::Rename], 0);
        for (const auto& [op, name] : kOps)
            for (int k = 1; k <= counts[op]; ++k)
                EXPECT_TRUE(Attempt(Fault{op, k, times}))
                    << GetParam().label << ": " << name << " call " << k << " of " << counts[op]
                    << " failing" << (times > 1 ? " from there on" : " once");
    }

    // Runs the operation with the program killed at its kth call that
    // changes the disk (with `cut`, a power cut that drops what was not
    // durable, chosen by that seed); the next open must find the old state
    // or the new one, the new one when the operation said it was done, and
    // nothing left beside the archive but a working copy it names.
    AssertionResult Killed(int k, int* counted = nullptr,
                           std::optional<unsigned> cut = std::nullopt) {
        const Operation& operation = GetParam();
        bool finished = false;
        const std::string src = dir.File(""), archive = dir.File("run/data.big");
        fs::remove_all(dir.File("run"));
        fs::create_directory(dir.File("run"));
        WriteBytes(archive, file);
        auto arm = [&] {
            fileio::ClearFaults();
            if (cut)
                fileio::PowerCutAtNth(k, *cut);
            else
                fileio::CrashAtNth(k);
        };
        if (operation.wholeCommand) {
            arm();
            LogRecorder said;
            CBigFile big;
            big.log.AttachChild(&said);
            // The close commits, as at the end of a command.
            finished = big.Open(archive, CBigFile::Access::Edit) && operation.run(big, src);
            big.Close();
            finished = finished && Errors(said).empty();
        } else {
            CBigFile big;
            if (!big.Open(archive)) return AssertionFailure() << "the copy does not open";
            if (operation.isClose && !ReplaceLast(big, src)) return AssertionFailure();
            arm();
            finished = operation.run(big, src) && (operation.isClose || big.Commit()) &&
                       !operation.isClose;
        }  // what the object still tries at its end finds the disk gone
        if (counted) *counted = fileio::ChangingCallCount();
        fileio::ClearFaults();

        LogRecorder log;
        Model disk;
        if (AssertionResult read = Reopened(archive, log, disk); !read) return read;
        if (disk != before && disk != after)
            return AssertionFailure() << "the archive holds " << Describe(disk);
        if (finished && disk != after) return AssertionFailure() << "a finished edit was lost";
        for (const auto& entry : fs::directory_iterator(dir.File("run"))) {
            const std::string name = entry.path().string();
            const bool named = std::any_of(log.lines.begin(), log.lines.end(), [&](const auto& l) {
                return l.first == LOG_WARNING && l.second.find(name) != std::string::npos;
            });
            if (name != archive && !named) {
                AssertionResult failure = AssertionFailure() << "left behind: " << name;
                for (const auto& [level, text] : log.lines)
                    failure << "\n  " << level << ":" << text;
                return failure;
            }
        }
        return AssertionSuccess();
    }

    TempDir dir;
    const Model& before = *GetParam().before;
    Model after = before;
    Data file;  // the archive file every attempt starts from
};

TEST_P(EditFaultTest, EachCallFailingOnceLosesNothing) {
    EveryCallFailing(1);
}

TEST_P(EditFaultTest, AFaultThatStaysIsReported) {
    EveryCallFailing(1000);
}

TEST_P(EditFaultTest, AKillAtAnyChangeLosesNothing) {
    fileio::ClearFaults();
    int changes = 0;
    ASSERT_TRUE(Killed(0, &changes));  // never killed: the whole run's changes
    ASSERT_GT(changes, 3);
    for (int k = 1; k <= changes; ++k)
        EXPECT_TRUE(Killed(k)) << GetParam().label << ": killed at change " << k << " of "
                               << changes;
}

// As a power cut leaves the disk: at each change, what was not durable yet
// is dropped, all of it or a part (writes torn at 4 KB, folder changes in
// any order that keeps one name's changes in theirs).
TEST_P(EditFaultTest, APowerCutAtAnyChangeLosesNothing) {
    fileio::ClearFaults();
    int changes = 0;
    ASSERT_TRUE(Killed(0, &changes));
    for (unsigned seed = 0; seed < 4; ++seed)
        for (int k = 1; k <= changes; ++k)
            EXPECT_TRUE(Killed(k, nullptr, seed)) << GetParam().label << ": power cut at change "
                                                  << k << " of " << changes << ", seed " << seed;
}

INSTANTIATE_TEST_SUITE_P(Operations, EditFaultTest, ::testing::ValuesIn(kOperations),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace
