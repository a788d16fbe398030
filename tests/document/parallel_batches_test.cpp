#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// Batches on several threads against the same batches on one: the archive's
// bytes, every line, the counts and the files written are the same, whether
// the batch ends, stops at a random item or fails at some.

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Text(std::mt19937& rng, size_t size) {
    std::string text;
    while (text.size() < size)
        text +=
            "Weapon" + std::to_string(rng() % 40) + " Damage=" + std::to_string(rng() % 90) + "\n";
    text.resize(size);
    return {text.begin(), text.end()};
}

std::vector<BuildEntry> RandomEntries(std::mt19937& rng) {
    std::vector<BuildEntry> entries;
    const int count = 6 + static_cast<int>(rng() % 20);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> data;
        switch (rng() % 5) {
            case 0:  // too short to hold a stream once compressed
                data = {static_cast<uint8_t>(rng())};
                break;
            case 1:  // stored compressed
                data = Text(rng, 500 + rng() % 20000);
                EXPECT_TRUE(Compress10FB(data));
                break;
            case 2: {  // does not compress
                data.resize(100 + rng() % 3000);
                for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
                break;
            }
            default:
                data = Text(rng, 10 + rng() % 40000);
        }
        // Case twins, names extraction refuses, and names (and a folder) an
        // export's working copy of another would take.
        const char* const kFolders[] = {"data\\",    "DATA\\", "art\\units\\", "", "..\\",
                                        "~e1.ini\\", ""};
        // Some without an extension: their working copies end in a dot,
        // which Windows drops.
        const char* const kStems[] = {"e", "~e", "e", "~E"};
        const char* const kTails[] = {".ini", ".ini", ".INI", ""};
        entries.push_back({std::string(kFolders[rng() % 7]) + kStems[rng() % 4] +
                               std::to_string(i % 9) + kTails[rng() % 4],
                           std::move(data)});
    }
    return entries;
}

// Replaces every entry an import finds.
class ReplaceAll : public NoFileDialogs {
public:
    Answer YesNo(const std::string&) override { return Answer::Yes; }
    Answer YesNoCancel(const std::string&) override { return Answer::Yes; }
};

struct Outcome {
    std::vector<uint8_t> archive;
    std::vector<std::string> lines;
    std::vector<std::string> report;
    std::vector<std::string> files;
};

