#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"
#include "tests/support/archive_builder.h"
#include "tests/support/byte_compare.h"

// Names in an archive are Windows-1252 bytes; everything the tool reads and
// writes as text (arguments, file names on disk, lines, JSON) is UTF-8.

namespace {

const std::string kCafe = "art\\caf\xE9.tga", kEuro = "snd\\\x80uro.wav";  // as stored
const std::string kCafeText = "art\\caf\xC3\xA9.tga", kEuroText = "snd\\\xE2\x82\xACuro.wav";

TEST_F(CliTest, NamesAreWindows1252InTheArchiveAndUtf8Everywhere) {
    Put("a.big", BuildArchive({{kCafe, Prose(30)}, {kEuro, Noise(40, 3)}}));
    Outcome run = Cli("list a.big");
    EXPECT_EQ(run.out, kCafeText + "\t0x00000040\t30\tno\n" + kEuroText + "\t0x0000005E\t40\tno\n");
    run = Cli("list a.big --json");
    Json list;
    ASSERT_TRUE(ParseJson(run.out, list)) << run.out;
    EXPECT_EQ(list["entries"].items[0]["name"].text, kCafeText);
    EXPECT_EQ(list["entries"].items[1]["name"].text, kEuroText);

    Expect("extract a.big -o out", 0,
           "Extracting " + kCafeText + " to out" + kSep + "art" + kSep + "caf\xC3\xA9.tga\n" +
               "Extracting " + kEuroText + " to out" + kSep + "snd" + kSep +
               "\xE2\x82\xACuro.wav\n" + "Finished - successfully extracted 2 of 2 files\n");
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/art/caf\xC3\xA9.tga")), Prose(30)));
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/snd/\xE2\x82\xACuro.wav")), Noise(40, 3)));

    // Names typed as arguments, plain and as wildcards, reach the same entries
    // (case is folded in ASCII only, as the archive's lookups do).
    Expect("export a.big . " + kEuroText, 1,
           "Exporting " + kEuroText + " to ." + kSep + "snd" + kSep + "\xE2\x82\xACuro.wav\n" +
               "error: Can't open ." + kSep + "snd" + kSep +
               "\xE2\x82\xACuro.wav for writing\nFinished - successfully exported 0 of 1 files\n");
    Expect("rename a.big ART\\CAF\xC3\xA9.TGA art\\r\xC3\xA9sum\xC3\xA9.tga", 0, "");
    Expect("delete a.big *\xE2\x82\xAC*", 0,
           "Deleting " + kEuroText + "...\nFinished - successfully deleted 1 of 1 files\n");
    ASSERT_EQ(Directory("a.big").size(), 1u);
    EXPECT_EQ(Directory("a.big")[0].name, "art\\r\xE9sum\xE9.tga");
}

TEST_F(CliTest, AWordInBracketsIsANameAsTyped) {
    // An argument parser's list syntax ("[a,b]") must not reach names.
    Put("a.big", BuildArchive({{"[x]", Prose(3)}, {"[a,b]", Prose(4)}, {"\x1f[y]", Prose(5)}}));
    Outcome run = Cli("extract a.big -O [a,b] [x] \x1f[y]");
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes8 expected;
    for (const Bytes8& part : {Prose(4), Prose(3), Prose(5)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(Bytes8(run.out.begin(), run.out.end()), expected);
}

TEST_F(CliTest, FileNamesBecomeWindows1252AndOthersAreRefusedOneByOne) {
    Put("a.big", BuildArchive({}));
    Put("na\xC3\xAFve.txt", Prose(7));
    Put("\xE6\x97\xA5\xE6\x9C\xAC.txt", Prose(8));
    Put("plain.txt", Prose(9));
    const std::string kRefused =
        " as an entry name - names in an archive are Windows-1252, which has no \xE6\x97\xA5\n";
    Expect("add a.big na\xC3\xAFve.txt \xE6\x97\xA5\xE6\x9C\xAC.txt plain.txt", 1,
           "Importing na\xC3\xAFve.txt to na\xC3\xAFve.txt\n"
           "error: Can't use \xE6\x97\xA5\xE6\x9C\xAC.txt" +
               kRefused +
               "Importing plain.txt to plain.txt\n"
               "Finished - successfully imported 2 of 3 files\n");
    const std::vector<BigEntry> entries = Directory("a.big");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "na\xEFve.txt");
    EXPECT_EQ(entries[1].name, "plain.txt");
    // A name no entry can have is refused the same way wherever it is typed.
    Expect("delete a.big \xE6\x97\xA5\xE6\x9C\xAC.txt", 1,
           "error: Can't use \xE6\x97\xA5\xE6\x9C\xAC.txt" + kRefused +
               "Finished - successfully deleted 0 of 0 files\n");
    Expect("rename a.big plain.txt \xE6\x97\xA5\xE6\x9C\xAC.txt", 1,
           "error: Can't use \xE6\x97\xA5\xE6\x9C\xAC.txt" + kRefused);
    EXPECT_EQ(Directory("a.big").size(), 2u);
}

// What Windows can't hold is refused there, each with its line, and nothing is
// written for it: no device is opened and no alternate data stream written.
TEST_F(CliTest, ExtractionWritesOnlyNamesTheSystemCanHold) {
    Put("a.big", BuildArchive({{"art\\NUL.tga", Prose(3)},
                               {"art\\aux", Prose(4)},
                               {"x.tga:stream", Prose(5)},
                               {"dot.", Prose(6)},
                               {"ok.tga", Prose(7)}}));
#ifdef _WIN32
    Expect("extract a.big -o out", 1,
           "error: Can't write art\\NUL.tga - a file name on Windows can't hold the device name "
           "NUL\n"
           "error: Can't write art\\aux - a file name on Windows can't hold the device name AUX\n"
           "error: Can't write x.tga:stream - a file name on Windows can't hold the character :\n"
           "error: Can't write dot. - a file name on Windows can't hold a dot or space at the end "
           "of a part\n"
           "Extracting ok.tga to out\\ok.tga\n"
           "Finished - successfully extracted 1 of 5 files\n");
    EXPECT_EQ(Files(), (Lines{"a.big", "out/ok.tga"}));
#else
    EXPECT_EQ(Cli("extract a.big -o out").status, 0);
    EXPECT_EQ(Files(), (Lines{"a.big", "out/art/NUL.tga", "out/art/aux", "out/dot.", "out/ok.tga",
                              "out/x.tga:stream"}));
#endif
}

#ifdef _WIN32
// Shells there leave wildcards to the program.
TEST_F(CliTest, FileWildcardsAreExpandedByTheTool) {
    Put("a.big", BuildArchive({}));
    for (const std::string name : {"in/b.tga", "in/a.TGA", "in/c.txt"}) Put(name, Prose(4));
    Expect("add a.big in\\*.tga in\\none*", 1,
           "Importing in\\a.TGA to a.TGA\n"
           "Importing in\\b.tga to b.tga\n"
           "Importing in\\none* to none*\n"
           "error: Can't open in\\none* for reading\n"
           "Finished - successfully imported 2 of 3 files\n");
}
#endif

}  // namespace
