/*
 * Runs the commands shared by both front ends directly on a Document and its DocumentBatches. It
 * covers repacking a packed archive on close, PackFile and UnpackFile, the order of a folder add,
 * extraction refusing names that leave the target folder, import's replace questions answered by a
 * script, checking an entry out and back in, and folder renames. Each test builds its archive with
 * BuildArchive in a TempDir. A Session captures the document's log lines for comparison, and
 * FilesIn checks that no stray files remain.
 */
#include "document/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "document/entry_checkout.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// The commands both front ends run, without either: packed archives, pack
// and unpack, folder adds, extraction's refusals and import's questions.

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Outcome = ItemReport::Outcome;

// Returns the bytes compressed with the given setting; the copy is taken by value, so the caller's
// bytes stay plain.
std::vector<uint8_t> Stream(std::vector<uint8_t> bytes, Compression how) {
    EXPECT_TRUE(Compress10FB(bytes, how));
    return bytes;
}

// Lines on which the two encoders differ.
std::vector<uint8_t> IniText() {
    // 150 lines cycling through 23 sections with costs i*37 mod 101; the first test asserts that
    // the two encoders give different output for this text.
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "[Unit" + std::to_string(i % 23) + "]\nCost=" + std::to_string(i * 37 % 101) + "\n";
    return Bytes(text);
}

