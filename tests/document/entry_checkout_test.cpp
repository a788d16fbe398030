#include "document/entry_checkout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/file_io.h"
#include "document/document.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// The file an entry is checked out to, when the entry's own name is too long
// for the system: a short name that keeps the extension, and a line that
// says which file stands for the entry.

namespace {

namespace fs = std::filesystem;

// The system's limits and TMPDIR are POSIX ones here.
#ifndef _WIN32

struct Cut {
    std::string entry;      // as the archive's bytes
    std::string kept;       // what the file name starts with
    std::string extension;  // what it ends with
};

// "~" and eight hexadecimal digits.
bool IsMark(const std::string& text) {
    return text.size() == 9 && text[0] == '~' &&
           text.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

// Takes the entry out, checks the file against `cut` and that the change
// goes back to the entry. `room` is the most the file name may have.
void ExpectCut(const std::string& archive, const Cut& cut, size_t room) {
    WriteBytes(archive, BuildArchive({{cut.entry, Bytes("data")}}));
    LogRecorder recorder;
    Document doc;
    doc.Log().AttachChild(&recorder);
    ASSERT_TRUE(doc.Open(archive, OpenMode::Edit));
    std::string file;
    {
        EntryCheckout checkout;
        ASSERT_TRUE(checkout.Take(doc, 0));
        file = checkout.File();
        const std::string name = fileio::NameOf(file);
        EXPECT_EQ(name.size(), room);
        ASSERT_GE(name.size(), cut.kept.size() + 9 + cut.extension.size());
        EXPECT_EQ(name.substr(0, cut.kept.size()), cut.kept);
        EXPECT_TRUE(IsMark(name.substr(name.size() - cut.extension.size() - 9, 9))) << name;
        EXPECT_TRUE(name.ends_with(cut.extension)) << name;
        // The log cuts a line longer than its buffer at the end.
        const std::string said = file + " stands for " + checkout.Name();
        ASSERT_EQ(recorder.lines.size(), 1u);
        EXPECT_EQ(recorder.lines[0].first, LOG_INFO);
        const std::string& line = recorder.lines[0].second;
        EXPECT_EQ(line, said.substr(0, std::max(line.size(), std::min<size_t>(said.size(), 4000))));
        EXPECT_EQ(ReadBytes(file), Bytes("data"));
        WriteBytes(file, Bytes("changed"));
        ASSERT_TRUE(checkout.PutBack(doc));
    }
    std::vector<uint8_t> data;
    ASSERT_TRUE(doc.ReadEntryContents(0, data));
    EXPECT_EQ(data, Bytes("changed"));
    EXPECT_FALSE(fs::exists(PathFromUtf8(fileio::ParentOf(file))));
    doc.Close();
    doc.Log().DetachChild(&recorder);
}

// TMPDIR for the test's time.
class TemporaryFolderIs {
public:
    explicit TemporaryFolderIs(const std::string& folder) { setenv("TMPDIR", folder.c_str(), 1); }
    ~TemporaryFolderIs() { unsetenv("TMPDIR"); }
};

TEST(EntryCheckout, ANameTooLongForTheSystemIsCutKeepingItsExtension) {
    TempDir dir;
    fs::create_directory(dir.Path() / "tmp");
    const TemporaryFolderIs tmp(dir.File("tmp"));
    const std::string archive = dir.File("a.big");
    // 258 bytes, the longest entry name: 254 letters and ".txt".
    const std::string letters(254, 'a');
    ExpectCut(archive, {letters + ".txt", std::string(242, 'a'), ".txt"}, 255);
    // 130 e-acutes are 260 bytes in UTF-8: the cut falls between characters.
    const std::string acutes(130, '\xE9');
    std::string utf8;
    for (int i = 0; i < 121; ++i) utf8 += "\xC3\xA9";
    ExpectCut(archive, {"art\\" + acutes + ".dds", utf8, ".dds"}, 255);
    // An extension that leaves no room for a name is no extension to keep.
    const std::string dots = "x." + std::string(256, 'e');
    ExpectCut(archive, {dots, "x." + std::string(244, 'e'), ""}, 255);
}

// A temporary folder so deep that the entry's name would make the path
// longer than the system takes: the name is cut to what is left.
TEST(EntryCheckout, ANameThatWouldMakeThePathTooLongIsCutToFit) {
    TempDir dir;
    fs::path deep = dir.Path();
    while (deep.native().size() + 51 <= 4000) deep /= std::string(50, 'd');
    fs::create_directories(deep);
    const TemporaryFolderIs tmp(deep.native());
    // The private folder adds "/arkvue-" and six characters; the file then
    // "/" and its name, 4095 bytes in all.
    const size_t folder = deep.native().size() + 14;
    const std::string name(150, 'b');
    ExpectCut(dir.File("a.big"), {name + ".ini", std::string(3, 'b'), ".ini"}, 4095 - folder - 1);
}

#endif

}  // namespace
