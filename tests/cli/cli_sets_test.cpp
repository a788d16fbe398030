/*
 * Builds archives from a seeded std::mt19937, so every run sees the same rounds, and checks the
 * overlay, diff and grep commands against expectations the test works out itself. Fold lets the
 * models treat names as the tool's lookups do, and RandomName draws from a small pool so archives
 * often share names in different spellings. Each test first writes its archives with Put, then
 * runs the command through Cli and compares stdout and the exit status. For grep, an external
 * Python script writes the expected output for each case into numbered files, which must exist
 * before the command runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/archive_builder.h"

// overlay, diff and grep over random archives, each against a plain model:
// a map of folded names for overlay and diff, Python's re over the extracted
// files for grep, and patch for diff's unified texts.

namespace {

// Makes the model's key for a name: forward slashes become backslashes and letters are lowercased
// one char at a time, so "Data/INI\Weapon.ini" and "data\ini\WEAPON.INI" both give
// "data\ini\weapon.ini".
std::string Fold(std::string name) {
    for (char& c : name) c = c == '/' ? '\\' : static_cast<char>(std::tolower(c));
    return name;
}

// A name of a small game: few enough that archives share many, in any case
// and with either separator.
std::string RandomName(std::mt19937& rng) {
    // Four folders and five files give twenty folded names, so a dozen entries across a few
    // archives collide often.
    static const char* const kFolders[] = {"Data", "Art", "Data\\INI", "Maps"};
    static const char* const kFiles[] = {"Weapon.ini", "a.txt", "Tank.dds", "b", "Map.map"};
    std::string name = std::string(kFolders[rng() % 4]) + "\\" + kFiles[rng() % 5];
    // Each character is uppercased with chance 1 in 5 and each backslash becomes '/' with chance 1
    // in 3. The same folded name can therefore appear in several spellings, even inside one
    // archive.
    for (char& c : name) {
        if (rng() % 5 == 0) c = static_cast<char>(std::toupper(c));
        if (c == '\\' && rng() % 3 == 0) c = '/';
    }
    return name;
}

std::string TextOf(const Bytes8& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Twelve rounds, each with its own folder of archives, so no round reads another round's files.
TEST_F(CliTest, OverlayPicksEachNamesWinnerAsAPlainModelDoes) {
    std::mt19937 rng(3);
    for (int round = 0; round < 12; ++round) {
        // A few archives named in a random order: the order given is the set's.
        const size_t count = 2 + rng() % 4;
        std::vector<std::string> paths;
        std::vector<std::vector<std::string>> names(count);
        for (size_t k = 0; k < count; ++k) {
            // The letter follows creation index k, not the shuffled order, so the set's order can
            // differ from the names' alphabetical order.
            paths.push_back("r" + std::to_string(round) + "/" + std::string(1, 'a' + k) + ".big");
            std::vector<BuildEntry> entries;
            // Zero to eleven entries, which may repeat a folded name within one archive.
            for (size_t i = 0, n = rng() % 12; i < n; ++i) {
                entries.push_back({RandomName(rng), Prose(1 + rng() % 40)});
                names[k].push_back(entries.back().name);
            }
            Put(paths[k], BuildArchive(entries));
        }
        std::vector<size_t> order(count);
        for (size_t k = 0; k < count; ++k) order[k] = k;
        // This shuffled order becomes the command line's order, and therefore the set's
        // precedence.
        std::shuffle(order.begin(), order.end(), rng);
        const bool firstWins = rng() % 2, conflicts = rng() % 2;

        // The model: each folded name's archives in the set's order, an
        // archive counted once; the winner's spelling; names in folded order.
        std::map<std::string, std::vector<size_t>> holders;
        std::map<std::pair<std::string, size_t>, std::string> spelled;
        // holders maps each folded name to the archives holding it, in set order. spelled records
        // the spelling each archive uses.
        for (const size_t k : order) {
            for (const std::string& name : names[k]) {
                auto& list = holders[Fold(name)];
                // A second entry with the same folded name in one archive is skipped before
                // spelled is set, so the model keeps that archive's first spelling.
                if (std::find(list.begin(), list.end(), k) != list.end()) continue;
                list.push_back(k);
                spelled[{Fold(name), k}] = name;
            }
        }
        std::string expected;
        // Taking the list by value lets the reverse below leave holders intact, and std::map
        // iteration yields the names in folded order.
        for (auto [key, list] : holders) {
            // With --conflicts, only names held by two or more archives are printed.
            if (conflicts && list.size() < 2) continue;
            // Without --first-wins the last archive in set order wins. For order c, a, b the line
            // is "name<TAB>b<TAB>a<TAB>c"; with --first-wins it is "name<TAB>c<TAB>a<TAB>b". The
            // name is always spelled as the winner spells it.
            if (!firstWins) std::reverse(list.begin(), list.end());
            expected += spelled[{key, list[0]}];
            for (const size_t k : list) expected += "\t" + paths[k];
            expected += "\n";
        }
        std::string line = "overlay";
        for (const size_t k : order) line += " " + paths[k];
        if (firstWins) line += " --first-wins";
        if (conflicts) line += " --conflicts";
        const Outcome run = Cli(line);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.out, expected) << line;
    }
}

// A folder argument takes files whose extension is .big in any case and skips the others. Here the
// set order is a.big, B.BIG, c.Big, so names sort without regard to case.
TEST_F(CliTest, OverlayTakesAFoldersArchivesByNameAndExtractsTheWinners) {
    Put("game/B.BIG", BuildArchive({{"data\\x.ini", Bytes("from B")}, {"only.b", Bytes("b")}}));
    Put("game/a.big", BuildArchive({{"Data/X.ini", Bytes("from a")}, {"y", Packed(Prose(90))}}));
    Put("game/c.Big", BuildArchive({{"DATA\\x.INI", Bytes("from c")}}));
    Put("game/readme.txt", Bytes("not an archive"));
    Outcome run = Cli("overlay game --conflicts");
    EXPECT_EQ(run.status, 0);
    // By default the last archive wins, so c.Big comes first and its spelling is printed.
    EXPECT_EQ(run.out, Native("DATA\\x.INI\tgame/c.Big\tgame/B.BIG\tgame/a.big\n"));
    run = Cli("overlay game --first-wins --extract out");
    EXPECT_EQ(run.status, 0) << run.err;
    // With --first-wins a.big wins, so the file is written under a.big's spelling "Data/X.ini".
    EXPECT_EQ(TextOf(ReadBytes(At("out/Data/X.ini"))), "from a");
    // The packed entry is extracted unpacked.
    EXPECT_EQ(ReadBytes(At("out/y")), Prose(90));
    EXPECT_EQ(TextOf(ReadBytes(At("out/only.b"))), "b");
    run = Cli("overlay game/a.big game/B.BIG --json");
    Json json;
    ASSERT_TRUE(ParseJson(run.out, json)) << run.out;
    ASSERT_EQ(json["names"].items.size(), 3u);
    EXPECT_EQ(json["names"].items[0]["name"].text, "data\\x.ini");
    // B.BIG wins, so its spelling names the entry and a.big is listed as overridden.
    EXPECT_EQ(json["names"].items[0]["overrides"].items[0].text, "game/a.big");
    Expect("overlay game/a.big missing.big", 1, "error: Can't open missing.big for reading\n");
}

// Ten random rounds check the status letters D, A, T and M. After them, fixed archives check
// binary entries and errors.
TEST_F(CliTest, DiffReportsWhatAModelDoesAndItsTextsPatchAToB) {
    std::mt19937 rng(5);
    for (int round = 0; round < 10; ++round) {
        std::vector<BuildEntry> a, b;
        // Keyed by folded name, so iteration gives the order diff prints in.
        std::map<std::string, std::string> expected;  // folded -> status line
        std::vector<std::pair<std::string, std::pair<Bytes8, Bytes8>>> changed;
        std::set<std::string> used;
        for (int i = 0; i < 14; ++i) {
            std::string name = RandomName(rng) + std::to_string(i);
            // The index suffix makes names unique; used only guards against a folded clash.
            if (!used.insert(Fold(name)).second) continue;
            // One entry in six is empty, and the others are Prose text built from INI-like lines.
            Bytes8 text = rng() % 6 ? Prose(20 + rng() % 400, "Armor = 5\nSpeed = 3\n") : Bytes8();
            // Only texts of at least 20 bytes are ever packed.
            const bool packA = text.size() >= 20 && rng() % 2,
                       packB = text.size() >= 20 && rng() % 2;
            // A third of B's entries are spelled in folded form. The A, T and M lines use B's
            // spelling, while D uses A's.
            const std::string spelledB = rng() % 3 ? name : Fold(name);
            switch (rng() % 4) {
                case 0:
                    a.push_back({name, packA ? Packed(text) : text});
                    expected[Fold(name)] = "D\t" + name;
                    break;
                case 1:
                    b.push_back({spelledB, packB ? Packed(text) : text});
                    expected[Fold(name)] = "A\t" + spelledB;
                    break;
                case 2:  // the same content, stored the same way or not
                    a.push_back({name, packA ? Packed(text) : text});
                    b.push_back({spelledB, packB ? Packed(text) : text});
                    // The same content stored the same way yields no line at all.
                    if (packA != packB) expected[Fold(name)] = "T\t" + spelledB;
                    break;
                default: {  // another content, perhaps of the same size
                    Bytes8 other = text;
                    if (other.empty() || rng() % 2) {
                        // The change either prepends "New\n", giving a new size, or overwrites one
                        // byte with 'Z', keeping the size.
                        other.insert(other.begin(), {'N', 'e', 'w', '\n'});
                    } else {
                        other[rng() % other.size()] = 'Z';
                    }
                    const bool packOther = other.size() >= 20 && rng() % 2;
                    a.push_back({name, packA ? Packed(text) : text});
                    b.push_back({spelledB, packOther ? Packed(other) : other});
                    expected[Fold(name)] = "M\t" + spelledB;
                    changed.push_back({name, {text, other}});
                }
            }
        }
        // Shuffling A's entries checks that diff matches entries by name, not by position.
        std::shuffle(a.begin(), a.end(), rng);
        Put("a.big", BuildArchive(a));
        Put("b.big", BuildArchive(b));
        std::string all, contentOnly;
        for (const auto& [key, line] : expected) {
            all += line + "\n";
            // Plain diff compares content only, so T lines appear only with --stored. The exit
            // status is 1 when any line is printed and 0 otherwise.
            if (line[0] != 'T') contentOnly += line + "\n";
        }
        // One thread and seven threads must give the same output in the same order.
        for (const char* threads : {"-j1", "-j7"}) {
            Outcome run = Cli(std::string(threads) + " diff a.big b.big");
            EXPECT_EQ(run.status, contentOnly.empty() ? 0 : 1) << run.err;
            EXPECT_EQ(run.out, contentOnly);
            run = Cli(std::string(threads) + " diff a.big b.big --stored");
            EXPECT_EQ(run.out, all);
        }
#ifndef _WIN32
        // Each changed entry's unified diff makes B's text of A's.
        for (const auto& [name, texts] : changed) {
            WriteBytes(At("old"), texts.first);
            const Outcome run = Cli("diff a.big b.big " + name);
            ASSERT_EQ(run.status, 1) << run.err;
            WriteBytes(At("patch"), Bytes(run.out));
            // patch is run inside the test folder, writing "new" from "old" and the diff read on
            // stdin.
            ASSERT_EQ(
                std::system(("cd " + Quote(dir.Path().string()) + " && patch -s -o new old < patch")
                                .c_str()),
                0)
                << run.out;
            EXPECT_EQ(ReadBytes(At("new")), texts.second) << run.out;
        }
#endif
    }
    // "x" and "X" fold to the same name, and the NUL makes diff report the entries as binary
    // instead of printing lines.
    Put("a.big", BuildArchive({{"x", Bytes(std::string("one\0two", 7))}, {"same", Bytes("s\n")}}));
    Put("b.big", BuildArchive({{"X", Bytes(std::string("one\0six", 7))}, {"same", Bytes("s\n")}}));
    Outcome run = Cli("diff a.big b.big x same");
    EXPECT_EQ(run.out, "Binary entries x differ\n");
    EXPECT_EQ(run.status, 1);
    run = Cli("diff a.big b.big same");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    // Errors exit with status 2, unlike a found difference, which exits with 1.
    Expect("diff a.big b.big nothing", 2, "error: No entry nothing in either archive\n");
    Expect("diff a.big none.big", 2, "error: Can't open none.big for reading\n");
}

// Lines of a game's INI files, with what a search trips on: case, tabs,
// CRs, empty lines, words inside words, a NUL.
Bytes8 RandomText(std::mt19937& rng) {
    // Each text has zero to 29 of these lines. In one text in four the last newline is dropped,
    // and in one in ten a single byte becomes NUL.
    static const char* const kLines[] = {"MaxHealth = 100",
                                         "maxhealth=20",
                                         "\tArmor = 5 ; MaxHealthBonus",
                                         "Speed=3\r",
                                         "",
                                         "Weapon Tank",
                                         "; comment MAXHEALTH",
                                         "End",
                                         "Damage = 12.5",
                                         "armor_Type = 2",
                                         "x"};
    std::string text;
    for (size_t i = 0, n = rng() % 30; i < n; ++i) text += std::string(kLines[rng() % 11]) + "\n";
    if (!text.empty() && rng() % 4 == 0) text.pop_back();
    if (!text.empty() && rng() % 10 == 0) text[rng() % text.size()] = '\0';
    return Bytes8(text.begin(), text.end());
}

// A pattern both PCRE2 and Python's re read the same way (no spaces: the
// fixture splits its command line at them).
std::string RandomPattern(std::mt19937& rng) {
    // One to three pieces are joined per pattern.
    static const char* const kPieces[] = {"MaxHealth", "armor", "\\d+", "=",      "[0-9]", "\\s*",
                                          "\\w+",      "^",     "$",    ".",      "(a|e)", "x*",
                                          "\\b",       "Tank",  "[^=]", "\\.5",   "H",     "e?",
                                          "[A-Z]",     ";",     "_",    "(?:ea)", "\\t",   "{1,2}"};
    std::string pattern;
    for (size_t i = 0, n = 1 + rng() % 3; i < n; ++i) {
        std::string piece = kPieces[rng() % 24];
        // A quantifier needs a character, a class or a group before it.
        const bool repeatable = !pattern.empty() &&
                                (std::isalnum(static_cast<unsigned char>(pattern.back())) ||
                                 pattern.back() == ']' || pattern.back() == ')') &&
                                !pattern.ends_with("\\b");
        // Where "{1,2}" would have nothing to repeat, it becomes the literal "a" instead.
        if (piece == "{1,2}" && !repeatable) piece = "a";
        pattern += piece;
    }
    return pattern;
}

// Eight rounds of 25 random flag and pattern cases each, with the expected output taken from the
// oracle script.
TEST_F(CliTest, GrepPrintsWhatPythonsReFindsInTheExtractedFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "Python is the host's";
#endif
    std::mt19937 rng(9);
    static const char* const kFlags[] = {"-i", "-F", "-w", "-l", "-c", "-n"};
    for (int round = 0; round < 8; ++round) {
        // One archive or two, half their entries packed; the manifest lists
        // every entry's file in the order grep searches them.
        std::string manifest, archives;
        // One or two archives. Entry names are unique within an archive because of the index.
        const int count = 1 + static_cast<int>(rng() % 2);
        for (int k = 0; k < count; ++k) {
            const std::string archive = "g" + std::to_string(k) + ".big";
            std::vector<BuildEntry> entries;
            for (size_t i = 0, n = 3 + rng() % 10; i < n; ++i) {
                Bytes8 text = RandomText(rng);
                const std::string name = "Data\\e" + std::to_string(i) + ".ini";
                // The plain text of each entry is written to a file, which the oracle reads in
                // place of extracting it.
                const std::string file =
                    io.File("oracle-" + std::to_string(k) + "-" + std::to_string(i));
                WriteBytes(file, text);
                manifest += archive + "\t" + name + "\t" + file + "\n";
                // A text starting with NUL is always stored unpacked.
                const bool pack = text.size() >= 20 && rng() % 2 && text[0] != '\0';
                entries.push_back({name, pack ? Packed(text) : text});
            }
            Put(archive, BuildArchive(entries));
            archives += " " + archive;
        }
        WriteBytes(io.File("manifest"), Bytes(manifest));
        std::vector<std::pair<std::string, std::string>> cases;  // flags, pattern
        std::string listed;
        for (int p = 0; p < 25; ++p) {
            std::string flags;
            for (const char* flag : kFlags) {
                // Each flag is included with chance 1 in 4, independently.
                if (rng() % 4 == 0) flags += std::string(" ") + flag;
            }
            cases.push_back({flags, RandomPattern(rng)});
            listed += flags + "\t" + cases.back().second + "\n";
        }
        WriteBytes(io.File("cases"), Bytes(listed));
        // The script reads the manifest and the cases file and writes "<n>.out" and "<n>.status"
        // for each case n into io's folder.
        const std::string oracle = std::string("python3 ") + Quote(ARKVUE_GREP_ORACLE) + " " +
                                   Quote(io.File("manifest")) + " " + Quote(io.File("cases")) +
                                   " " + Quote(io.Path().string());
        ASSERT_EQ(std::system(oracle.c_str()), 0);
        for (size_t n = 0; n < cases.size(); ++n) {
            const auto& [flags, pattern] = cases[n];
            const std::string expected = TextOf(ReadBytes(io.File(std::to_string(n) + ".out")));
            const int status = std::stoi(TextOf(ReadBytes(io.File(std::to_string(n) + ".status"))));
            for (const char* threads : {"-j1", "-j7"}) {
                // "--" separates the pattern from the options, so the pattern is never read as a
                // flag.
                const std::string line =
                    std::string(threads) + " grep" + flags + " -- " + pattern + archives;
                const Outcome run = Cli(line);
                ASSERT_EQ(run.out, expected) << line;
                ASSERT_EQ(run.status, status) << line << run.err;
            }
        }
    }
    // A pattern that does not compile is an error, with status 2.
    Expect("grep ( g0.big", 2, "error: Bad pattern: missing closing parenthesis\n");
}

TEST_F(CliTest, DiffAndGrepSayTheSameInJson) {
    Put("a.big", BuildArchive({{"x.ini", Bytes("Armor = 5\n")}, {"gone", Bytes("g")}}));
    Put("b.big", BuildArchive({{"X.INI", Packed(Prose(80, "Armor = 6\n"))}, {"new", Bytes("n")}}));
    Outcome run = Cli("diff a.big b.big --json");
    EXPECT_EQ(run.status, 1);
    Json diff;
    ASSERT_TRUE(ParseJson(run.out, diff)) << run.out;
    // The entries come in folded order: "gone" (removed), "new" (added), then x.ini (changed,
    // spelled as in B).
    ASSERT_EQ(diff["entries"].items.size(), 3u);
    EXPECT_EQ(diff["entries"].items[0]["status"].text, "removed");
    EXPECT_EQ(diff["entries"].items[1]["name"].text, "new");
    EXPECT_EQ(diff["entries"].items[2]["status"].text, "changed");
    EXPECT_EQ(diff["entries"].items[2]["name"].text, "X.INI");

    // One object a line: each matching line, or each entry's count.
    run = Cli("grep --json -n Armor a.big b.big");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines;
    // Splits stdout at each newline, and any text after the last newline is dropped.
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 9u);  // one in a.big, eight in b.big's 80 bytes
    Json first, last;
    ASSERT_TRUE(ParseJson(lines.front(), first));
    ASSERT_TRUE(ParseJson(lines.back(), last));
    EXPECT_EQ(first["archive"].text, "a.big");
    EXPECT_EQ(first["entry"].text, "x.ini");
    // Line numbers count from 1, and the text is given without its newline.
    EXPECT_EQ(first["line"].number, 1);
    EXPECT_EQ(first["text"].text, "Armor = 5");
    EXPECT_EQ(last["archive"].text, "b.big");
    EXPECT_EQ(last["line"].number, 8);
    run = Cli("grep --json -c Armor b.big");
    Json count;
    ASSERT_TRUE(ParseJson(run.out.substr(0, run.out.find('\n')), count)) << run.out;
    // With -c, each entry's object carries a count instead of a line.
    EXPECT_EQ(count["count"].number, 8);
}

}  // namespace