// Every file below the folder, as sorted generic relative paths.
Names FilesIn(const TempDir& dir) {
    Names files;
    for (const auto& item : fs::recursive_directory_iterator(dir.Path()))
        if (item.is_regular_file())
            files.push_back(fs::relative(item.path(), dir.Path()).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// The recorder is declared before the document, so it is destroyed after it and outlives the
// document's pointer to it.
struct Session {
    Session() { doc.Log().AttachChild(&recorder); }
    Names Lines() const {
        Names lines;
        for (const auto& line : recorder.lines) lines.push_back(line.second);
        return lines;
    }
    LogRecorder recorder;
    Document doc;
};

TEST(DocumentCommands, APackedArchiveIsPackedBackOnlyAfterAnEditWithTheDocumentsEncoder) {
    const std::vector<uint8_t> ini = IniText();
    ASSERT_NE(Stream(ini, Compression::kSmallest), Stream(ini, Compression::kStandard));
    const std::vector<uint8_t> plain = BuildArchive({{"a.ini", ini}, {"b.ini", ini}});
    struct Case {
        const char* what;
        OpenMode mode;
        std::function<bool(Document&)> act;
        bool changes;
    };
    auto deleteA = [](Document& d) {
        return DocumentBatches(d).Run(BatchKind::Delete, {"a.ini"}).AllSucceeded();
    };
    // changes says whether the close must pack the archive again; read-only, untouched and rebuilt
    // documents must leave the packed file as it was.
    const Case kCases[] = {
        {"read", OpenMode::Read, [](Document&) { return true; }, false},
        {"nothing", OpenMode::Edit, [](Document&) { return true; }, false},
        // A rebuild of the copy holds the same entries: nothing to pack.
        {"rebuild", OpenMode::Edit, [](Document& d) { return Rebuild(d).Ok(); }, false},
        {"delete", OpenMode::Edit, deleteA, true},
        {"rename", OpenMode::Edit,
         [](Document& d) { return RenameNamed(d, "a.ini", "c.ini").Ok(); }, true},
        {"compress", OpenMode::Edit,
         [](Document& d) {
             return DocumentBatches(d).Run(BatchKind::Compress, {"b.ini"}).AllSucceeded();
         },
         true},
    };
    for (const Case& c : kCases) {
        for (const Encoder how : {Encoder::Standard, Encoder::Smallest}) {
            SCOPED_TRACE(std::string(c.what) + (how == Encoder::Smallest ? " smallest" : ""));
            const Compression codec =
                how == Encoder::Smallest ? Compression::kSmallest : Compression::kStandard;
            TempDir dir;
            const std::string file = dir.File("p.big");
            // The file is always packed with the standard encoder, so cases that change nothing
            // can compare against these exact bytes.
            const std::vector<uint8_t> packed = Stream(plain, Compression::kStandard);
            WriteBytes(file, packed);
            Session s;
            s.doc.SetEncoder(how);
            ASSERT_TRUE(s.doc.Open(file, c.mode));
            EXPECT_EQ(s.doc.PackedPath(), file);
            const std::string copy = s.doc.Path();
            // A packed archive is worked on through a separate copy; PackedPath keeps the original
            // file.
            EXPECT_NE(copy, file);
            ASSERT_TRUE(c.act(s.doc));
            // What the packed file must hold after the close.
            std::map<std::string, std::vector<uint8_t>> stored;
            for (const EntryInfo& e : s.doc.Entries()) {
                ASSERT_TRUE(s.doc.ReadEntryBytes(s.doc.Find(e.name), stored[e.name]));
            }
            if (std::string(c.what) == "compress") {
                EXPECT_EQ(stored["b.ini"], Stream(ini, codec));
            }
            // Clearing the log leaves only the close's own lines to check.
            s.recorder.lines.clear();
            s.doc.Close();
            if (c.changes) {
                std::vector<uint8_t> unpacked = ReadBytes(file);
                ASSERT_TRUE(Decompress10FB(unpacked));
                // Decompressing and packing again with the document's encoder must reproduce the
                // file, so the close packed with that encoder, not the one that made the original.
                EXPECT_EQ(ReadBytes(file), Stream(unpacked, codec));
                EXPECT_EQ(s.Lines(),
                          (Names{"Compressing...", "Compressed file " + copy + " to " + file}));
                ASSERT_TRUE(s.doc.Open(file, OpenMode::Read));
                std::map<std::string, std::vector<uint8_t>> after;
                for (const EntryInfo& e : s.doc.Entries()) {
                    ASSERT_TRUE(s.doc.ReadEntryBytes(s.doc.Find(e.name), after[e.name]));
                }
                EXPECT_EQ(after, stored);
                s.doc.Close();
            } else {
                EXPECT_EQ(ReadBytes(file), packed);
                EXPECT_EQ(s.Lines(), Names{});
            }
            // Only the archive remains, so the close removed the working copy.
            EXPECT_EQ(FilesIn(dir), Names{"p.big"});
        }
    }
}

TEST(DocumentCommands, PackAndUnpackFilesRoundTripInPlaceAndToAnotherFile) {
    TempDir dir;
    const std::vector<uint8_t> plain =
        BuildArchive({{"a.txt", IniText()}, {"b\\c.bin", Bytes("binary\x01\x02")}});
    const std::string a = dir.File("a.big"), other = dir.File("other.big");
    WriteBytes(a, plain);
    Session s;
    auto expect = [&](const Result& result, bool wanted, const Names& lines) {
        EXPECT_EQ(result.Ok(), wanted);
        EXPECT_EQ(s.Lines(), lines);
        s.recorder.lines.clear();
    };
    // Packing in place replaces the plain file with its standard-packed form.
    expect(PackFile(s.doc, a, a), true, {"Packed " + a + " to " + a});
    const std::vector<uint8_t> packed = ReadBytes(a);
    EXPECT_EQ(packed, Stream(plain, Compression::kStandard));
    // Packing an already packed file fails; opening it first logs its unpack to ~a.big, then the
    // refusal.
    expect(
        PackFile(s.doc, a, other), false,
        {a + " is packed and will be unpacked to " + dir.File("~a.big"), a + " is packed already"});
    expect(UnpackFile(s.doc, a, other), true, {"Unpacked " + a + " to " + other});
    EXPECT_EQ(ReadBytes(other), plain);
    // Unpacking to another file leaves the packed source unchanged.
    EXPECT_EQ(ReadBytes(a), packed);
    expect(UnpackFile(s.doc, other, other), false, {other + " is not packed"});
    expect(UnpackFile(s.doc, a, a), true, {"Unpacked " + a + " to " + a});
    EXPECT_EQ(ReadBytes(a), plain);
    // No ~a.big or other working file is left behind.
    EXPECT_EQ(FilesIn(dir), (Names{"a.big", "other.big"}));
    EXPECT_FALSE(s.doc.IsOpen());
}

// A folder's files go in in the order of their paths compared part by part:
// names whose characters sort around the separator ('-', '.', ' ', '0')
// against a plain sort of the paths' parts.
TEST(DocumentCommands, AFolderAddTakesFilesInTheOrderOfTheirPathsPartByPart) {
    const char kAlphabet[] = {'a', 'b', '-', '.', ' ', '0', 'C'};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        std::vector<Names> model;  // each file's parts
        for (int n = 0; n < 12; ++n) {
            Names parts;
            const int depth = 1 + static_cast<int>(rng() % 3);
            for (int d = 0; d < depth; ++d) {
                std::string part;
                for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k)
                    part += kAlphabet[rng() % sizeof kAlphabet];
                // Parts that end in a dot or a space are not names on Windows.
                part += 'x';
                parts.push_back(part);
            }
            // A file never stands where another file's folder does.
            const bool clash = std::any_of(model.begin(), model.end(), [&](const Names& other) {
                const size_t shared = std::min(other.size(), parts.size());
                return std::equal(parts.begin(), parts.begin() + static_cast<long>(shared),
                                  other.begin()) ||
                       (parts.size() != other.size() &&
                        std::equal(other.begin(), other.begin() + static_cast<long>(shared),
                                   parts.begin()));
            });
            if (clash) continue;
            fs::path file = dir.Path() / "tree";
            for (const std::string& part : parts) file /= part;
            fs::create_directories(file.parent_path());
            WriteBytes(PathToUtf8(file), Bytes(file.generic_string()));
            model.push_back(parts);
        }
        // Sorting vectors of parts compares them part by part, which is the order the folder add
        // must produce.
        std::sort(model.begin(), model.end());
        Names expected;
        for (const Names& parts : model) {
            std::string name = "mod";
            for (const std::string& part : parts) name += "\\" + part;
            expected.push_back(name);
        }
        Document doc;
        DocumentBatches batches(doc);
        std::vector<ImportItem> items;
        ASSERT_TRUE(batches.CollectFolder(dir.File("tree"), "mod\\", items));
        Names names;
        for (const ImportItem& item : items) names.push_back(item.entryName);
        EXPECT_EQ(names, expected);
    }
}

