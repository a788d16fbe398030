/*
 * Tests behaviours scripts expect from common archivers, each run against the built arkvue-cli on
 * archives made with BuildArchive. They cover entries to standard output, names from a file or
 * standard input, quiet and verbose runs, control bytes escaped in names, existing files kept on
 * extraction, and a journal the program did not write. They also cover links at the destination, a
 * progress line on a terminal, and identical results for any thread count. Each test checks exit
 * status, standard error and the files left in the working folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/journal.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/archive_builder.h"
#include "tests/support/byte_compare.h"

// What scripts know from tar, 7z and unzip: quiet runs, entries to standard
// output, names from a file, either separator, an archive made by add,
// listings a name can't forge, and files kept on extraction.

namespace {

// Makes bytes comparable with the captured run.out text.
std::string Text(const Bytes8& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST_F(CliTest, ExtractToStdoutWritesTheUnpackedEntriesAndNothingElse) {
    Put("a.big", BuildArchive({{"data\\ini\\a.ini", Packed(Prose(300, "Damage = 10\n"))},
                               {"A.txt", Prose(5, "upper")},
                               {"a.txt", Prose(5, "lower")}}));
    // In the order asked; '/' for '\'; the exact name before its case twin;
    // short options bundled.
    Outcome run = Cli("extract a.big -kO a.txt data/ini/a.ini A.txt");
    // The output follows the order the names were asked in, not the archive's order. The exact
    // a.txt is picked over A.txt, and -kO is read as -k and -O together.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "lower" + Text(Prose(300, "Damage = 10\n")) + "upper");
    // DATA/INI/A.INI still finds data\ini\a.ini. A name that is missing makes the status 1, but
    // the entry that was found is still written out.
    run = Cli("extract a.big --stdout DATA/INI/A.INI nope.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Text(Prose(300, "Damage = 10\n")));
    EXPECT_EQ(run.err, "error: Can't extract file, nope.txt is not in a.big\n");
    EXPECT_TRUE(Files() == Lines{"a.big"}) << "nothing written to disk";
    // The final line counts 0 of 0: a name that matched nothing is not counted as a file.
    Expect("extract a.big -o out nope.txt", 1,
           "error: Can't extract file, nope.txt is not in a.big\n"
           "Finished - successfully extracted 0 of 0 files\n");
}

TEST_F(CliTest, NamesAndPathsComeFromAFileOrStandardInput) {
    Put("a.big",
        BuildArchive(
            {{"art\\a.tga", Prose(10)}, {"art\\b.tga", Prose(11)}, {"snd\\c.wav", Prose(12)}}));
    // The list holds a line ending in CR LF, a blank line and the pattern snd\*. Together with
    // art/A.TGA, which names an entry already listed, this gives just two deletions, 2 of 2.
    Put("names.txt", Bytes8{'a', 'r', 't', '/', 'a', '.', 't', 'g', 'a', '\r', '\n', '\n', 's', 'n',
                            'd', '\\', '*', '\n'});
    Expect("delete a.big -T names.txt art/A.TGA", 0,
           "Deleting art\\a.tga...\nDeleting snd\\c.wav...\n"
           "Finished - successfully deleted 2 of 2 files\n");
    Put("x.txt", Prose(3));
    Put("y.txt", Prose(4));
    Put("paths.txt", {'x', '.', 't', 'x', 't', '\n', 'y', '.', 't', 'x', 't', '\n'});
    // With --files-from=- the paths come from standard input. `input` is cleared afterwards so
    // later runs read from /dev/null again.
    input = At("paths.txt");
    Expect("add a.big --files-from=- -q", 0, "");
    input.clear();
    Lines names;
    for (const BigEntry& e : Directory("a.big")) names.push_back(e.name);
    // The entry left over keeps its place ahead of the two added ones.
    EXPECT_EQ(names, (Lines{"art\\b.tga", "x.txt", "y.txt"}));
    Expect("export a.big . -T missing.txt", 1, "error: Can't open missing.txt for reading\n");
}

TEST_F(CliTest, QuietAddCreatesTheArchiveAndSaysOnlyWhatFailed) {
    Put("x.txt", Prose(7));
    // -k belongs to extract, so the bundle -qk is a usage error with status 2, and add's usage
    // line is printed.
    Expect(
        "add new.big x.txt gone.txt -qk", 2,
        "arkvue-cli: The following argument was not expected: -k\n"
        "usage: arkvue-cli add ARCHIVE PATH... [-T FILE] [-h] [--as NAME] [--prefix P] [--compress "
        "[--best]] [--replace | --skip]\n");
    // Nothing could be added, so the new archive is removed again; Files shows only x.txt.
    Expect("add -q nothing.big gone.txt", 1, "error: Can't open gone.txt for reading\n");
    EXPECT_EQ(Files(), (Lines{"x.txt"})) << "a new archive that got nothing is removed";
    // Here one of the two files goes in, so the archive stays, and the status is still 1.
    Expect("add -q new.big x.txt gone.txt", 1, "error: Can't open gone.txt for reading\n");
    ASSERT_EQ(Directory("new.big").size(), 1u);
    EXPECT_EQ(Directory("new.big")[0].name, "x.txt");
    Expect("add -v other.big x.txt", 0,
           "Successfully created other.big\nImporting x.txt to x.txt\n"
           "Finished - successfully imported 1 of 1 files\n");
    // Options that contradict each other are also a usage error with status 2, and the general
    // usage line is printed.
    Expect("list a.big -q -v", 2,
           "arkvue-cli: -q and -v exclude each other\n"
           "usage: arkvue-cli COMMAND ARCHIVE [ARGS] [OPTIONS]   (arkvue-cli --help)\n");
}

TEST_F(CliTest, NamesReachATerminalEscapedAndInfoNamesTheArchive) {
    // The names hold a newline, tabs, an escape byte and a byte above 0x7F. Escaped in the
    // listing, they can't fake a line or extra columns. The second entry's offset is 3 past the
    // first, the size of the first.
    Put("a.big", BuildArchive({{"a\nfake\t0x0\t0\tno", Prose(3)}, {"b\x1b[2J\x81", Prose(4)}}));
    const Outcome run = Cli("list a.big");
    EXPECT_EQ(run.out,
              "a\\nfake\\t0x0\\t0\\tno\t0x00000040\t3\tno\nb\\x1b[2J\\x81\t0x00000043\t4\tno\n");
    Json info;
    ASSERT_TRUE(ParseJson(Cli("info a.big --json").out, info));
    // The archive is named just as it was given on the command line.
    EXPECT_EQ(info["archive"].text, "a.big");
    // The lines on standard error too.
    Expect("delete a.big b*", 0,
           "Deleting b\\x1b[2J\\x81...\nFinished - successfully deleted 1 of 1 files\n");
}

TEST_F(CliTest, KeepExistingLeavesFilesAloneAndSaysSo) {
    Put("a.big", BuildArchive({{"x.txt", Prose(8)}, {"y.txt", Prose(9)}}));
    Put("out/x.txt", Prose(2, "mine"));
    Expect("extract a.big -o out -k", 0,
           Native("warning: Keeping out/x.txt, which exists already\n"
                  "Extracting y.txt to out/y.txt\n"
                  "Finished - successfully extracted 1 of 2 files\n"));
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/x.txt")), Prose(2, "mine")));
    Expect(
        "extract a.big -o out x.txt", 0,
        Native("Extracting x.txt to out/x.txt\nFinished - successfully extracted 1 of 1 files\n"));
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/x.txt")), Prose(8)));
}

// A journal shipped beside an archive, naming a file of the user's: reading
// goes on after one warning, editing is refused with the way out, verify
// fails, and the named file stays.
TEST_F(CliTest, AJournalThisProgramDidNotWriteIsLeftAloneAndReported) {
    Put("a.big", BuildArchive({{"x.txt", Prose(8)}}));
    Put("victim.txt", Prose(5, "mine"));
    Journal j;
    // A Replace journal whose new file is the user's victim.txt.
    j.kind = Journal::Kind::Replace;
    j.newFile = At("victim.txt");
    Put("a.big-journal", journal::Encode(j));
    auto stderrOf = [&](const std::string& line, int status) {
        const Outcome o = Cli(line);
        EXPECT_EQ(o.status, status) << line;
        return o;
    };
    const std::string leftAlone =
        "a.big-journal was left alone: this program did not write it. "
        "a.big is opened read-only\n";
    const Outcome listed = stderrOf("list a.big", 0);
    EXPECT_EQ(listed.err.substr(0, 9), "warning: ");
    EXPECT_NE(listed.err.find(leftAlone), std::string::npos) << listed.err;
    // Reading gives exactly one line on standard error, the warning.
    EXPECT_EQ(std::count(listed.err.begin(), listed.err.end(), '\n'), 1) << listed.err;
    EXPECT_EQ(listed.out.substr(0, 6), "x.txt\t");
    // verify counts the journal as a problem, so its status is 1.
    const Outcome verified = stderrOf("verify a.big", 1);
    EXPECT_NE(verified.err.find("Verified a.big: 1 entries, 1 problems"), std::string::npos)
        << verified.err;
    const Outcome edited = stderrOf("delete a.big x.txt", 1);
    EXPECT_NE(edited.err.find("error: Can't change a.big: this program did not write "),
              std::string::npos)
        << edited.err;
    EXPECT_NE(edited.err.find("a.big-journal. Remove that file to edit the archive\n"),
              std::string::npos)
        << edited.err;
    EXPECT_TRUE(SameBytes(ReadBytes(At("victim.txt")), Prose(5, "mine")));
    // Once the journal is gone, the same delete succeeds.
    std::filesystem::remove(At("a.big-journal"));
    Expect("delete a.big x.txt", 0,
           "Deleting x.txt...\nFinished - successfully deleted 1 of 1 files\n");
}

#ifndef _WIN32
// Extraction replaces a link that has an entry's name, as tar does, and -k
// keeps one, even a dangling one.
TEST_F(CliTest, ExtractNeverWritesThroughALinkAtTheDestination) {
    Put("a.big", BuildArchive({{"f.txt", Prose(8)}, {"g.txt", Prose(9)}}));
    Put("elsewhere/notes.txt", Prose(4, "notes"));
    std::filesystem::create_directory(At("out"));
    std::filesystem::create_symlink(At("elsewhere/notes.txt"), At("out/f.txt"));
    std::filesystem::create_symlink(At("elsewhere/gone.txt"), At("out/g.txt"));
    // With -k both links are kept, even the dangling g.txt, and nothing is created where it
    // points.
    Expect("extract a.big -o out -k", 0,
           "warning: Keeping out/f.txt, which exists already\n"
           "warning: Keeping out/g.txt, which exists already\n"
           "Finished - successfully extracted 0 of 2 files\n");
    EXPECT_FALSE(std::filesystem::exists(At("elsewhere/gone.txt")));
    // Without -k each link is replaced by a regular file, and the file the link led to keeps its
    // bytes.
    Expect("extract a.big -o out", 0,
           "Extracting f.txt to out/f.txt\nExtracting g.txt to out/g.txt\n"
           "Finished - successfully extracted 2 of 2 files\n");
    EXPECT_TRUE(SameBytes(ReadBytes(At("out/f.txt")), Prose(8)));
    EXPECT_FALSE(std::filesystem::is_symlink(At("out/f.txt")));
    EXPECT_TRUE(SameBytes(ReadBytes(At("elsewhere/notes.txt")), Prose(4, "notes")));
    EXPECT_FALSE(std::filesystem::exists(At("elsewhere/gone.txt")));
}
#endif

#ifndef _WIN32
// script(1) gives the tool a terminal: the item lines give way to one
// progress line, redrawn in place, and the batch's final line.
TEST_F(CliTest, OnATerminalABatchIsOneProgressLineAndItsFinalLine) {
    // Skipped where script(1) is not installed.
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) Put(std::string("f/") + name, Prose(500));
    // The command is quoted twice: the inner quotes for the shell that script starts, the outer
    // ones for the shell std::system starts. -e makes script return the tool's own status.
    const std::string command = "cd " + Quote(dir.Path().string()) + " && script -qfec " +
                                Quote(Quote(ARKVUE_CLI) + " add new.big f") + " /dev/null >" +
                                Quote(io.File("tty")) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string shown = Text(ReadBytes(io.File("tty")));
    EXPECT_NE(shown.find("Successfully created new.big\r\n"), std::string::npos) << shown;
    // The terminal ends lines with CR LF. A progress line ends with a bare CR, so the next one is
    // drawn over it.
    EXPECT_NE(shown.find("[1/3] 0.0 MB of 0.0 MB, a.txt\r"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Importing"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rFinished - successfully imported 3 of 3 files\r\n"), std::string::npos)
        << shown;
}
#endif

}  // namespace

// -j changes how fast, never what: the same archive and lines for any count,
// before or after the command; a count that is no count is a usage error.
TEST_F(CliTest, ThreadCountsGiveTheSameArchiveAndLines) {
    // Twelve files from 200 to 3500 bytes, so threads get work of different sizes.
    for (int i = 0; i < 12; ++i) Put("src/f" + std::to_string(i) + ".ini", Prose(200 + 300 * i));
    Expect("add -q a.big src", 0, "");
    std::string first;
    // A separate value, =value, an attached value, and 0, which the usage line below says means
    // every core.
    for (const char* threads : {"-j 1", "--threads=2", "-j7", "--threads 0"}) {
        SCOPED_TRACE(threads);
        // b.big starts from the same a.big in each round, so every round compresses the same
        // input.
        WriteBytes(At("b.big"), ReadBytes(At("a.big")));
        const Outcome packed = Cli(std::string(threads) + " -v compress b.big * --best");
        const Outcome extracted = Cli("extract b.big -v -o out " + std::string(threads));
        ASSERT_EQ(packed.status, 0) << packed.err;
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        const std::vector<uint8_t> bytes = ReadBytes(At("b.big"));
        // Both runs' standard error and the resulting archive bytes are joined, so one comparison
        // covers lines and archive together.
        const std::string all =
            packed.err + extracted.err + std::string(bytes.begin(), bytes.end());
        if (first.empty()) first = all;
        EXPECT_EQ(all, first);
        // f5.ini was written as Prose(200 + 300 * 5), that is 1700 bytes.
        EXPECT_EQ(ReadBytes(At("out/f5.ini")), Prose(1700));
        std::filesystem::remove_all(At("out"));
    }
    // A -j value that is not a number is a usage error with status 2.
    Expect("-j many list a.big", 2,
           "arkvue-cli: -j takes a number of threads from 0 (every core) to 1024\n"
           "usage: arkvue-cli COMMAND ARCHIVE [ARGS] [OPTIONS]   (arkvue-cli --help)\n");
}
