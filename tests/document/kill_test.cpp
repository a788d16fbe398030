#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disk/file_io.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

// The document's batches that make files and folders of their own, killed at
// each change they make: extracting with folders never leaves a file half
// written under an entry's name, and adding a folder leaves the archive as it
// was or with every file added, with nothing beside it.

namespace {

namespace fs = std::filesystem;
using Data = std::vector<uint8_t>;

class Answers : public NoFileDialogs {
public:
    Answer YesNo(const std::string&) override { return Answer::Yes; }
    Answer YesNoCancel(const std::string&) override { return Answer::Yes; }
};

const std::vector<BuildEntry> kEntries = {{"art\\textures\\sky.tga", Data(5000, 's')},
                                          {"data\\ini\\units.ini", Data(700, 'u')},
                                          {"data\\ini\\weapons.ini", Data(300, 'w')},
                                          {"readme.txt", Data(40, 'r')}};

// Every file below `folder` by its path relative to it, with '\' between parts.
std::map<std::string, Data> FilesBelow(const std::string& folder) {
    std::map<std::string, Data> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string name = fs::relative(e.path(), folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        files[name] = ReadBytes(e.path().string());
    }
    return files;
}

class DocumentKillTest : public testing::Test {
protected:
    void TearDown() override { fileio::ClearFaults(); }

    // Runs `batch` on a fresh copy of the archive, killed at change `k`
    // (0: never); returns how many changes it made.
    template <class Batch>
    int Killed(int k, Batch batch, unsigned threads = 1) {
        fs::remove_all(dir.File("run"));
        fs::create_directories(dir.File("run/out"));
        WriteBytes(dir.File("run/a.big"), BuildArchive(kEntries));
        {
            Document doc;
            doc.SetThreads(threads);
            EXPECT_TRUE(doc.Open(dir.File("run/a.big"), OpenMode::Edit));
            DocumentBatches batches(doc);
            fileio::ClearFaults();
            fileio::CrashAtNth(k);
            batch(doc, batches);
        }
        const int changes = fileio::ChangingCallCount();
        fileio::ClearFaults();
        return changes;
    }

    TempDir dir;
};

// With more threads the files are written ahead, beside their names, and
// only renamed in their turn; the kill may fall on any thread's change.
TEST_F(DocumentKillTest, ExtractWithFoldersNeverLeavesAHalfFile) {
    auto extract = [&](Document&, DocumentBatches& batches) {
        // One folder there already: its files can be written ahead.
        fs::create_directories(dir.File("run/out/data/ini"));
        batches.Extract({0, 1, 2, 3, 1}, dir.File("run/out"));
    };
    for (const unsigned threads : {1u, 2u, 3u}) {
        const int changes = Killed(0, extract, threads);
        ASSERT_GT(changes, 4);
        for (int k = 1; k <= changes + 2; ++k) {
            Killed(k, extract, threads);
            SCOPED_TRACE("killed at " + std::to_string(k) + " of " + std::to_string(changes) +
                         " with " + std::to_string(threads) + " threads");
            for (const auto& [name, bytes] : FilesBelow(dir.File("run/out"))) {
                // A file not yet renamed into place keeps its working name.
                if (name.rfind('~') != std::string::npos) continue;
                const auto entry =
                    std::find_if(kEntries.begin(), kEntries.end(),
                                 [&](const BuildEntry& e) { return e.name == name; });
                ASSERT_NE(entry, kEntries.end()) << name;
                EXPECT_EQ(bytes, entry->data) << name << " is half there";
            }
            EXPECT_EQ(ReadBytes(dir.File("run/a.big")), BuildArchive(kEntries));
        }
    }
}

TEST_F(DocumentKillTest, AFolderAddIsAllOrNothing) {
    const std::string src = dir.File("src");
    fs::create_directories(src + "/maps/desert");
    WriteBytes(src + "/maps/desert/a.map", Data(900, 'a'));
    WriteBytes(src + "/maps/b.map", Data(1200, 'b'));
    WriteBytes(src + "/c.txt", Data(20, 'c'));
    Answers answers;
    auto add = [&](Document& doc, DocumentBatches& batches) {
        batches.Import(batches.Gather({{src, true}}, "mod\\"), Packing::Compressed, answers);
        doc.Commit();
    };
    const int changes = Killed(0, add);
    Document doc;
    ASSERT_TRUE(doc.Open(dir.File("run/a.big"), OpenMode::Read));
    const std::vector<EntryInfo> after = doc.Entries();
    doc.Close();
    ASSERT_EQ(after.size(), kEntries.size() + 3);
    for (int k = 1; k <= changes; ++k) {
        Killed(k, add);
        ASSERT_TRUE(doc.Open(dir.File("run/a.big"), OpenMode::Read)) << "killed at " << k;
        const size_t count = doc.Entries().size();
        EXPECT_TRUE(count == kEntries.size() || count == after.size()) << "killed at " << k;
        doc.Close();
        EXPECT_EQ(FilesBelow(dir.File("run")).size(), 1u) << "killed at " << k;
    }
}

}  // namespace