TEST(DocumentCommands, ExtractRefusesEachNameThatLeavesTheFolderAndWritesTheRest) {
    TempDir dir;
    const std::string archive = dir.File("a.big");
    // Four names leave the target: a leading "..", a root-relative name, a drive letter, and
    // "ok\..\..\" climbing two levels above ok.
    WriteBytes(archive, BuildArchive({{"..\\evil.txt", Bytes("1")},
                                      {"\\abs.txt", Bytes("2")},
                                      {"C:\\abs.txt", Bytes("3")},
                                      {"ok\\..\\..\\up.txt", Bytes("4")},
                                      {"ok\\fine.txt", Bytes("5")},
                                      {"ok\\empty", {}}}));
    Session s;
    ASSERT_TRUE(s.doc.Open(archive, OpenMode::Read));
    DocumentBatches batches(s.doc);
    const std::string out = dir.File("box/out");
    const BatchReport report = batches.Extract(batches.AllEntries(), out);
    EXPECT_EQ(report.attempted, 6);
    EXPECT_EQ(report.succeeded, 2);
    ASSERT_EQ(report.items.size(), 6u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(report.items[i].outcome, Outcome::Failed) << report.items[i].name;
        EXPECT_EQ(report.items[i].line, "Can't write " + report.items[i].name +
                                            " - the name leads outside the folder " + out);
    }
    EXPECT_EQ(report.items[4].outcome, Outcome::Done);
    EXPECT_EQ(report.items[5].outcome, Outcome::Done);
    // An empty entry still counts as done, with its own line.
    EXPECT_EQ(report.items[5].line, "ok\\empty is an empty file");
    s.doc.Close();
    // Nothing escaped the target anywhere in the temp folder, and the nested box/out folder was
    // created.
    EXPECT_EQ(FilesIn(dir), (Names{"a.big", "box/out/ok/empty", "box/out/ok/fine.txt"}));
    EXPECT_EQ(ReadBytes(dir.File("box/out/ok/fine.txt")), Bytes("5"));
}

// Scripted answers to the replace question.
class Answers : public NoFileDialogs {
public:
    explicit Answers(std::vector<Answer> given) : script(std::move(given)) {}
    Answer YesNo(const std::string& question) override { return Next(question); }
    Answer YesNoCancel(const std::string& question) override { return Next(question); }
    Answer YesNoToAll(const std::string& question) override { return Next(question); }
    Names asked;

private:
    // Pops answers in order and records each question; once the script runs out every question
    // gets Cancel.
    Answer Next(const std::string& question) {
        asked.push_back(question);
        const Answer a = script.empty() ? Answer::Cancel : script.front();
        if (!script.empty()) script.erase(script.begin());
        return a;
    }
    std::vector<Answer> script;
};

