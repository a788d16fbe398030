/*
 * Covers the file-name helpers. ExpandPathTemplate fills a pattern with parts of a source path (%d
 * drive, %p folder, %P both, %f name, %e extension, %F name with extension, %t temp folder) and
 * keeps its output under 260 characters. MakeWorkingCopyName picks a free ~ name beside an
 * archive, and MakeTempFileName creates an empty temp file; the recognisers then know those names
 * again. The working-copy tests mark names as taken by creating files in a fresh temporary folder.
 */
#include "paths/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk/env.h"
#include "tests/support/temp_dir.h"

namespace {

// This is the separator expected when the source has no folder and a working-copy name gains a
// leading ".".
const char kSep = static_cast<char>(std::filesystem::path::preferred_separator);

std::string Expand(const std::string& source, const std::string& pattern) {
    // A refusal shows as false: followed by whatever out held, so a stop mid-expansion shows the
    // characters written so far.
    std::string out = "untouched";
    return ExpandPathTemplate(source, pattern, out) ? out : "false:" + out;
}

// Each path's parts in both separator styles: %d %p %P %f %e %F.
TEST(PathTemplate, SplitsPathsIntoParts) {
    struct Case {
        std::string path, drive, folder, joined, name, extension, file;
    };
    const std::string dot = ".";
    // A drive counts only as a letter and colon before a separator, so C:file.big keeps C: in its
    // name. A bare root gives empty folder parts, no folder gives ".", and after a drive the
    // joined %P becomes C: plus the source's separator and ".". The extension comes from the last
    // dot of the last part only, so my.dir\readme has none.
    for (const Case& c : std::vector<Case>{
             {"C:\\games\\data\\file.big", "C:", "games\\data", "C:\\games\\data", "file", "big",
              "file.big"},
             {"C:/games/data/file.big", "C:", "games/data", "C:/games/data", "file", "big",
              "file.big"},
             {"/home/u/data.big", "", "/home/u", "/home/u", "data", "big", "data.big"},
             {"file.big", "", ".", ".", "file", "big", "file.big"},
             {"C:\\file.big", "C:", ".", "C:\\.", "file", "big", "file.big"},
             {"C:/file.big", "C:", ".", "C:/.", "file", "big", "file.big"},
             {"\\file.big", "", "", "", "file", "big", "file.big"},
             {"/file.big", "", "", "", "file", "big", "file.big"},
             {"C:\\\\x", "C:", "", "C:", "x", "", "x"},
             {"archive.tar.big", "", ".", ".", "archive.tar", "big", "archive.tar.big"},
             {"C:\\my.dir\\readme", "C:", "my.dir", "C:\\my.dir", "readme", "", "readme"},
             {"/my.dir/readme", "", "/my.dir", "/my.dir", "readme", "", "readme"},
             {".big", "", ".", ".", "", "big", "big"},
             {"C:\\data\\", "C:", "data", "C:\\data", "", "", ""},
             {"C:/data/", "C:", "data", "C:/data", "", "", ""},
             {"file.", "", ".", ".", "file", "", "file"},
             {"C:file.big", "", ".", ".", "C:file", "big", "C:file.big"},
             {"mixed\\a/b.c", "", "mixed\\a", "mixed\\a", "b", "c", "b.c"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Expand(c.path, "%d|%p|%P|%f|%e|%F"), c.drive + "|" + c.folder + "|" + c.joined +
                                                           "|" + c.name + "|" + c.extension + "|" +
                                                           c.file);
    }
}

// Unknown codes such as %x are copied as they stand, %% gives one %, a lone % at the end is kept,
// and %t is an existing folder ending in a separator.
TEST(PathTemplate, CopiesOtherCharactersAndCodes) {
    EXPECT_EQ(Expand("C:\\a\\b.c", "x%xy%%z"), "x%xy%z");
    EXPECT_EQ(Expand("C:\\a\\b.c", "%f%"), "b%");  // a lone '%' at the end
    EXPECT_EQ(Expand("C:\\a\\b.c", "%P\\~%f.%e"), "C:\\a\\~b.c");
    const std::string temp = Expand("x", "%t");
    ASSERT_FALSE(temp.empty());
    EXPECT_TRUE(temp.back() == '/' || temp.back() == '\\');
    EXPECT_TRUE(std::filesystem::is_directory(temp));
}

// A source of 259 characters is accepted, but 260 is refused before anything is written, so out
// keeps its value.
TEST(PathTemplate, RefusesEmptyArgumentsAndLongSources) {
    std::string out = "untouched";
    EXPECT_FALSE(ExpandPathTemplate("", "%f", out));
    EXPECT_FALSE(ExpandPathTemplate("a.b", "", out));
    EXPECT_TRUE(ExpandPathTemplate(std::string(259, 'a'), "%e", out));
    out = "untouched";
    EXPECT_FALSE(ExpandPathTemplate(std::string(260, 'a'), "%e", out));
    EXPECT_EQ(out, "untouched");
}

// A code is expanded only if its whole text still fits, otherwise expansion stops just before it;
// plain characters are copied one by one up to 259.
TEST(PathTemplate, StopsBefore260Characters) {
    const std::string name258(258, 'n');
    EXPECT_EQ(Expand(name258, "%f"), name258);               // 258 < 259
    EXPECT_EQ(Expand(name258, "%f%f"), "false:" + name258);  // stops at the code that overflows
    EXPECT_EQ(Expand(name258, "%fx"), name258 + "x");        // plain characters up to 259
    EXPECT_EQ(Expand(name258, "%fxy"), "false:" + name258 + "x");
    EXPECT_EQ(Expand(name258, "%f%%"), name258 + "%");
    EXPECT_EQ(Expand(name258, "%f%q"), "false:" + name258);  // needs 258 or fewer before it
    EXPECT_EQ(Expand(std::string(257, 'n'), "%f%q"), std::string(257, 'n') + "%q");
    // %F counts its dot even when there is no extension to join.
    EXPECT_EQ(Expand(name258, "%F"), "false:");
    EXPECT_EQ(Expand(std::string(257, 'n'), "%F"), std::string(257, 'n'));
    // A 259-character plain pattern fits exactly, and one more is cut at 259 and refused.
    EXPECT_EQ(Expand("a.b", std::string(259, 'x')), std::string(259, 'x'));
    EXPECT_EQ(Expand("a.b", std::string(260, 'x')), "false:" + std::string(259, 'x'));
}

struct WorkingCopyTest : ::testing::Test {
    std::string In(const std::string& name) { return dir.File(name); }
    // Any file under the name makes it count as taken for MakeWorkingCopyName.
    void Touch(const std::string& name) { std::ofstream(In(name)) << "taken"; }
    TempDir dir;
};

TEST_F(WorkingCopyTest, TakesTheFirstFreeNameOfTheSequence) {
    std::string path = In("data.big");
    // The first candidate is ~ before the name; the numbered ones put two digits before the
    // extension.
    ASSERT_TRUE(MakeWorkingCopyName(fileio::DefaultEnv(), path));
    EXPECT_EQ(path, In("~data.big"));

    Touch("~data.big");
    Touch("~data00.big");
    path = In("data.big");
    ASSERT_TRUE(MakeWorkingCopyName(fileio::DefaultEnv(), path));
    EXPECT_EQ(path, In("~data01.big"));

    // A folder under the name counts as taken too, and nothing is changed.
    std::filesystem::create_directory(In("~data01.big"));
    path = In("data.big");
    ASSERT_TRUE(MakeWorkingCopyName(fileio::DefaultEnv(), path));
    EXPECT_EQ(path, In("~data02.big"));
    EXPECT_EQ(ReadBytes(In("~data.big")), Bytes("taken"));
}

// There are 100 candidates: ~data.big, then ~data00 through ~data98. With all of them taken the
// call fails and path keeps its value.
TEST_F(WorkingCopyTest, GivesUpAfterOneHundredCandidates) {
    Touch("~data.big");
    char number[8];
    for (int i = 0; i < 98; ++i) {
        // %.2i pads to two digits, matching the numbering of the candidates.
        std::snprintf(number, sizeof number, "%.2i", i);
        Touch(std::string("~data") + number + ".big");
    }
    std::string path = In("data.big");
    ASSERT_TRUE(MakeWorkingCopyName(fileio::DefaultEnv(), path));
    EXPECT_EQ(path, In("~data98.big"));
    Touch("~data98.big");
    path = In("data.big");
    EXPECT_FALSE(MakeWorkingCopyName(fileio::DefaultEnv(), path));  // ~data99.big is never tried
    EXPECT_EQ(path, In("data.big"));
}

TEST_F(WorkingCopyTest, BuildsNamesWithTheSourceSeparator) {
    struct Case {
        std::string path, first;
    };
    for (const Case& c : std::vector<Case>{
             {"Q:\\no\\such\\data.big", "Q:\\no\\such\\~data.big"},
             {"/no/such/data.big", "/no/such/~data.big"},
             {"Q:\\file.big", "Q:\\.\\~file.big"},
             {"\\nofile.big", "\\~nofile.big"},
             {"Q:\\my.dir\\readme", "Q:\\my.dir\\~readme."},
             {"nosuchfile.big", std::string(".") + kSep + "~nosuchfile.big"},
         }) {
        std::string path = c.path;
        ASSERT_TRUE(MakeWorkingCopyName(fileio::DefaultEnv(), path)) << c.path;
        EXPECT_EQ(path, c.first);
    }
}

// A working copy's name is as long as the system allows, past the templates'
// 259 characters; one the system can't hold counts as taken.
TEST_F(WorkingCopyTest, NamesHaveNoLimitButTheSystems) {
    std::string path;
    // An empty path is refused.
    EXPECT_FALSE(MakeWorkingCopyName(fileio::DefaultEnv(), path));
    std::string folder = In("");
    // Six folders of 60 characters push the path past 370, well beyond the template limit, and it
    // still succeeds.
    for (int i = 0; i < 6; ++i) folder += std::string(60, static_cast<char>('a' + i)) + "/";
    std::filesystem::create_directories(folder);
    path = folder + "data.big";
    ASSERT_TRUE(MakeWorkingCopyName(fileio::DefaultEnv(), path));
    EXPECT_EQ(path, folder + "~data.big");
    EXPECT_GT(path.size(), 370u);

    path = In(std::string(300, 'n') + ".big");  // one part longer than a name may be
    const std::string before = path;
    // Every candidate fails the same way, so the call gives up and path keeps its value.
    EXPECT_FALSE(MakeWorkingCopyName(fileio::DefaultEnv(), path));
    EXPECT_EQ(path, before);
}

// Each call creates a new empty file in the %t folder, named after the given prefix or tmp when
// the prefix is null, and the two names differ.
TEST(TempFileName, CreatesNewEmptyFilesWithThePrefix) {
    std::string a;
    std::string b;
    ASSERT_TRUE(MakeTempFileName(fileio::DefaultEnv(), a, "big"));
    ASSERT_TRUE(MakeTempFileName(fileio::DefaultEnv(), b, nullptr));
    EXPECT_NE(a, b);
    const std::string temp = Expand("x", "%t");
    EXPECT_EQ(a.rfind(temp + "big", 0), 0u) << a;
    EXPECT_EQ(b.rfind(temp + "tmp", 0), 0u) << b;
    EXPECT_TRUE(std::filesystem::is_regular_file(a));
    EXPECT_EQ(std::filesystem::file_size(a), 0u);
    // Recovery knows its own files again by their shape, and only them.
    EXPECT_TRUE(IsTempFileName(a, "big")) << a;
    // Recognition needs the whole shape: another prefix, an extra character, or the bare file name
    // without its folder are all rejected.
    EXPECT_FALSE(IsTempFileName(b, "big")) << b;
    EXPECT_FALSE(IsTempFileName(a + "x", "big"));
    EXPECT_FALSE(IsTempFileName(std::filesystem::path(a).filename().string(), "big"));
    std::filesystem::remove(a);
    std::filesystem::remove(b);
}

// Every name MakeWorkingCopyName gives is known again as one, by its name
// alone, and nothing else is.
TEST_F(WorkingCopyTest, EveryNameGivenIsKnownAgainAndNoOther) {
    // Files are created for i 0 to 98, so only the hundredth attempt fails. Each given name is
    // known again from its bare file name but not with its folder, and neither the archive's own
    // name nor a ~ name with a character appended is known.
    for (const char* archive : {"data.big", "noext", "two.dots.viv", "~tilde.big"}) {
        SCOPED_TRACE(archive);
        TempDir folder;
        const std::string path = folder.File(archive);
        for (int i = 0; i < 100; ++i) {
            std::string copy = path;
            if (!MakeWorkingCopyName(fileio::DefaultEnv(), copy)) {
                EXPECT_EQ(i, 99);
                break;
            }
            const std::string name = std::filesystem::path(copy).filename().string();
            EXPECT_TRUE(IsWorkingCopyNameOf(path, name)) << name;
            EXPECT_FALSE(IsWorkingCopyNameOf(path, copy)) << "with its folder";
            std::ofstream(copy) << "taken";
        }
        EXPECT_FALSE(IsWorkingCopyNameOf(path, archive));
        EXPECT_FALSE(IsWorkingCopyNameOf(path, std::string("~") + archive + "x"));
    }
}

}  // namespace
