#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/document_batches.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// What a folder's walk makes of the links inside it: nothing but a warning
// each, unless links are followed; followed, no folder is read twice through
// them.

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

struct Walk {
    Walk() { doc.Log().AttachChild(&recorder); }
    // "entry name <- path relative to `root`" for each item.
    Names Collect(const TempDir& root, const std::string& folder, const FolderLinks& links) {
        std::vector<ImportItem> items;
        EXPECT_TRUE(DocumentBatches(doc).CollectFolder(root.File(folder), "mod\\", items, links));
        Names out;
        for (const ImportItem& item : items)
            out.push_back(item.entryName + " <- " +
                          PathFromUtf8(item.path).lexically_relative(root.Path()).generic_string());
        return out;
    }
    Names Flat() const { return recorder.Flat(); }
    LogRecorder recorder;
    Document doc;
};

// A link to a file or a folder; false where the system makes none for us.
bool Link(const TempDir& root, const std::string& name, const std::string& target, bool folder) {
    std::error_code ec;
    const fs::path at = PathFromUtf8(root.File(name));
    if (folder)
        fs::create_directory_symlink(PathFromUtf8(target), at, ec);
    else
        fs::create_symlink(PathFromUtf8(target), at, ec);
    return !ec;
}

// Outside the folder: a canary standing for the user's key, and a folder.
// Inside: two files, a link to each of those, a dangling link, a loop back
// to the folder and a second link to the outside folder.
bool MakeTree(const TempDir& root) {
    fs::create_directories(root.Path() / "outside" / "dir");
    fs::create_directories(root.Path() / "src" / "sub");
    WriteBytes(root.File("outside/id_rsa"), Bytes("canary"));
    WriteBytes(root.File("outside/dir/o.txt"), Bytes("o"));
    WriteBytes(root.File("src/a.txt"), Bytes("a"));
    WriteBytes(root.File("src/sub/b.txt"), Bytes("b"));
    return Link(root, "src/id_rsa.dds", "../outside/id_rsa", false) &&
           Link(root, "src/outdir", "../outside/dir", true) &&
           Link(root, "src/gone", "nowhere", false) && Link(root, "src/sub/up", "..", true) &&
           Link(root, "src/x2", "../outside/dir", true);
}

std::string Warning(const std::string& line) {
    return std::to_string(LOG_WARNING) + ":" + line;
}

TEST(FolderLinks, AreSkippedEachWithItsLineUnlessFollowed) {
    TempDir root;
    if (!MakeTree(root)) GTEST_SKIP() << "no symbolic links here";
    auto at = [&](const std::string& relative) { return root.File("src/" + relative); };
    {
        Walk walk;
        EXPECT_EQ(walk.Collect(root, "src", {}),
                  (Names{"mod\\a.txt <- src/a.txt", "mod\\sub\\b.txt <- src/sub/b.txt"}));
        EXPECT_EQ(walk.Flat(), (Names{Warning("Skipping " + at("gone") + ": it is a link"),
                                      Warning("Skipping " + at("id_rsa.dds") + ": it is a link"),
                                      Warning("Skipping " + at("outdir") + ": it is a link"),
                                      Warning("Skipping " + at("x2") + ": it is a link"),
                                      Warning("Skipping " + at("sub/up") + ": it is a link")}));
    }
    {
        Walk walk;
        walk.Collect(root, "src/sub", {false, "use -h to follow links"});
        EXPECT_EQ(walk.Flat(), (Names{Warning("Skipping " + at("sub/up") +
                                              ": it is a link (use -h to follow links)")}));
    }
    {
        // The second link to the outside folder and the loop are not read.
        Walk walk;
        EXPECT_EQ(
            walk.Collect(root, "src", {true, "unused"}),
            (Names{"mod\\a.txt <- src/a.txt", "mod\\id_rsa.dds <- src/id_rsa.dds",
                   "mod\\outdir\\o.txt <- src/outdir/o.txt", "mod\\sub\\b.txt <- src/sub/b.txt"}));
        EXPECT_EQ(
            walk.Flat(),
            (Names{Warning("Skipping " + at("gone") + ": the link leads nowhere"),
                   Warning("Skipping " + at("x2") + ": it leads to a folder read already"),
                   Warning("Skipping " + at("sub/up") + ": it leads to a folder read already")}));
    }
}

// Random trees of files, folders and links of every kind against a plain
// model: std::filesystem's walk, which follows no link to a folder. Every
// regular file it finds is an item, in path order; every link a warning.
TEST(FolderLinks, ASkippingWalkTakesTheRegularFilesAFollowNoneWalkFinds) {
#ifdef _WIN32
    GTEST_SKIP() << "MinGW's std::filesystem sees no links: it is no model there";
#endif
    for (unsigned seed = 0; seed < 30; ++seed) {
        SCOPED_TRACE(seed);
        TempDir root;
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        WriteBytes(root.File("canary"), Bytes("key"));
        fs::create_directory(root.Path() / "src");
        Names folders = {"src"}, targets = {"../canary", "nowhere", ".", ".."};
        bool linked = true;
        for (int i = 0; i < 24 && linked; ++i) {
            const std::string name = folders[pick(folders.size())] + "/n" + std::to_string(i);
            switch (pick(3)) {
                case 0:
                    WriteBytes(root.File(name), Bytes(name));
                    targets.push_back("n" + std::to_string(i));
                    break;
                case 1:
                    fs::create_directory(PathFromUtf8(root.File(name)));
                    folders.push_back(name);
                    targets.push_back("n" + std::to_string(i));
                    break;
                default:
                    linked = Link(root, name, targets[pick(targets.size())], pick(2) == 0);
            }
        }
        if (!linked) GTEST_SKIP() << "no symbolic links here";

        std::vector<fs::path> files;
        Names skipped;
        for (const auto& item : fs::recursive_directory_iterator(root.Path() / "src")) {
            if (item.is_symlink())
                skipped.push_back(
                    Warning("Skipping " + PathToUtf8(item.path()) + ": it is a link"));
            else if (item.is_regular_file())
                files.push_back(fs::relative(item.path(), root.Path()));
        }
        std::sort(files.begin(), files.end());
        Names expected;
        for (const fs::path& file : files) {
            std::string name = "mod";
            for (auto part = std::next(file.begin()); part != file.end(); ++part)
                name += "\\" + PathToUtf8(*part);
            expected.push_back(name + " <- " + file.generic_string());
        }
        Walk walk;
        EXPECT_EQ(walk.Collect(root, "src", {}), expected);
        Names lines = walk.Flat();
        std::sort(lines.begin(), lines.end());
        std::sort(skipped.begin(), skipped.end());
        EXPECT_EQ(lines, skipped);
    }
}

}  // namespace