// Each answer to "replace?" against a plain model of what the batch keeps:
// Yes and No decide one file, Yes to All and No to All every later one
// without asking again.
TEST(DocumentCommands, ImportAsksBeforeEachReplacementUntilAnAnswerForAll) {
    using Answer = Prompts::Answer;
    const Answer kAnswers[] = {Answer::Yes, Answer::No, Answer::YesToAll, Answer::NoToAll};
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        const std::string archive = dir.File("a.big");
        const Names existing = {"one", "two", "three", "four"};
        std::vector<BuildEntry> entries;
        for (const std::string& name : existing) entries.push_back({name, Bytes("old " + name)});
        WriteBytes(archive, BuildArchive(entries));
        std::vector<Answer> script;
        for (int i = 0; i < 4; ++i) script.push_back(kAnswers[rng() % 4]);

        // Files for every entry (in another case) and one new.
        std::vector<ImportItem> items;
        // TWO and FOUR match existing entries only when case is ignored; "new" matches none, so it
        // is never asked about.
        for (const std::string name : {"TWO", "one", "new", "FOUR", "three"}) {
            const std::string path = dir.File("in/" + name);
            fs::create_directories(fs::path(path).parent_path());
            WriteBytes(path, Bytes("new " + std::string(name)));
            items.push_back({path, name});
        }
        // The model asks while forAll is 0; Yes and No decide one file, and YesToAll or NoToAll
        // set forAll for every later file. E.g. No then YesToAll: TWO kept, one replaced, FOUR and
        // three replaced without a question.
        size_t next = 0;
        int forAll = 0;  // 1 yes, -1 no
        Names expectedAsked;
        std::map<std::string, std::string> want;
        for (const std::string& name : existing) want[name] = "old " + name;
        want["new"] = "new new";
        for (const ImportItem& item : items) {
            if (item.entryName == "new") continue;
            std::string lower = item.entryName;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            bool yes = forAll > 0;
            if (forAll == 0) {
                expectedAsked.push_back(item.entryName + " is already in " + archive +
                                        ", do you want to replace the file?");
                const Answer a = script[next++];
                yes = a == Answer::Yes || a == Answer::YesToAll;
                if (a == Answer::YesToAll) forAll = 1;
                if (a == Answer::NoToAll) forAll = -1;
            }
            // The model keys by the existing lower-case name, while the new text keeps the
            // import's spelling, e.g. "new TWO".
            if (yes) want[lower] = "new " + item.entryName;
        }

        Session s;
        ASSERT_TRUE(s.doc.Open(archive, OpenMode::Edit));
        Answers answers(script);
        const BatchReport report = DocumentBatches(s.doc).Import(items, Packing::Plain, answers);
        EXPECT_EQ(answers.asked, expectedAsked);
        int replaced = 0;
        for (const auto& [name, text] : want) {
            std::vector<uint8_t> data;
            ASSERT_TRUE(s.doc.ReadEntryBytes(s.doc.Find(name), data)) << name;
            EXPECT_EQ(data, Bytes(text)) << name;
            // Counts existing entries whose text now starts with "new ".
            replaced += text.rfind("new ", 0) == 0 && name != "new";
        }
        EXPECT_EQ(report.attempted, 5);
        // The new entry always succeeds; each existing entry not replaced is skipped, and 4 + 1
        // entries remain.
        EXPECT_EQ(report.succeeded, replaced + 1);
        EXPECT_EQ(report.skipped, 4 - replaced);
        EXPECT_EQ(s.doc.EntryCount(), 5);
    }
}

}  // namespace

namespace {

// An entry taken out and put back reaches that entry alone (not its case
// twin), stored as it was, and leaves nothing behind.
TEST(DocumentCommands, ACheckedOutEntryGoesBackToItselfStoredAsItWas) {
    TempDir dir;
    const std::string archive = dir.File("a.big");
    const std::vector<uint8_t> ini = IniText();
    // A plain entry and its case twin packed with the same text, so the entry put back must reach
    // that index alone.
    WriteBytes(archive, BuildArchive({{"a.ini", ini},
                                      {"A.INI", Stream(ini, Compression::kStandard)},
                                      {"b.txt", Bytes("bee")}}));
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        Session s;
        ASSERT_TRUE(s.doc.Open(archive, OpenMode::Edit));
        const std::vector<EntryInfo> before = s.doc.Entries();
        std::string file;
        {
            EntryCheckout checkout;
            ASSERT_TRUE(checkout.Take(s.doc, index));
            file = checkout.File();
            EXPECT_EQ(fs::path(PathFromUtf8(file)).filename().string(), before[index].name);
            // Both the plain entry and the packed twin come out as the plain text.
            EXPECT_EQ(ReadBytes(file), ini);
            EXPECT_FALSE(checkout.Changed());
            std::vector<uint8_t> changed = ini;
            changed.push_back('!');
            WriteBytes(file, changed);
            EXPECT_TRUE(checkout.Changed());
            ASSERT_TRUE(checkout.PutBack(s.doc));
            EXPECT_FALSE(checkout.Changed());
            EXPECT_EQ(s.Lines().back(), "Updated " + before[index].name);
            for (int i = 0; i < 3; ++i) {
                std::vector<uint8_t> data;
                ASSERT_TRUE(s.doc.ReadEntryContents(i, data));
                EXPECT_EQ(data, i == index ? changed : i == 2 ? Bytes("bee") : ini) << i;
                // Each entry stays packed or plain as before the put-back, judged by whether
                // unpackedSize is nonzero.
                EXPECT_EQ(s.doc.Entry(i).unpackedSize > 0, before[i].unpackedSize > 0) << i;
            }
        }
        // Leaving the checkout's scope removed the file and its folder.
        EXPECT_FALSE(fs::exists(PathFromUtf8(file)));
        EXPECT_FALSE(fs::exists(PathFromUtf8(file).parent_path()));
        s.doc.Close();
        // The put-back changed the archive, so it is rebuilt for the next index.
        WriteBytes(archive, BuildArchive({{"a.ini", ini},
                                          {"A.INI", Stream(ini, Compression::kStandard)},
                                          {"b.txt", Bytes("bee")}}));
    }
}

