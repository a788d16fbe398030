/*
 * Builds a mod folder in which an archive's entries meet symlinks to an outside canary folder (one
 * at the top and one deeper and relative), a dangling link, a link to a file, a file where a
 * folder is needed and, off Windows, a FIFO. It then extracts or exports into that folder on one
 * thread and on four. Each run must log the same lines in the same order, count the same successes
 * and leave the canary as Take first saw it. A third test checks entries that spell one place
 * several ways against a model of which spelling wins.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "disk/file_io.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

// What stands in the folder an extraction writes into was perhaps put there
// by someone else: links to folders outside, at the top and deeper, dangling
// links, links to files, FIFOs and files where folders go. None of them may
// send a write outside, on one thread or several.

namespace {

namespace fs = std::filesystem;

// Everything below `root`: a file's bytes, a link's target, a kind.
std::map<std::string, std::string> Take(const fs::path& root) {
    std::map<std::string, std::string> all;
    // A default recursive_directory_iterator does not descend into linked folders, and
    // symlink_status reports the link rather than its target, so a link is recorded once and what
    // it points at is not walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string name = fs::relative(it->path(), root).generic_string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            all[name] = "link to " + fs::read_symlink(it->path()).generic_string();
        } else if (fs::is_regular_file(status)) {
            const std::vector<uint8_t> bytes = ReadBytes(it->path().string());
            all[name] = "file " + std::string(bytes.begin(), bytes.end());
        } else {
            all[name] = fs::is_directory(status) ? "folder" : "other";
        }
    }
    return all;
}

class SafeExtraction : public ::testing::Test {
protected:
    // The proof's mod folder: mod.big beside what was shipped with it, and a
    // canary folder outside. False where links can't be made.
    bool Plant() {
        fs::create_directories(dir.Path() / "canary");
        WriteBytes(dir.File("canary/.bashrc"), Bytes("mine"));
        WriteBytes(dir.File("canary/file.txt"), Bytes("mine too"));
        fs::create_directories(dir.Path() / "mod" / "art");
        std::error_code ec;
        fs::create_directory_symlink(dir.Path() / "canary", dir.Path() / "mod" / "data", ec);
        if (ec) return false;
        // The relative target is resolved from mod/art, where two levels up reaches the temp
        // folder, so this link lands on the canary from one folder down.
        fs::create_directory_symlink("../../canary", dir.Path() / "mod" / "art" / "deep");
        // A dangling link: creating the gone folder through it would make canary/missing.
        fs::create_symlink(dir.Path() / "canary" / "missing", dir.Path() / "mod" / "gone");
        // A link to a file, standing where the entry note\x.txt needs a folder.
        fs::create_symlink(dir.Path() / "canary" / "file.txt", dir.Path() / "mod" / "note");
        WriteBytes(dir.File("mod/plain"), Bytes("a file where a folder goes"));
#ifndef _WIN32
        // The entry pipe lands on this FIFO. Opening a FIFO for writing blocks until a reader
        // appears, so the extraction has to replace it without opening it.
        if (mkfifo(dir.File("mod/pipe").c_str(), 0600) != 0) return false;
#endif
        WriteBytes(dir.File("mod/mod.big"), BuildArchive(kEntries));
        return true;
    }

    std::string Mod(const std::string& below) const {
        return dir.File("mod/" + below);
    }

    // Nine entries in archive order, which is also the order of the log lines and report items.
    const std::vector<BuildEntry> kEntries = {
        {"data\\.bashrc", Bytes("evil")},
        {"data\\sub\\deep.txt", Bytes("deep")},
        {"art\\deep\\x.txt", Bytes("x")},
        {"art\\ok.txt", Bytes("ok")},
        {"gone\\x.txt", Bytes("dangling")},
        {"note\\x.txt", Bytes("through a file link")},
        {"plain\\x.txt", Bytes("not a folder")},
        {"pipe", Bytes("no FIFO read")},
        {"new\\y.txt", Bytes("new")},
    };
    TempDir dir;
};

TEST_F(SafeExtraction, NothingOutsideTheFolderChangesOnAnyNumberOfThreads) {
    // Plant runs first so the canary exists before its snapshot is taken; each loop pass then
    // rebuilds the mod folder.
    if (!Plant()) GTEST_SKIP() << "links can't be made here";
    const auto canary = Take(dir.Path() / "canary");
    const std::string mod = dir.File("mod");
    // Each refused entry logs its Extracting line first, then a line prefixed 4: naming the link
    // on its path, so data\sub\deep.txt names data.
    const auto link = [&](const std::string& entry, const std::string& at) {
        return "4:Can't write " + Mod(entry) + " through the link " + Mod(at);
    };
    const auto extracting = [&](const std::string& entry, const std::string& to) {
        return "1:Extracting " + entry + " to " + Mod(to);
    };
    // Only art\ok.txt, pipe and new\y.txt are written, which gives 3 of 9. plain\x.txt gets a
    // not-a-folder line instead of a link line.
    const std::vector<std::string> expected = {
        extracting("data\\.bashrc", "data/.bashrc"),
        link("data/.bashrc", "data"),
        extracting("data\\sub\\deep.txt", "data/sub/deep.txt"),
        link("data/sub/deep.txt", "data"),
        extracting("art\\deep\\x.txt", "art/deep/x.txt"),
        link("art/deep/x.txt", "art/deep"),
        extracting("art\\ok.txt", "art/ok.txt"),
        extracting("gone\\x.txt", "gone/x.txt"),
        link("gone/x.txt", "gone"),
        extracting("note\\x.txt", "note/x.txt"),
        link("note/x.txt", "note"),
        extracting("plain\\x.txt", "plain/x.txt"),
        "4:Can't write " + Mod("plain/x.txt") + " - " + Mod("plain") + " is not a folder",
        extracting("pipe", "pipe"),
        extracting("new\\y.txt", "new/y.txt"),
        "1:Finished - successfully extracted 3 of 9 files",
    };
    // One expected list serves both thread counts, so four threads must also log in archive order.
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        // Each pass starts over because the previous pass replaced the FIFO and wrote new files.
        fs::remove_all(dir.Path() / "mod");
        ASSERT_TRUE(Plant());
        Document doc;
        LogRecorder recorder;
        doc.Log().AttachChild(&recorder);
        doc.SetThreads(threads);
        ASSERT_TRUE(doc.Open(Mod("mod.big")));
        DocumentBatches batches(doc);
        const BatchReport report = batches.Extract(batches.AllEntries(), mod);
        doc.Close();
        EXPECT_EQ(recorder.Flat(), expected);
        EXPECT_EQ(report.succeeded, 3);
        EXPECT_EQ(report.attempted, 9);
        ASSERT_EQ(report.items.size(), 9u);
        // A report item's line holds the refusal without the level prefix that the recorder adds.
        EXPECT_EQ("4:" + report.items[0].line, link("data/.bashrc", "data"));
        EXPECT_EQ(Take(dir.Path() / "canary"), canary);
        EXPECT_FALSE(fs::exists(dir.Path() / "sub"));
        EXPECT_EQ(ReadBytes(Mod("art/ok.txt")), Bytes("ok"));
        EXPECT_EQ(ReadBytes(Mod("new/y.txt")), Bytes("new"));
        // The FIFO gave way to the file, unopened; the links stand.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Mod("pipe"))));
        EXPECT_EQ(ReadBytes(Mod("pipe")), Bytes("no FIFO read"));
        // The refused writes left these links in place rather than replacing them with real
        // folders.
        for (const char* name : {"data", "art/deep", "gone", "note"})
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Mod(name)))) << name;
        EXPECT_EQ(ReadBytes(Mod("plain")), Bytes("a file where a folder goes"));
    }
}

// Export by name (the command line's) makes no folder; the window's makes
// those it needs. Neither writes through a link.
TEST_F(SafeExtraction, ExportWritesNothingThroughALink) {
    if (!Plant()) GTEST_SKIP() << "links can't be made here";
    const auto canary = Take(dir.Path() / "canary");
    // Export by name writes only into folders that exist, while ExportAt creates missing ones. new
    // is deleted each pass so the difference shows: by name, new\y.txt can't be opened and 1 of 4
    // succeed; ExportAt gives 2 of 4.
    for (const bool window : {false, true}) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(threads) + (window ? " threads, window" : " threads"));
            fs::remove_all(Mod("new"));
            Document doc;
            LogRecorder recorder;
            doc.Log().AttachChild(&recorder);
            doc.SetThreads(threads);
            ASSERT_TRUE(doc.Open(Mod("mod.big")));
            DocumentBatches batches(doc);
            // Two of these entries lie behind links. art\ok.txt goes into mod/art, which Plant
            // made, so both modes write it. new\y.txt needs a folder that is missing.
            const std::vector<int> chosen = {0, 2, 3, 8};
            std::vector<std::string> names;
            for (const int i : chosen) names.push_back(doc.Entry(i).name);
            const BatchReport report = window ? batches.ExportAt(chosen, dir.File("mod"))
                                              : batches.Export(names, dir.File("mod"));
            doc.Close();
            std::vector<std::string> lines = {
                "1:Exporting data\\.bashrc to " + Mod("data/.bashrc"),
                "4:Can't write " + Mod("data/.bashrc") + " through the link " + Mod("data"),
                "1:Exporting art\\deep\\x.txt to " + Mod("art/deep/x.txt"),
                "4:Can't write " + Mod("art/deep/x.txt") + " through the link " + Mod("art/deep"),
                "1:Exporting art\\ok.txt to " + Mod("art/ok.txt"),
                "1:Exporting new\\y.txt to " + Mod("new/y.txt")};
            if (!window) lines.push_back("4:Can't open " + Mod("new/y.txt") + " for writing");
            lines.push_back(std::string("1:Finished - successfully exported ") +
                            (window ? "2" : "1") + " of 4 files");
            EXPECT_EQ(recorder.Flat(), lines);
            EXPECT_EQ(report.succeeded, window ? 2 : 1);
            EXPECT_EQ(Take(dir.Path() / "canary"), canary);
            EXPECT_EQ(fs::exists(Mod("new/y.txt")), window);
            EXPECT_EQ(ReadBytes(Mod("art/ok.txt")), Bytes("ok"));
        }
    }
}

// Spellings of one path: doubled separators, "." parts and, where the system
// takes case as the same, case twins. The first entry of each place is
// written, each later one gets the clash line; against a plain model.
TEST(SpellingClash, OneFilePerPlaceTheLaterSpellingsRefused) {
    TempDir dir;
    // Separators between a and b.txt: single, doubled, and three that hold a "." part.
    const std::vector<std::string> kMiddles = {"\\", "\\\\", "\\.\\", "\\.\\\\", "\\\\.\\"};
    for (unsigned seed = 0; seed < 20; ++seed) {
        std::mt19937 rng(seed);
        std::vector<BuildEntry> entries;
        std::set<std::string> names;
        for (int k = 0; k < 8; ++k) {
            std::string name = (rng() % 2 ? "a" : "A") + kMiddles[rng() % kMiddles.size()] +
                               (rng() % 2 ? "b.txt" : "B.TXT");
            // Exact duplicates are dropped, so a seed gives at most 8 entries, each spelled
            // differently.
            if (!names.insert(name).second) continue;
            entries.push_back({name, Bytes(std::to_string(k) + name)});
        }
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads));
            const std::string out =
                dir.File("out" + std::to_string(seed) + "-" + std::to_string(threads));
            const std::string archive = dir.File("s.big");
            WriteBytes(archive, BuildArchive(entries));
            // The model: a place is its parts without the empty and "." ones,
            // in upper case where case does not count.
            std::vector<std::string> lines;
            std::map<std::string, std::string> first;  // place: the entry that took it
            std::map<std::string, std::string> files;  // place: its bytes
            int written = 0;
            for (const BuildEntry& e : entries) {
                std::string place, part;
                // The appended separator flushes the last part. Empty and "." parts are dropped,
                // so the doubled and the dotted spellings of a and b.txt both give the place
                // a/b.txt.
                for (const char c : e.name + "\\") {
                    if (c != '\\') {
                        part += c;
                        continue;
                    }
                    if (!part.empty() && part != ".") place += (place.empty() ? "" : "/") + part;
                    part.clear();
                }
                std::string key = place;
                if (fileio::HasWindowsNames())
                    for (char& c : key) c = static_cast<char>(std::toupper(c));
                // This refusal comes before the clash check, so such an entry never claims its
                // place and a later spelling can still take it.
                if (fileio::HasWindowsNames() && e.name.find("\\.\\") != std::string::npos) {
                    lines.push_back("4:Can't write " + e.name +
                                    " - a file name on Windows can't hold a dot or space at the "
                                    "end of a part");
                    continue;
                }
                // The expected destination keeps the entry's own spelling: on POSIX with out /t/o,
                // A followed by two backslashes and b.txt becomes /t/o/A//b.txt.
                std::string destination = out;
                for (const char c : e.name)
                    destination += c == '\\' ? fileio::PreferredSeparator() : c;
                destination.insert(out.size(), 1, fileio::PreferredSeparator());
                // The first spelling of a key claims it. On POSIX, the keys a/b.txt, A/b.txt and
                // a/b.txt (from a dotted spelling) make the third clash with the first, so 2 of 3
                // are written.
                const auto [at, added] = first.emplace(key, e.name);
                if (!added) {
                    lines.push_back("4:Can't write " + e.name +
                                    " - on this system it is the same file as " + at->second);
                    continue;
                }
                lines.push_back("1:Extracting " + e.name + " to " + destination);
                // Stored by place rather than key, so the file found on disk has the case of the
                // first spelling.
                files[place] = std::string(e.data.begin(), e.data.end());
                ++written;
            }
            lines.push_back("1:Finished - successfully extracted " + std::to_string(written) +
                            " of " + std::to_string(entries.size()) + " files");

            Document doc;
            LogRecorder recorder;
            doc.Log().AttachChild(&recorder);
            doc.SetThreads(threads);
            ASSERT_TRUE(doc.Open(archive));
            DocumentBatches batches(doc);
            const BatchReport report = batches.Extract(batches.AllEntries(), out);
            doc.Close();
            EXPECT_EQ(recorder.Flat(), lines);
            EXPECT_EQ(report.succeeded, written);
            std::map<std::string, std::string> found;
            for (const auto& item : fs::recursive_directory_iterator(PathFromUtf8(out))) {
                if (!item.is_regular_file()) continue;
                const std::vector<uint8_t> bytes = ReadBytes(item.path().string());
                std::string name = fs::relative(item.path(), PathFromUtf8(out)).generic_string();
                found[name] = std::string(bytes.begin(), bytes.end());
            }
            EXPECT_EQ(found, files);
        }
    }
}

}  // namespace
