#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "archive/entry_conversion.h"
#include "archive/entry_export.h"
#include "archive/file_import.h"
#include "codec/codec10fb.h"
#include "disk/held_folder.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// Each operation that a batch runs in steps, against the same operation run
// whole: read, prepared (and for an export written ahead) and then applied,
// it gives the same result, the same lines, the same archive and the same
// file as Apply alone, over random entries: plain, packed, empty, too short
// to pack, and names and indices that find nothing.

namespace {

using Data = std::vector<uint8_t>;

Data Text(std::mt19937& rng, size_t size) {
    std::string text;
    while (text.size() < size) text += "Armor" + std::to_string(rng() % 50) + "=" + "10\n";
    text.resize(size);
    return {text.begin(), text.end()};
}

Data RandomData(std::mt19937& rng) {
    switch (rng() % 5) {
        case 0:
            return {};
        case 1:
            return {static_cast<uint8_t>(rng())};  // packs too short to read back
        case 2: {
            Data packed = Text(rng, 200 + rng() % 5000);
            EXPECT_TRUE(Compress10FB(packed));
            return packed;
        }
        default:
            return Text(rng, 20 + rng() % 8000);
    }
}

// What one run of an operation left.
struct Outcome {
    Failure kind = Failure::None;
    std::string line;
    std::vector<std::string> lines;
    Data archive;
    Data file;
    bool operator==(const Outcome&) const = default;
};

enum class Kind { Compress, Decompress, CompressByName, Export, Import, ImportPacked };
constexpr Kind kKinds[] = {Kind::Compress, Kind::Decompress, Kind::CompressByName,
                           Kind::Export,   Kind::Import,     Kind::ImportPacked};

// Runs `kind` on item `index` of the archive `bytes`, whole or in steps.
Outcome RunOnce(const TempDir& dir, const Data& bytes, Kind kind, int index,
                const std::string& name, bool inSteps) {
    // One place for both runs, so that their lines name the same files.
    const std::string archive = dir.File("a.big");
    const std::string out = dir.File("a.out");
    WriteBytes(archive, bytes);
    std::filesystem::remove(out);
    CBigFile big;
    LogRecorder log;
    big.log.AttachChild(&log);
    EXPECT_TRUE(big.Open(archive));
    Result result;
    switch (kind) {
        case Kind::Compress:
        case Kind::Decompress:
        case Kind::CompressByName: {
            const auto way = kind == Kind::Decompress ? EntryConversion::Way::Decompress
                                                      : EntryConversion::Way::Compress;
            EntryConversion op = kind == Kind::CompressByName ? EntryConversion(big, way, name)
                                                              : EntryConversion(big, way, index);
            if (inSteps && op.Read()) op.Prepare(Compression::kStandard);
            result = op.Apply();
            break;
        }
        case Kind::Export: {
            auto folder = std::make_shared<fileio::HeldFolder>();
            folder->Open(fileio::DefaultEnv(), fileio::ParentOf(out), {}, fileio::Make::Nothing);
            EntryExport op(big, index);
            if (inSteps && op.Read()) {
                op.Prepare();
                op.AimAt(folder, fileio::NameOf(out), out);
                op.Stage([](const std::string&) { return true; });
            }
            result = op.Apply(*folder, fileio::NameOf(out), out);
            op.Release();
            break;
        }
        case Kind::Import:
        case Kind::ImportPacked: {
            const std::string source = dir.File("source");
            FileImport op(big, source, kind == Kind::ImportPacked);
            if (inSteps && op.Read()) op.Prepare(Compression::kStandard);
            result = op.Apply(name);
            break;
        }
    }
    big.Close();
    Outcome outcome{result.kind, result.line, {}, ReadBytes(archive), {}};
    for (const auto& [level, text] : log.lines) outcome.lines.push_back(text);
    if (std::filesystem::exists(out)) outcome.file = ReadBytes(out);
    // Nothing written ahead is left beside the file.
    for (const auto& item : std::filesystem::directory_iterator(dir.Path())) {
        const std::string left = item.path().filename().string();
        EXPECT_TRUE(left == "a.big" || left == "a.out" || left == "source") << left;
    }
    return outcome;
}

TEST(OperationSteps, InStepsEachOperationDoesWhatItDoesWhole) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        std::vector<BuildEntry> entries;
        const int count = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i)
            entries.push_back({"data\\e" + std::to_string(i) + ".ini", RandomData(rng)});
        const Data archive = BuildArchive(entries);
        TempDir dir;
        for (const Kind kind : kKinds) {
            // Each entry, and an index and a name that find nothing.
            for (int index = -1; index <= count; ++index) {
                const std::string name = index >= 0 && index < count
                                             ? entries[static_cast<size_t>(index)].name
                                             : "none.ini";
                WriteBytes(dir.File("source"), RandomData(rng));
                SCOPED_TRACE("seed " + std::to_string(seed) + " kind " +
                             std::to_string(static_cast<int>(kind)) + " index " +
                             std::to_string(index));
                const Outcome whole = RunOnce(dir, archive, kind, index, name, false);
                const Outcome steps = RunOnce(dir, archive, kind, index, name, true);
                EXPECT_EQ(steps.kind, whole.kind);
                EXPECT_EQ(steps.line, whole.line);
                EXPECT_EQ(steps.lines, whole.lines);
                EXPECT_TRUE(steps.archive == whole.archive);
                EXPECT_TRUE(steps.file == whole.file);
                // A failure is the last error line it wrote.
                if (whole.kind != Failure::None) {
                    EXPECT_FALSE(whole.line.empty());
                }
            }
        }
    }
}

}  // namespace