// A folder rename against a plain model: every name below the folder (either
// separator, any case) gets the new start, and a clash with a name that stays
// leaves every entry as it was, with Rename's line for the clash.
TEST(DocumentCommands, AFolderRenameMovesEveryEntryBelowItOrNone) {
    TempDir dir;
    const std::string archive = dir.File("f.big");
    const char* const kParts[] = {"a", "A", "b", "c"};
    int renamed = 0, clashes = 0;
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::vector<BuildEntry> entries;
        Names names;
        for (int i = 0; i < 12; ++i) {
            std::string name;
            for (int depth = pick(3); depth > 0; --depth)
                name += std::string(kParts[pick(4)]) + (pick(4) == 0 ? "/" : "\\");
            name += "f" + std::to_string(pick(3));
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            names.push_back(name);
            entries.push_back({name, Bytes(name)});
        }
        WriteBytes(archive, BuildArchive(entries));
        const std::string from = std::string(kParts[pick(4)]) + "\\";
        const std::string to = pick(2) == 0 ? "b\\" : "d\\e\\";
        Names expected = names;
        bool clash = false, any = false;
        // Names compare without regard to case; folders also either separator.
        auto folded = [](std::string n) {
            for (char& c : n) c = static_cast<char>(std::tolower(c));
            return n;
        };
        auto folder = [&](std::string n) {
            std::replace(n.begin(), n.end(), '/', '\\');
            return folded(n);
        };
        for (std::string& name : expected) {
            // E.g. from "a\" and to "d\e\": "A/f1" folds to "a\f1" and becomes "d\e\f1".
            if (folder(name).rfind(folder(from), 0) != 0) continue;
            any = true;
            name = to + name.substr(from.size());
        }
        // A clash is a moved name equal, ignoring case, to a name that stays or to another moved
        // name.
        for (size_t i = 0; i < names.size(); ++i) {
            const bool moves = expected[i] != names[i];
            for (size_t j = 0; j < names.size() && moves; ++j) {
                const bool stays = expected[j] == names[j];
                if (stays && folded(names[j]) == folded(expected[i])) clash = true;
                if (!stays && j != i && folded(expected[j]) == folded(expected[i])) clash = true;
            }
        }
        Session s;
        ASSERT_TRUE(s.doc.Open(archive));
        // The rename succeeds only when some entry moves and none clashes.
        EXPECT_EQ(RenameFolder(s.doc, from, to).Ok(), any && !clash) << seed;
        renamed += any && !clash;
        clashes += clash;
        if (clash) {
            ASSERT_FALSE(s.Lines().empty());
            EXPECT_NE(s.Lines().back().find("file is already in bigfile"), std::string::npos);
        }
        if (!any) {
            EXPECT_EQ(s.Lines().back(), "Can't rename " + from + ": it is no longer in " + archive);
        }
        s.doc.Close();
        ASSERT_TRUE(s.doc.Open(archive));
        for (size_t i = 0; i < names.size(); ++i) {
            std::vector<uint8_t> data;
            // After reopening, either every entry carries its new name or none does, and each
            // entry's data is unchanged at the same index.
            EXPECT_EQ(s.doc.Entry(static_cast<int>(i)).name, any && !clash ? expected[i] : names[i])
                << seed;
            ASSERT_TRUE(s.doc.ReadEntryContents(static_cast<int>(i), data));
            EXPECT_EQ(data, Bytes(names[i]));
        }
    }
    // Over 40 seeds, more than 5 seeds each must rename and clash, so both branches are exercised.
    EXPECT_GT(renamed, 5);
    EXPECT_GT(clashes, 5);
}

}  // namespace
