/*
 * Covers how archive entry names become disk paths: MakeEntryDiskPath joins a folder with an entry
 * name, mapping both slash and backslash in the name to the platform separator. It refuses, with a
 * logged error, any name that would leave the folder. Alongside it, WindowsNameProblem explains
 * why Windows cannot hold a name, DiskPathKey gives one key to every spelling of a place, and
 * EntryDiskPlace splits a name into folder parts and a last part. kSep follows the build platform,
 * so expected paths are built from it.
 */
#include "paths/entry_path.h"

#include <gtest/gtest.h>

#include "tests/support/log_recorder.h"

namespace {

#ifdef _WIN32
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif

TEST(EntryDiskPath, JoinsAndMapsSeparators) {
    struct Case {
        std::string folder, name, expected;
    };
    // The folder's own trailing separator is kept as written and none is added after it, while an
    // empty folder gives the name alone.
    for (const Case& c : std::vector<Case>{
             {"out", "a.txt", "out" + kSep + "a.txt"},
             {"out", "art\\x.tga", "out" + kSep + "art" + kSep + "x.tga"},
             {"out/", "art/sub\\x", "out/art" + kSep + "sub" + kSep + "x"},
             {"out\\", "x", "out\\x"},
             {"", "x", "x"},
#ifndef _WIN32  // names Windows can't hold
             {"o", "a\\.\\b", "o" + kSep + "a" + kSep + "." + kSep + "b"},
             {"o", "..x\\y..", "o" + kSep + "..x" + kSep + "y.."},
             {"o", "1:x", "o" + kSep + "1:x"},
#endif
         }) {
        LogRecorder log;
        // Starting from a known value lets the refusal cases show that out is not written.
        std::string out = "unchanged";
        ASSERT_TRUE(MakeEntryDiskPath(&log, c.folder, c.name, out)) << c.name;
        EXPECT_EQ(out, c.expected);
        // A successful join logs nothing.
        EXPECT_TRUE(log.lines.empty());
    }
}

// Empty names, any .. part, a leading separator and a drive letter with a colon all count as
// leaving the folder, and IsSafeEntryName applies the same rule.
TEST(EntryDiskPath, RefusesNamesThatLeaveTheFolder) {
    for (const std::string name : {"", "..", "..\\x", "a\\..\\..\\x", "a/../b", "a\\..", "\\abs",
                                   "/abs", "C:\\x", "c:x", "z:"}) {
        LogRecorder log;
        std::string out = "unchanged";
        EXPECT_FALSE(MakeEntryDiskPath(&log, "out", name, out)) << name;
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
        EXPECT_EQ(out, "unchanged");
        // One level-4 line names the entry and the folder exactly as given.
        EXPECT_EQ(log.Flat(), std::vector<std::string>{"4:Can't write " + name +
                                                       " - the name leads outside the folder out"});
    }
}

}  // namespace

// Names Windows can't hold, part by part, and names it can that look close.
TEST(WindowsNames, EachProblemIsNamedAndCloseNamesPass) {
    // Every part is checked, so art\NUL.tga fails on its last part. Device names match in any case
    // on the text before the first dot, with trailing spaces ignored, and a superscript digit
    // counts for COM. Names like console, COM0, LPT10 and nul_x pass, and an empty problem means
    // the name is fine.
    const std::pair<const char*, const char*> kCases[] = {
        {"art\\NUL.tga", "the device name NUL"},
        {"art\\aux", "the device name AUX"},
        {"con.tar.gz", "the device name CON"},
        {"Com7.txt", "the device name COM7"},
        {"lpt1 .log", "the device name LPT1"},
        {"art\\COM\xB9.txt", "the device name COM\xB9"},  // a superscript digit
        {"x.tga:stream", "the character :"},
        {"a\\b?c", "the character ?"},
        {"q\"uote", "the character \""},
        {"tab\there", "a control character"},
        {"folder.\\x", "a dot or space at the end of a part"},
        {"name ", "a dot or space at the end of a part"},
        {"art\\sky.tga", ""},
        {"console.txt", ""},
        {"COM0", ""},
        {"LPT10", ""},
        {"nul_x\\.hidden", ""},
        {"caf\xE9\\\xFF.dat", ""},
    };
    for (const auto& [name, problem] : kCases) EXPECT_EQ(WindowsNameProblem(name), problem) << name;
}

// The spellings of one place share a key; the last part stays as it is, so
// a name that ends in a separator or "." is no spelling of the folder.
TEST(DiskPathKey, SpellingsOfOnePlaceShareAKey) {
    // Doubled separators and . parts inside the path collapse to one key, but a trailing separator
    // or . changes it.
    const std::string s = kSep;
    const std::string key = DiskPathKey("out" + s + "a" + s + "b.txt");
    for (const std::string& same :
         {"out" + s + "a" + s + s + "b.txt", "out" + s + "a" + s + "." + s + "b.txt",
          "out" + s + "." + s + s + "a" + s + "." + s + s + "b.txt"})
        EXPECT_EQ(DiskPathKey(same), key) << same;
    for (const std::string& other :
         {"out" + s + "a" + s + "b.txt" + s, "out" + s + "a" + s + "b.txt" + s + ".",
          "out" + s + "a" + s + "c.txt", "out" + s + "ab.txt"})
        EXPECT_NE(DiskPathKey(other), key) << other;
    // A root or a server at the start is kept.
    EXPECT_NE(DiskPathKey(s + "out" + s + "a"), DiskPathKey("out" + s + "a"));
    // Two leading separators differ from one, since a server prefix is kept apart from a root.
    EXPECT_NE(DiskPathKey(s + s + "out" + s + "a"), DiskPathKey(s + "out" + s + "a"));
#ifdef _WIN32
    EXPECT_EQ(DiskPathKey("out\\A\\B.TXT"), key);
#else
    // Case folds into the key only on Windows.
    EXPECT_NE(DiskPathKey("out/A/B.TXT"), key);
#endif
}

TEST(EntryDiskPlace, FoldersWithoutEmptyAndDotPartsAndTheLastAsItIs) {
    const struct {
        std::string name;
        std::vector<std::string> folders;
        std::string file;
    } kCases[] = {
        {"a.txt", {}, "a.txt"},
        {"art\\units\\tank.ini", {"art", "units"}, "tank.ini"},
        {"a\\\\.\\b/c", {"a", "b"}, "c"},
        {".\\dot", {}, "dot"},
        {"dir\\", {"dir"}, ""},
        {"dir\\.", {"dir"}, "."},
        {"caf\xE9\\x", {"caf\xC3\xA9"}, "x"},  // as text
    };
    // Empty and . parts between separators are dropped from folders, the last part is kept even
    // when empty or a dot, and byte E9 comes back as the two bytes C3 A9.
    for (const auto& c : kCases) {
        const EntryPlace place = EntryDiskPlace(c.name);
        EXPECT_EQ(place.folders, c.folders) << c.name;
        EXPECT_EQ(place.file, c.file) << c.name;
    }
}