// Every file below the folder, as "path=contents".
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        const std::vector<uint8_t> bytes = ReadBytes(item.path().string());
        files.push_back(fs::relative(item.path(), folder).generic_string() + "=" +
                        std::string(bytes.begin(), bytes.end()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The entries' names, "missing" for an invalid index.
std::vector<std::string> NamesOf(const Document& doc, const std::vector<int>& indices) {
    std::vector<std::string> names;
    for (const int i : indices) names.push_back(i >= 0 ? doc.Entry(i).name : "missing");
    return names;
}

TEST(ParallelBatches, AnyNumberOfThreadsGivesTheBytesLinesAndCountsOfOne) {
    TempDir dir;
    for (unsigned seed = 0; seed < 60; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<uint8_t> original = BuildArchive(RandomEntries(rng));
        // compress, smallest, decompress, extract, by name, import compressing,
        // export, export by name, extract keeping existing files
        const int kind = static_cast<int>(rng() % 9);
        std::vector<int> indices;
        for (int k = 0, n = 3 + static_cast<int>(rng() % 30); k < n; ++k)
            indices.push_back(static_cast<int>(rng() % 30) - 2);  // some invalid, some twice
        const size_t stopAt = rng() % 3 == 0 ? rng() % (indices.size() + 1) : SIZE_MAX;
        // Files to import: text, noise, empty, tiny, missing; some named twice.
        std::vector<ImportItem> files;
        for (size_t k = 0; k < indices.size(); ++k) {
            const std::string path = dir.File("in" + std::to_string(k) + ".ini");
            const int what = static_cast<int>(rng() % 5);
            std::vector<uint8_t> data = what == 0   ? Text(rng, 100 + rng() % 30000)
                                        : what == 1 ? std::vector<uint8_t>(rng() % 4, 'x')
                                                    : Text(rng, 1 + rng() % 9000);
            if (what == 2) {
                for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
            }
            if (what != 3) WriteBytes(path, data);
            if (what == 3) fs::remove(path);
            files.push_back({path, "data\\e" + std::to_string(rng() % 12) + ".ini"});
        }
        Outcome first;
        for (const unsigned threads : {1u, 2u, 7u}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) +
                         " threads");
            const std::string archive = dir.File("p" + std::to_string(threads) + ".big");
            const fs::path out = fs::path(dir.File("out" + std::to_string(threads)));
            fs::remove_all(out);
            fs::create_directories(out / "data" / "e3.ini");  // a folder where a file would go
            // Files there already: one an extraction keeps or replaces, and the
            // user's own file under the name of another's working copy.
            WriteBytes((out / "data" / "e4.ini").string(), std::vector<uint8_t>(5, 'u'));
            WriteBytes((out / "data" / "~e5.ini").string(), std::vector<uint8_t>(7, 'u'));
            // A link where entries' folders go, to a folder outside: refused,
            // whoever writes.
            const fs::path canary = dir.Path() / "canary";
            fs::create_directories(canary);
            WriteBytes((canary / "keep").string(), std::vector<uint8_t>(3, 'c'));
            std::error_code ec;
            fs::create_directory_symlink(canary, out / "art", ec);
            WriteBytes(archive, original);
            Document doc;
            LogRecorder recorder;
            doc.Log().AttachChild(&recorder);
            doc.SetThreads(threads);
            doc.SetEncoder(kind == 1 ? Encoder::Smallest : Encoder::Standard);
            ASSERT_TRUE(doc.Open(archive));
            DocumentBatches batches(doc);
            batches.SetProgress(
                [&](size_t done, size_t, const std::string&) { return done < stopAt; });
            BatchReport report;
            ReplaceAll yes;
            if (kind == 5) {
                report = batches.Import(files, Packing::Compressed, yes);
            } else if (kind == 3 || kind == 8) {
                report = batches.Extract(indices, out.string(),
                                         kind == 8 ? Existing::Keep : Existing::Replace);
            } else if (kind == 6) {
                report = batches.ExportAt(indices, out.string());
            } else if (kind == 7) {
                report = batches.Export(NamesOf(doc, indices), out.string());
            } else if (kind == 4) {
                report = batches.Run(BatchKind::Compress, NamesOf(doc, indices));
            } else {
                report =
                    batches.RunAt(kind == 2 ? BatchKind::Decompress : BatchKind::Compress, indices);
            }
            doc.Close();
            Outcome now{ReadBytes(archive), recorder.Flat(), {}, FilesBelow(out)};
            now.report.push_back(std::to_string(report.succeeded) + "/" +
                                 std::to_string(report.attempted));
            for (const ItemReport& item : report.items)
                now.report.push_back(item.name + ":" +
                                     std::to_string(static_cast<int>(item.outcome)) + ":" +
                                     item.line);
            // Each run has its own archive and folder.
            for (auto* texts : {&now.lines, &now.report}) {
                for (std::string& line : *texts) {
                    for (const std::string& own : {out.string(), archive}) {
                        for (size_t at; (at = line.find(own)) != std::string::npos;)
                            line.replace(at, own.size(), "OWN");
                    }
                }
            }
            EXPECT_EQ(FilesBelow(canary), std::vector<std::string>{"keep=ccc"});
            if (threads == 1) {
                first = now;
                continue;
            }
            EXPECT_EQ(now.archive, first.archive);
            EXPECT_EQ(now.lines, first.lines);
            EXPECT_EQ(now.report, first.report);
            EXPECT_EQ(now.files, first.files);
        }
    }
}

}  // namespace
