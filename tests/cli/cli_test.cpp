/*
 * Checks the command-line tool from the outside. It runs command lines in the fixture's working
 * folder and compares exit status, standard output and standard error text, and then the bytes or
 * directory of the archives and files left behind. Each test first lays down its inputs with Put,
 * usually as archives made by BuildArchive. Tests that loop over cases restore the archive before
 * each case, so no case sees another's edits. The covered ground runs from usage errors and
 * per-command messages through wildcards, folder trees, unsafe names, verify, packing, --best,
 * replace and skip, tiny entries, concurrent runs and names differing only in case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/archive_builder.h"
#include "tests/support/byte_compare.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Help and version go to standard output; usage errors exit with 2, a usage
// line on standard error and nothing touched.
TEST_F(CliTest, HelpVersionAndUsageErrors) {
    // The main usage line is shared by the empty command line and the unknown command, which both
    // end their standard error with it.
    const std::string kMain =
        "usage: arkvue-cli COMMAND ARCHIVE [ARGS] [OPTIONS]   (arkvue-cli --help)\n";
    // Each case gives its command line, exit status, the start of standard output and the whole of
    // standard error.
    const struct {
        std::string line;
        int status;
        std::string out;  // how standard output begins
        // Compared in full, so any extra line on standard error fails the case.
        std::string err;
    } kCases[] = {
        {"--help", 0, "arkvue-cli: BIG archive operations", ""},
        {"delete --help", 0, "usage: arkvue-cli delete ARCHIVE NAME... [-T FILE]\n\nDeletes", ""},
        {"--version", 0, "arkvue-cli " ARKVUE_VERSION "\n", ""},
        {"", 2, "", kMain},
        {"frobnicate a.big", 2, "", "arkvue-cli: unknown command frobnicate\n" + kMain},
        {"create", 2, "", "usage: arkvue-cli create ARCHIVE\n"},
        {"create a.big b.big", 2, "", "usage: arkvue-cli create ARCHIVE\n"},
        {"list a.big --xml", 2, "",
         "arkvue-cli: The following argument was not expected: --xml\n"
         "usage: arkvue-cli list ARCHIVE [--json]\n"},
        {"extract a.big -o", 2, "",
         "arkvue-cli: -o: 1 required TEXT missing\n"
         "usage: arkvue-cli extract ARCHIVE [-o FOLDER] [-O] [-k] [-T FILE] [NAME...]\n"},
        {"import a.big f.txt --replace --skip", 2, "",
         "usage: arkvue-cli import ARCHIVE FILE... [-T FILE] [--compress [--best]] [--replace | "
         "--skip]\n"},
        {"delete a.big", 2, "", "usage: arkvue-cli delete ARCHIVE NAME... [-T FILE]\n"},
        {"rename a.big x", 2, "", "usage: arkvue-cli rename ARCHIVE NAME NEWNAME\n"},
        {"add a.big f.txt g.txt --as n", 2, "",
         "arkvue-cli: --as names the entry of one single file\n"
         "usage: arkvue-cli add ARCHIVE PATH... [-T FILE] [-h] [--as NAME] [--prefix P] "
         "[--compress "
         "[--best]] [--replace | --skip]\n"},
        {"add a.big f.txt --best", 2, "",  // refused before add creates a.big
         "arkvue-cli: --best needs --compress: it chooses how files are compressed\n"
         "usage: arkvue-cli add ARCHIVE PATH... [-T FILE] [-h] [--as NAME] [--prefix P] "
         "[--compress "
         "[--best]] [--replace | --skip]\n"},
    };
    for (const auto& c : kCases) {
        const Outcome run = Cli(c.line);
        EXPECT_EQ(run.status, c.status) << c.line;
        // Only the first c.out.size() characters are compared, since help texts are long; for
        // usage errors c.out is empty and this check passes trivially.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << c.line;
        // This closes the gap the prefix check leaves: output must be empty exactly when the case
        // expects none, so a usage error that also wrote to standard output still fails.
        EXPECT_EQ(run.out.empty(), c.out.empty()) << c.line;
        EXPECT_EQ(run.err, c.err) << c.line;
    }
    // No case may leave a file behind, including "add a.big f.txt --best", which is refused before
    // add would create a.big.
    EXPECT_EQ(Files(), Lines{});
}

// The steps run in order on one archive, and each relies on the state the previous one left, so
// reordering them changes the expected messages.
TEST_F(CliTest, EachCommandWritesThePaneLines) {
    // The prose entry is the one compress can shrink; the 100 noise bytes stay plain, which is why
    // decompressing two.txt later fails.
    const Bytes8 one = Prose(3000), two = Noise(100, 2);
    Put("one.txt", one);
    Put("two.txt", two);
    // Exporting to "out" works because it exists, while "missing" is never created, so that export
    // fails with 0 of 1.
    fs::create_directory(At("out"));
    const struct {
        std::string line;
        int status;
        std::string err;
    } kSteps[] = {
        {"create a.big", 0, "Successfully created a.big\n"},
        {"import a.big one.txt two.txt", 0,
         "Importing one.txt to one.txt\n"
         "Importing two.txt to two.txt\n"
         "Finished - successfully imported 2 of 2 files\n"},
        {"compress a.big ONE.TXT", 0,
         "Compressing one.txt...\n"
         "Finished - successfully compressed 1 of 1 files\n"},
        {"compress a.big one.txt", 1,
         "Compressing one.txt...\n"
         "error: one.txt is already compressed\n"
         "Finished - successfully compressed 0 of 1 files\n"},
        {"export a.big missing one.txt", 1,
         Native("Exporting one.txt to missing/one.txt\n"
                "error: Can't open missing/one.txt for writing\n"
                "Finished - successfully exported 0 of 1 files\n")},
        {"export a.big out one.txt two.txt", 0,
         Native("Exporting one.txt to out/one.txt\n"
                "one.txt was compressed and will be written uncompressed\n"
                "Exporting two.txt to out/two.txt\n"
                "Finished - successfully exported 2 of 2 files\n")},
        {"decompress a.big one.txt two.txt", 1,
         "Decompressing one.txt...\n"
         "Decompressing two.txt...\n"
         "error: two.txt is not compressed\n"
         "Finished - successfully decompressed 1 of 2 files\n"},
        {"rename a.big two.txt docs\\two.txt", 0, ""},
        {"rename a.big nope.txt x", 1, "error: Can't rename file, nope.txt is not in a.big\n"},
        {"delete a.big one.txt nope.txt", 1,
         "Deleting one.txt...\n"
         "Deleting nope.txt...\n"
         "error: Can't delete file, nope.txt is not in a.big\n"
         "Finished - successfully deleted 1 of 2 files\n"},
        {"rebuild a.big", 0, ""},
        {"verify a.big", 0, "Verified a.big: 1 entries, 0 problems\n"},
        {"list missing.big", 1, "error: Can't open missing.big for reading\n"},
    };
    // Name matching ignores case (ONE.TXT finds one.txt) and messages print the stored name. A
    // partial failure gives status 1 with the successful count still reported.
    for (const auto& step : kSteps) Expect(step.line, step.status, step.err);
    // The export happened while one.txt was stored compressed, so equality shows it was written
    // out decompressed.
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/one.txt")), one));
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/two.txt")), two));
    // Rebuilt: one entry, laid out compact with nothing left of the deleted one.
    EXPECT_TRUE(SameBytes(ReadBytes(At("a.big")), BuildArchive({{"docs\\two.txt", two}})));
}

// A row is name, data offset as 0x and eight uppercase hex digits, stored size, and "no" or "yes
// (unpacked size)", joined by tabs.
TEST_F(CliTest, ListPrintsOneTabSeparatedRowPerEntry) {
    // The three entries cover plain data, a compressed entry and a zero-length entry.
    const std::vector<BuildEntry> entries = {
        {"a.txt", Prose(37)}, {"art\\b.tga", Packed(Prose(400))}, {"empty", {}}};
    Put("a.big", BuildArchive(entries));
    // BuiltOffsets gives the data offsets the same entries get from BuildArchive, so the expected
    // rows need no hard-coded positions.
    const std::vector<int32_t> at = BuiltOffsets(entries);
    char expected[256];
    // The compressed row's size column is the stored stream length, taken from
    // entries[1].data.size(), not its 400 unpacked bytes.
    std::snprintf(
        expected, sizeof expected,
        "a.txt\t0x%.8X\t37\tno\nart\\b.tga\t0x%.8X\t%zu\tyes (400)\nempty\t0x%.8X\t0\tno\n", at[0],
        at[1], entries[1].data.size(), at[2]);
    const Outcome run = Cli("list a.big");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// The JSON of list and info is checked against the engine's own Directory reading of the same
// file, not against fixed numbers.
TEST_F(CliTest, JsonOfListAndInfoMatchesTheEngine) {
    // Names are Windows-1252 bytes; the tool shows them in UTF-8.
    const std::vector<BuildEntry> entries = {{"caf\xE9\\men\xFC.txt", Prose(50)},
                                             {"\xFF\x80\xA0\x81\x9F", Packed(Prose(600))},
                                             {"quote\"back\\slash\ttab\x01", Noise(20, 7)},
                                             {"plain.txt", {}}};
    // shown[i] is the UTF-8 text expected for entries[i]. The third name keeps a quote, a
    // backslash, a tab and a control byte, so JSON escaping must round-trip through ParseJson.
    const Lines shown = {"caf\u00E9\\men\u00FC.txt", "\u00FF\u20AC\u00A0\u0081\u0178",
                         "quote\"back\\slash\ttab\x01", "plain.txt"};
    Bytes8 bytes = BuildArchive(entries);
    // 100 bytes of dead space at the end, with the size field following.
    bytes.resize(bytes.size() + 100, 0xAA);
    bigformat::WriteLE32(bytes.data() + 4, static_cast<uint32_t>(bytes.size()));
    Put("a.big", bytes);
    // Asserted before parsing, so the per-entry loop cannot index past the engine's directory.
    const std::vector<BigEntry> directory = Directory("a.big");
    ASSERT_EQ(directory.size(), entries.size());

    Outcome run = Cli("list a.big --json");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    Json list;
    ASSERT_TRUE(ParseJson(run.out, list)) << run.out;
    EXPECT_EQ(list["archive"].text, "a.big");
    EXPECT_FALSE(list["packed"].flag);
    EXPECT_FALSE(list["readOnly"].flag);
    ASSERT_EQ(list["entries"].items.size(), directory.size());
    // Each entry's index must equal its position, and offset, size and unpackedSize must equal the
    // engine's values.
    for (size_t i = 0; i < directory.size(); ++i) {
        const Json& e = list["entries"].items[i];
        EXPECT_EQ(e["name"].text, shown[i]);
        EXPECT_EQ(e["index"].number, static_cast<long long>(i));
        EXPECT_EQ(e["offset"].number, directory[i].offset);
        EXPECT_EQ(e["size"].number, directory[i].size);
        EXPECT_EQ(e["unpackedSize"].number, directory[i].unpackedSize);
    }
    // A direct check that the compressed entry reports its 600 unpacked bytes, not the stored
    // size.
    EXPECT_EQ(list["entries"].items[1]["unpackedSize"].number, 600);

    run = Cli("info a.big --json");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    Json info;
    ASSERT_TRUE(ParseJson(run.out, info)) << run.out;
    EXPECT_EQ(info["fileLength"].number, static_cast<long long>(bytes.size()));
    EXPECT_EQ(info["archiveSizeField"].number, static_cast<long long>(bytes.size()));
    EXPECT_EQ(info["entryCount"].number, 4);
    EXPECT_EQ(info["headerSizeField"].number, bigformat::ReadBE32(bytes.data() + 12));
    // The 100 padding bytes after the last entry's data are the dead bytes info must report.
    EXPECT_EQ(info["deadBytes"].number, 100);
    EXPECT_FALSE(info["packed"].flag);
}

// Each case deletes by pattern from a fresh copy and then compares the names left, in directory
// order.
TEST_F(CliTest, WildcardsMatchWithoutCaseAndEitherSeparator) {
    const Lines all = {"Art\\Tank.TGA", "art\\jeep.tga", "data\\ini\\a.ini", "readme.txt"};
    const Bytes8 archive =
        BuildArchive({{all[0], Prose(10)}, {all[1], Prose(11)}, {all[2], Prose(12)}, {all[3], {}}});
    // Both .tga entries match in these cases, reported in directory order with their stored
    // spelling.
    const std::string kTanks = "Deleting Art\\Tank.TGA...\nDeleting art\\jeep.tga...\n";
    const std::string kDone = "Finished - successfully deleted ";
    const struct {
        std::string names;
        int status;
        std::string err;
        // Names expected in the directory after the delete, in their stored order.
        Lines left;
    } kCases[] = {
        {"*.tga", 0, kTanks + kDone + "2 of 2 files\n", {all[2], all[3]}},
        {"ART\\*", 0, kTanks + kDone + "2 of 2 files\n", {all[2], all[3]}},
        {"art\\?EEP.*",
         0,
         "Deleting art\\jeep.tga...\n" + kDone + "1 of 1 files\n",
         {all[0], all[2], all[3]}},
        {"data\\* *.INI",
         0,
         "Deleting data\\ini\\a.ini...\n" + kDone + "1 of 1 files\n",
         {all[0], all[1], all[3]}},
        {"art/*", 0, kTanks + kDone + "2 of 2 files\n", {all[2], all[3]}},
        {"sound/*", 1, "error: No entry matches sound/*\n" + kDone + "0 of 0 files\n", all},
        {"*.wav README.TXT",
         1,
         "error: No entry matches *.wav\nDeleting readme.txt...\n" + kDone + "1 of 1 files\n",
         {all[0], all[1], all[2]}},
    };
    // A pattern matching nothing gives status 1 and an error line, yet other patterns on the same
    // line still delete. Two patterns hitting one entry ("data\\* *.INI") delete it once, counted
    // as 1 of 1.
    for (const auto& c : kCases) {
        Put("a.big", archive);
        Expect("delete a.big " + c.names, c.status, c.err);
        Lines left;
        for (const BigEntry& e : Directory("a.big")) left.push_back(e.name);
        EXPECT_EQ(left, c.left) << c.names;
    }
}

// A folder is added with a prefix and compression, one file is added under a new name, and
// extracting everything must give back identical files in matching folders.
TEST_F(CliTest, AddedFolderTreeExtractsToIdenticalFiles) {
    const std::map<std::string, Bytes8> tree = {
        {"a.bin", Noise(3000, 1)}, {"sub/b.txt", Prose(5000)}, {"sub/deeper/c.bin", Noise(10, 3)}};
    for (const auto& [name, bytes] : tree) Put("src/" + name, bytes);
    Put("notes.txt", Prose(64, "notes "));
    Expect("create a.big", 0, "Successfully created a.big\n");
    // Folder separators in the added paths become backslashes after the prefix, and each file is
    // compressed right after it is imported, in sorted path order.
    Expect("add a.big src --prefix mod\\ --compress", 0,
           Native("Importing src/a.bin to mod\\a.bin\n"
                  "Compressing src/a.bin\n"
                  "Importing src/sub/b.txt to mod\\sub\\b.txt\n"
                  "Compressing src/sub/b.txt\n"
                  "Importing src/sub/deeper/c.bin to mod\\sub\\deeper\\c.bin\n"
                  "Compressing src/sub/deeper/c.bin\n"
                  "Finished - successfully imported 3 of 3 files\n"));
    // --as renames the single file while --prefix still applies. Without --compress it is stored
    // plain.
    Expect("add a.big notes.txt --as readme.txt --prefix mod\\", 0,
           "Importing notes.txt to mod\\readme.txt\n"
           "Finished - successfully imported 1 of 1 files\n");
    // The check treats a nonzero unpackedSize as marking a compressed entry: the three --compress
    // entries have one and mod\readme.txt does not.
    for (const BigEntry& e : Directory("a.big"))
        EXPECT_EQ(e.unpackedSize > 0, e.name != "mod\\readme.txt") << e.name;

    // Backslashes in entry names become folders under out, and compressed entries are written
    // decompressed with a note for each.
    Expect("extract a.big -o out", 0,
           Native("Extracting mod\\a.bin to out/mod/a.bin\n"
                  "mod\\a.bin was compressed and will be written uncompressed\n"
                  "Extracting mod\\sub\\b.txt to out/mod/sub/b.txt\n"
                  "mod\\sub\\b.txt was compressed and will be written uncompressed\n"
                  "Extracting mod\\sub\\deeper\\c.bin to out/mod/sub/deeper/c.bin\n"
                  "mod\\sub\\deeper\\c.bin was compressed and will be written uncompressed\n"
                  "Extracting mod\\readme.txt to out/mod/readme.txt\n"
                  "Finished - successfully extracted 4 of 4 files\n"));
    for (const auto& [name, bytes] : tree)
        EXPECT_TRUE(SameBytes(ReadBytes(At("out/mod/" + name)), bytes)) << name;
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/mod/readme.txt")), ReadBytes(At("notes.txt"))));

    // Named entries only, into the current folder.
    Expect("extract a.big MOD\\SUB\\*", 0,
           Native("Extracting mod\\sub\\b.txt to ./mod/sub/b.txt\n"
                  "mod\\sub\\b.txt was compressed and will be written uncompressed\n"
                  "Extracting mod\\sub\\deeper\\c.bin to ./mod/sub/deeper/c.bin\n"
                  "mod\\sub\\deeper\\c.bin was compressed and will be written uncompressed\n"
                  "Finished - successfully extracted 2 of 2 files\n"));
    // With no -o the pattern MOD\SUB\* (case ignored) extracts into the current folder, keeping
    // the entries' folder parts.
    EXPECT_TRUE(SameBytes(ReadBytes(At("mod/sub/deeper/c.bin")), tree.at("sub/deeper/c.bin")));
    // mod\a.bin does not match the pattern, so it must not appear.
    EXPECT_FALSE(fs::exists(At("mod/a.bin")));
}

// A folder's files go in in the order of their paths compared part by part,
// what links lead to (-h) among them: names whose characters sort around
// the separator ('-', '.', ' ', '0') hold the order against std::filesystem's
// own.
TEST_F(CliTest, AddedFolderKeepsThePathOrderOfItsFiles) {
    const std::vector<std::string> files = {"a/b",   "a-b/c", "a.b",     "a b/c",  "a/c/d",
                                            "a0",    "ab",    "a/b-c/e", "a/bb/f", "C/x",
                                            "a/b.c", "b/a",   "z"};
    // Each file holds its own path as content, so a mix-up between entries would show.
    for (const std::string& f : files) Put("tree/" + f, Bytes8(f.begin(), f.end()));
    std::vector<fs::path> expected;
    for (const std::string& f : files) expected.push_back(f);
#ifndef _WIN32  // links need a privilege there
    // One link to a file and one to a folder. With -h they are followed, so the folder link
    // contributes its file b/a as link-to-b/a.
    fs::create_symlink(At("tree/z"), At("tree/link-to-z"));
    fs::create_directory_symlink(At("tree/b"), At("tree/link-to-b"));
    expected.push_back("link-to-z");
    expected.push_back("link-to-b/a");
#endif
    // std::filesystem::path compares element by element. "a/b" sorts before "a-b/c" because the
    // first parts compare "a" < "a-b", though as plain strings '-' sorts before '/'. Uppercase
    // "C/x" sorts before the lowercase names.
    std::sort(expected.begin(), expected.end());

    Expect("create t.big", 0, "Successfully created t.big\n");
    EXPECT_EQ(Cli("add -h t.big tree").status, 0);
    Lines names;
    for (const BigEntry& e : Directory("t.big")) names.push_back(e.name);
    Lines want;
    for (const fs::path& p : expected) {
        std::string name = p.generic_string();
        // generic_string gives '/' separators; stored names use backslashes.
        std::replace(name.begin(), name.end(), '/', '\\');
        want.push_back(name);
    }
    EXPECT_EQ(names, want);
}

// Paths past 259 characters work wherever the system takes them: the
// rebuild's new file, the staging files of pack and unpack, the working copy
// of a packed archive all lie beside the archive.
TEST_F(CliTest, ArchivesAtLongPathsRebuildPackAndUnpack) {
    std::string folder;
    // Six folder names of 60 letters each, so the archive path alone passes 360 characters.
    for (int i = 0; i < 6; ++i) folder += std::string(60, static_cast<char>('a' + i)) + "/";
    const std::string archive = folder + "long.big";
    // The full path must exceed 370 characters, well past 259, or the test would not reach the
    // long-path case.
    ASSERT_GT(At(archive).size(), 370u);
    Put(archive, BuildArchive({{"a.txt", Prose(300)}, {"b.txt", Prose(200)}}));
    Put("c.txt", Prose(100));
    // Run in order. The add works on the archive pack just packed, and unpack then restores a
    // plain archive for Directory to read.
    for (const std::string& command :
         {"delete " + archive + " a.txt", "rebuild " + archive, "pack " + archive,
          "add " + archive + " c.txt", "unpack " + archive}) {
        const Outcome run = Cli(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
    }
    Lines names;
    for (const BigEntry& e : Directory(archive)) names.push_back(e.name);
    EXPECT_EQ(names, (Lines{"b.txt", "c.txt"}));
    // Only the archive and c.txt may remain: no rebuild output, staging file or working copy left
    // behind.
    EXPECT_EQ(Files(), (Lines{archive, "c.txt"}));
}

TEST_F(CliTest, ExtractRefusesNamesThatLeaveTheFolder) {
    // Four names escape the folder: a leading "..", a leading backslash, a drive prefix, and
    // "ok\..\..", which climbs two levels after entering one.
    Put("a.big", BuildArchive({{"..\\evil.txt", Prose(5)},
                               {"\\abs.txt", Prose(6)},
                               {"C:\\abs.txt", Prose(7)},
                               {"ok\\..\\..\\up.txt", Prose(8)},
                               {"ok\\fine.txt", Prose(9)},
                               {"ok\\empty", {}}}));
    // All four refusals come before the first extraction line, and the empty entry still counts as
    // extracted, with a warning, giving 2 of 6 and status 1.
    Expect("extract a.big -o box/out", 1,
           "error: Can't write ..\\evil.txt - the name leads outside the folder box/out\n"
           "error: Can't write \\abs.txt - the name leads outside the folder box/out\n"
           "error: Can't write C:\\abs.txt - the name leads outside the folder box/out\n"
           "error: Can't write ok\\..\\..\\up.txt - the name leads outside the folder box/out\n"
           "Extracting ok\\fine.txt to box/out" +
               Native("/ok/fine.txt\n") + "Extracting ok\\empty to box/out" +
               Native("/ok/empty\n") +
               "warning: ok\\empty is an empty file\n"
               "Finished - successfully extracted 2 of 6 files\n");
    // The upper-case request finds ..\evil.txt and is refused against the folder box in the same
    // way.
    Expect("export a.big box ..\\EVIL.TXT", 1,
           "error: Can't write ..\\evil.txt - the name leads outside the folder box\n"
           "Finished - successfully exported 0 of 1 files\n");
    // Nothing was written outside box/out, and only the two safe entries were written.
    EXPECT_EQ(Files(), (Lines{"a.big", "box/out/ok/empty", "box/out/ok/fine.txt"}));
    EXPECT_TRUE(SameBytes(ReadBytes(At("box/out/ok/fine.txt")), Prose(9)));
}

// The outcome depends on whether the file system tells case apart.
TEST_F(CliTest, ExtractOfEverythingGivesEachEntryItsOwnData) {
    // Archives from other tools may hold names that differ only in case.
    Put("a.big", BuildArchive({{"dup.txt", Prose(6, "lower")}, {"DUP.TXT", Prose(6, "UPPER")}}));
#ifdef _WIN32
    // There they are one file: the first keeps it, the second is refused.
    Expect("extract a.big -o out", 1,
           "Extracting dup.txt to out\\dup.txt\n"
           "error: Can't write DUP.TXT - on this system it is the same file as dup.txt\n"
           "Finished - successfully extracted 1 of 2 files\n");
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/dup.txt")), Prose(6, "lower")));
#else
    // On these systems both spellings are separate files, so each gets its own data and status is
    // 0.
    Expect("extract a.big -o out", 0,
           "Extracting dup.txt to out/dup.txt\n"
           "Extracting DUP.TXT to out/DUP.TXT\n"
           "Finished - successfully extracted 2 of 2 files\n");
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/dup.txt")), Prose(6, "lower")));
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/DUP.TXT")), Prose(6, "UPPER")));
#endif
    // One entry asked for twice is taken once.
    Expect("extract a.big -o twice dup.txt dup.txt", 0,
           Native("Extracting dup.txt to twice/dup.txt\n"
                  "Finished - successfully extracted 1 of 1 files\n"));
}

// Each case damages a fresh archive differently; verify must report each problem, count them and
// leave the file untouched.
TEST_F(CliTest, VerifyReportsEachProblem) {
    const std::vector<BuildEntry> entries = {
        {"plain.txt", Prose(40)}, {"packed.dat", Packed(Prose(300))}, {"tail.txt", Prose(30)}};
    // Offsets of each entry's data as BuildArchive places it, used to aim the damage.
    const std::vector<int32_t> at = BuiltOffsets(entries);
    // The stream's first command copies from before the start of its output.
    auto breakStream = [&](Bytes8& b) { b[at[1] + 5] = b[at[1] + 6] = 0x00; };
    // tail.txt's record points into plain.txt's data.
    auto overlap = [&](Bytes8& b) {
        // The 9 and 10 match the lengths of plain.txt and packed.dat, the two records before
        // tail.txt's. The result is the position of tail.txt's record, whose first field is
        // overwritten.
        const size_t record =
            bigformat::kHeaderSize + bigformat::RecordSize(9) + bigformat::RecordSize(10);
        // The offset is written big-endian and points 10 bytes into plain.txt's 40-byte data.
        bigformat::WriteBE32(b.data() + record, static_cast<uint32_t>(at[0] + 10));
    };
    const std::string kBroken = "error: packed.dat does not unpack to its 300 bytes\n";
    const std::string kOverlap = "error: tail.txt overlaps plain.txt\n";
    const std::string kVerified = "Verified a.big: 3 entries, ";
    const struct {
        std::function<void(Bytes8&)> damage;
        int status;
        std::string err;
    } kCases[] = {
        {[](Bytes8&) {}, 0, kVerified + "0 problems\n"},
        {breakStream, 1, kBroken + kVerified + "1 problems\n"},
        {overlap, 1, kOverlap + kVerified + "1 problems\n"},
        {[&](Bytes8& b) { breakStream(b), overlap(b); }, 1,
         kOverlap + kBroken + kVerified + "2 problems\n"},
    };
    // With both kinds of damage, the overlap is expected before the broken stream, and the count
    // is 2.
    for (const auto& c : kCases) {
        Bytes8 bytes = BuildArchive(entries);
        c.damage(bytes);
        Put("a.big", bytes);
        Expect("verify a.big", c.status, c.err);
        // Verify must only read: the file's bytes after each run equal what was put there.
        EXPECT_TRUE(SameBytes(ReadBytes(At("a.big")), bytes)) << "verify changed the archive";
    }
}

TEST_F(CliTest, PackAndUnpackRoundTrip) {
    const Bytes8 plain = BuildArchive({{"a.txt", Prose(500)}, {"b\\c.bin", Noise(200, 5)}});
    Put("a.big", plain);
    // With no second name, pack rewrites the archive in place.
    Expect("pack a.big", 0, "Packed a.big to a.big\n");
    const Bytes8 packed = ReadBytes(At("a.big"));
    // The whole file is one 10FB stream that decodes back to the plain archive byte for byte.
    ASSERT_TRUE(Is10FB(packed.data(), packed.size()));
    EXPECT_TRUE(SameBytes(Unpacked(packed), plain));

    // Opening a packed archive announces its unpacking to ~a.big beside it, for every command that
    // reads it.
    const std::string kOpened = Native("a.big is packed and will be unpacked to ./~a.big\n");
    Expect("pack a.big", 1, kOpened + "error: a.big is packed already\n");
    const Outcome list = Cli("list a.big --json");
    EXPECT_EQ(list.err, kOpened);
    Json json;
    ASSERT_TRUE(ParseJson(list.out, json)) << list.out;
    EXPECT_TRUE(json["packed"].flag);
    EXPECT_EQ(json["entries"].items.size(), 2u);
    // list and the refused pack only read, so the packed file keeps its exact bytes.
    EXPECT_TRUE(SameBytes(ReadBytes(At("a.big")), packed)) << "an unchanged archive was rewritten";

    Expect("unpack a.big plain.big", 0, "Unpacked a.big to plain.big\n");
    EXPECT_TRUE(SameBytes(ReadBytes(At("plain.big")), plain));
    Expect("unpack plain.big", 1, "error: plain.big is not packed\n");
    // Packing the same plain archive again gives byte-identical output.
    Expect("pack plain.big other.big", 0, "Packed plain.big to other.big\n");
    EXPECT_TRUE(SameBytes(ReadBytes(At("other.big")), packed));
    Expect("unpack a.big", 0, "Unpacked a.big to a.big\n");
    EXPECT_TRUE(SameBytes(ReadBytes(At("a.big")), plain));
    // No ~a.big working copy remains after these commands.
    EXPECT_EQ(Files(), (Lines{"a.big", "other.big", "plain.big"}));
}

// With --best every way the tool compresses stores the smallest encoder's stream.
TEST_F(CliTest, BestStoresTheSmallestStreamWhereverTheToolCompresses) {
    // Repeating section names and computed values give the two encoders different choices to make.
    std::string text;  // INI-like lines on which the two encoders differ
    for (int i = 0; i < 150; ++i)
        text += "[Unit" + std::to_string(i % 23) + "]\nCost=" + std::to_string(i * 37 % 101) + "\n";
    const Bytes8 ini = Bytes(text), plain = BuildArchive({{"in.ini", ini}});
    // Compresses a copy in place and yields the stream, or an empty vector if compression refuses.
    auto stream = [](Bytes8 b, Compression how) { return Compress10FB(b, how) ? b : Bytes8{}; };
    // The test proves nothing unless the two encoders differ on this input, so this is checked
    // first.
    EXPECT_NE(stream(ini, Compression::kSmallest), stream(ini, Compression::kStandard));
    Put("in.ini", ini);
    for (const std::string line : {"compress a.big in.ini", "add a.big in.ini --compress",
                                   "import a.big in.ini --compress", "pack a.big"}) {
        for (const Compression how : {Compression::kStandard, Compression::kSmallest}) {
            const bool whole = line[0] == 'p';  // pack: the archive is the stream
            // compress and pack start from an archive already holding in.ini; add and import start
            // from an empty one and bring the file in themselves.
            Put("a.big", line[0] == 'c' || whole ? plain : BuildArchive({}));  // compress, pack
            const bool best = how == Compression::kSmallest;
            EXPECT_EQ(Cli(line + (best ? " --best" : "")).status, 0) << line;
            // For pack the whole file is compared; otherwise only the stored bytes of in.ini.
            const Bytes8 stored = whole ? ReadBytes(At("a.big")) : Contents("a.big")["in.ini"];
            EXPECT_TRUE(SameBytes(stored, stream(whole ? plain : ini, how))) << line << best;
        }
    }
}

// Each case starts from the same two-entry archive and checks the full contents afterwards.
TEST_F(CliTest, ImportReplacesOnlyWhenToldAndNeverAsksWithoutATerminal) {
    const Bytes8 oldX = Prose(5, "old x"), oldY = Prose(5, "old y"), newX = Prose(5, "new x"),
                 newY = Prose(5, "new y"), newZ = Prose(5, "new z");
    // The upper-case Y.TXT lets "--replace" show that in/y.txt replaces it by a case-blind match
    // while the entry keeps the stored name.
    const Bytes8 archive = BuildArchive({{"x.txt", oldX}, {"Y.TXT", oldY}});
    Put("in/x.txt", newX);
    Put("in/y.txt", newY);
    Put("in/z.txt", newZ);
    const std::string kDone = "Finished - successfully imported ";
    const struct {
        std::string line;
        int status;
        std::string err;
        std::map<std::string, Bytes8> after;
    } kCases[] = {
        {"import a.big in/x.txt",
         1,
         "Skipping in/x.txt\n" + kDone + "0 of 1 files\n",
         {{"x.txt", oldX}, {"Y.TXT", oldY}}},
        // Skipping is what --skip asks for: not a failure.
        {"import a.big in/x.txt in/z.txt --skip",
         0,
         "Skipping in/x.txt\nImporting in/z.txt to z.txt\n" + kDone + "1 of 2 files\n",
         {{"x.txt", oldX}, {"Y.TXT", oldY}, {"z.txt", newZ}}},
        {"import a.big in/x.txt in/y.txt --replace",
         0,
         "Importing in/x.txt to x.txt\nImporting in/y.txt to y.txt\n" + kDone + "2 of 2 files\n",
         {{"x.txt", newX}, {"Y.TXT", newY}}},
        {"add a.big in/y.txt --skip",
         0,
         "Skipping in/y.txt\n" + kDone + "0 of 1 files\n",
         {{"x.txt", oldX}, {"Y.TXT", oldY}}},
    };
    // Without a terminal an existing name is skipped, and that counts as a failure (status 1);
    // with --skip the same skip gives status 0.
    for (const auto& c : kCases) {
        Put("a.big", archive);
        Expect(c.line, c.status, c.err);
        EXPECT_EQ(Contents("a.big"), c.after) << c.line;
    }
}

// A packed archive is only read by verify, but after delete it is repacked in place and the
// working copy removed.
TEST_F(CliTest, PackedArchiveIsPackedBackOnlyAfterAnEdit) {
    const Bytes8 plain = BuildArchive({{"a.txt", Prose(100)}, {"b.txt", Prose(120, "bee ")}});
    Put("data.big", Packed(plain));
    const std::string kOpened = Native("data.big is packed and will be unpacked to ./~data.big\n");
    Expect("verify data.big", 0, kOpened + "Verified data.big: 2 entries, 0 problems\n");
    // Verify changed nothing, so the file is still the original packed bytes.
    EXPECT_TRUE(SameBytes(ReadBytes(At("data.big")), Packed(plain)));

    // kSep is the fixture's folder separator, joining "." and the working copy's name in the
    // message.
    Expect("delete data.big a.txt", 0,
           kOpened +
               "Deleting a.txt...\n"
               "Finished - successfully deleted 1 of 1 files\n"
               "Compressing...\n"
               "Compressed file ." +
               kSep + "~data.big to data.big\n");
    EXPECT_EQ(Files(), Lines{"data.big"});
    const Bytes8 packed = ReadBytes(At("data.big"));
    ASSERT_TRUE(Is10FB(packed.data(), packed.size()));
    // Decoding the new packed file must give an archive holding only b.txt.
    Put("check.big", Unpacked(packed));
    EXPECT_EQ(Contents("check.big"),
              (std::map<std::string, Bytes8>{{"b.txt", Prose(120, "bee ")}}));
}

}  // namespace

namespace {

// Entries of a few bytes through every way of compressing them: a stream of
// fewer than 8 bytes would read back as plain data, so such data stay plain
// and say so; whatever is stored extracts to the bytes that went in.
TEST_F(CliTest, TinyEntriesComeBackByteForByteAfterEveryCompression) {
    Put("new.big", BuildArchive({}));
    // t1 to t9 hold 1 to 9 bytes, enough to straddle the size below which a stream would read back
    // as plain data.
    for (size_t n = 1; n <= 9; ++n) Put("in/t" + std::to_string(n), Prose(n, "ab"));
    const Outcome add = Cli("add new.big in --compress");
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_NE(add.err.find(Native("warning: in/t1 is too short for a compressed entry and is "
                                  "stored uncompressed")),
              std::string::npos)
        << add.err;
    Put("plain.big", BuildArchive({{"one", Bytes("x")}, {"two", Bytes("xy")}}));
    const Outcome compress = Cli("compress plain.big one two");
    // compress reports the too-short entry as an error, so the run ends with status 1.
    EXPECT_EQ(compress.status, 1);
    EXPECT_NE(compress.err.find("error: one is too short for a compressed entry and stays "
                                "uncompressed"),
              std::string::npos)
        << compress.err;
    EXPECT_EQ(Cli("pack plain.big").status, 0);
    // Both archives extract into the same out folder; their names t1 to t9, one and two do not
    // clash.
    for (const std::string archive : {"new.big", "plain.big"}) {
        EXPECT_EQ(Cli("verify " + archive).status, 0) << archive;
        EXPECT_EQ(Cli("extract " + archive + " -o out").status, 0) << archive;
    }
    const auto stored = Contents("new.big");
    for (size_t n = 1; n <= 9; ++n) {
        const std::string name = "t" + std::to_string(n);
        EXPECT_EQ(ReadBytes(At("out/" + name)), Prose(n, "ab")) << name;
        const Bytes8& bytes = stored.at(name);
        // Every entry of 2 or more bytes is stored as a 10FB stream; only the 1-byte t1 is not.
        EXPECT_EQ(Is10FB(bytes.data(), bytes.size()), n > 1) << name;
    }
    EXPECT_EQ(ReadBytes(At("out/one")), Bytes("x"));
    EXPECT_EQ(ReadBytes(At("out/two")), Bytes("xy"));
    // So are names that could not be extracted on Windows.
    Put("win.big",
        BuildArchive(
            {{"art\\NUL.tga", Prose(10)}, {"x.tga:stream", Prose(10)}, {"ok.txt", Prose(10)}}));
    // Names Windows can't hold are warnings, not problems: status 0 and 0 problems.
    Expect("verify win.big", 0,
           "warning: art\\NUL.tga can't be extracted on Windows: a file name there can't hold "
           "the device name NUL\n"
           "warning: x.tga:stream can't be extracted on Windows: a file name there can't hold "
           "the character :\n"
           "Verified win.big: 3 entries, 0 problems\n");

    // What an earlier version stored is pointed out.
    Put("old.big", BuildArchive({{"one", Packed(Bytes("x"))}}));
    // A stored stream too short to read as one is warned about but not counted as a problem.
    Expect("verify old.big", 0,
           "warning: one holds a compressed stream too short to be read as one\n"
           "Verified old.big: 1 entries, 0 problems\n");
}

}  // namespace

namespace {

// Two runs of the tool at once on one archive, in whichever order the system
// lets them go: neither may lose what the other reports done, and a reader
// never finds a sound archive damaged.
TEST_F(CliTest, TwoProgramsAtOnceLoseNothing) {
    // 300 files of 2000 to 2299 bytes make each add long enough to overlap the other command.
    for (int i = 0; i < 300; ++i) Put("new/f" + std::to_string(i) + ".txt", Prose(2000 + i));
    // CliTogether runs both commands at once, and both must succeed.
    auto both = [&](const std::string& a, const std::string& b) {
        const auto [first, second] = CliTogether(a, b);
        EXPECT_EQ(first.status, 0) << a << ": " << first.err;
        EXPECT_EQ(second.status, 0) << b << ": " << second.err;
    };
    // Opens with the engine for reading, counts 300 new entries plus the base ones, and samples
    // every 37th file (0, 37, ..., 296) for exact content.
    auto holdsAll = [&](const std::string& archive, size_t others) {
        CBigFile big;
        ASSERT_TRUE(big.Open(At(archive), CBigFile::Access::Read));
        EXPECT_EQ(big.EntryCount(), static_cast<int>(300 + others)) << archive;
        for (int i = 0; i < 300; i += 37) {
            Bytes8 data;
            ASSERT_TRUE(
                big.ReadEntryContents(big.GetEntry("f" + std::to_string(i) + ".txt"), data));
            EXPECT_EQ(data, Prose(2000 + i));
        }
    };
    const Bytes8 base = BuildArchive({{"base.txt", Prose(100)}, {"more.txt", Noise(300, 1)}});

    Put("r.big", base);
    both("add r.big new --compress", "rebuild r.big");
    // Both base entries and all 300 added files survive the rebuild racing the add.
    holdsAll("r.big", 2);

    Put("p.big", base);
    both("add p.big new", "pack p.big");
    holdsAll("p.big", 2);
    const Bytes8 packed = ReadBytes(At("p.big"));
    // Whichever finished last, the result stays packed and still holds every entry.
    EXPECT_TRUE(Is10FB(packed.data(), packed.size()));

    Put("v.big", base);
    both("add v.big new", "verify v.big");
    holdsAll("v.big", 2);

    // Both adds open the same packed archive, so each works through an unpacked copy, yet neither
    // entry may be lost.
    Put("twice.big", Packed(base));
    Put("one/x.txt", Bytes("one"));
    Put("two/y.txt", Bytes("two"));
    both("add twice.big one", "add twice.big two");
    CBigFile big;
    ASSERT_TRUE(big.Open(At("twice.big"), CBigFile::Access::Read));
    EXPECT_NE(big.GetEntry("x.txt"), -1);
    EXPECT_NE(big.GetEntry("y.txt"), -1);
    // Closed before listing files, so the engine no longer holds the archive open.
    big.Close();
    Lines archives;
    // Only top-level names are the archives; the new, one and two input folders contain '/'.
    for (const std::string& name : Files())
        if (name.find('/') == std::string::npos) archives.push_back(name);
    // Exactly the four archives remain, with no working copy such as ~twice.big left.
    EXPECT_EQ(archives, (Lines{"p.big", "r.big", "twice.big", "v.big"}));
}

}  // namespace

namespace {

// Names that differ only in case are two entries, each reachable by its name.
TEST_F(CliTest, CaseTwinsAreEachReachedByTheirOwnName) {
    Put("t.big", BuildArchive({{"A.txt", Prose(300)}, {"a.txt", Prose(400, "twin ")}}));
    // Each name reaches its own entry: compressing both spellings compresses two different
    // entries.
    Expect("compress t.big A.txt a.txt", 0,
           "Compressing A.txt...\nCompressing a.txt...\n"
           "Finished - successfully compressed 2 of 2 files\n");
    const auto stored = Contents("t.big");
    EXPECT_EQ(Unpacked(stored.at("A.txt")), Prose(300));
    EXPECT_EQ(Unpacked(stored.at("a.txt")), Prose(400, "twin "));
    // Deleting a.txt removes only the lower-case twin and keeps A.txt.
    Expect("delete t.big a.txt", 0,
           "Deleting a.txt...\nFinished - successfully deleted 1 of 1 files\n");
    ASSERT_EQ(Directory("t.big").size(), 1u);
    EXPECT_EQ(Directory("t.big")[0].name, "A.txt");
}

}  // namespace
