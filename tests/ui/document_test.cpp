/*
 * Drives the document's commands through a real window and checks what each one leaves behind: the
 * questions it asks, the output lines, the final counts, the list's rows and selection, and the
 * bytes on disk or in the archive. Each test builds archives with the fixture's helpers. It opens
 * them through the Open command, which also clears the pane, the recorded questions and the
 * refresh count. It then queues the prompt answers, runs a command id and waits for its work. The
 * helpers here make compressible data and read entry bytes through either the engine or the
 * document.
 */
#include <filesystem>

#include "archive/big_file.h"
#include "codec/codec10fb.h"
#include "tests/ui/ui_fixture.h"

// The document's commands driven through the window: the questions they
// ask, the lines they write, their final counts and the list they leave.

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The New command's save dialog is given this filter, and the test only compares it as text.
const char kArchiveFilter[] = "Supported Types|*.big;*.abg;*.viv|All files|*.*||";

// Takes the bytes by value and compresses that copy in place. A failed compression is recorded as
// a test failure, but the bytes are still returned.
std::vector<uint8_t> Packed(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

// Repeats a 26-character phrase, so the data compresses well; n = 30 gives the whole phrase
// followed by "the ".
std::vector<uint8_t> Prose(size_t n) {
    const std::string words = "the quick brown fox jumps ";
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(words[i % words.size()]);
    return bytes;
}

// Reads through the engine, looking the entry up by name; on failure the name is added to the
// test's failure message.
std::vector<uint8_t> EntryBytes(CBigFile& big, const std::string& name) {
    std::vector<uint8_t> data;
    EXPECT_TRUE(big.ReadEntryBytes(big.GetEntry(name), data)) << name;
    return data;
}

// Does the same through the document, so its Find lookup is the one exercised.
std::vector<uint8_t> EntryBytes(Document& doc, const std::string& name) {
    std::vector<uint8_t> data;
    EXPECT_TRUE(doc.ReadEntryBytes(doc.Find(name), data)) << name;
    return data;
}

}  // namespace

TEST_F(WindowTest, ExportOfThreeWithOneFailureCountsTwoOfThree) {
    // The second entry fails: a folder stands where its file would go, or
    // its name leads out of the chosen folder.
    for (const std::string second : {"b.txt", "..\\b.txt"}) {
        SCOPED_TRACE(second);
        // The folder and archive names carry the length of the second name, so each pass has its
        // own: "out5" and "e5.big" for "b.txt", "out8" and "e8.big" for the eight characters of
        // "..\b.txt".
        const std::string out = dir.File("out" + std::to_string(second.size()));
        // A folder named b.txt inside the output folder makes writing b.txt there fail in the
        // first pass.
        fs::create_directories(fs::path(out) / "b.txt");
        Open(WriteArchive("e" + std::to_string(second.size()) + ".big",
                          {{"a.txt", Bytes("A")}, {second, Bytes("B")}, {"c.txt", Bytes("C")}}));
        Select({"a.txt", second, "c.txt"});
        // Queues the folder answer; without it ChooseFolder would return false, as a cancelled
        // dialog does.
        prompts.folders.push_back(out);
        Run(ID_EDIT_EXPORT);

        EXPECT_EQ(prompts.asked, (Names{"ChooseFolder Select output folder"}));
        Names expected = {"Exporting a.txt to " + out + Native("/a.txt")};
        if (second == "b.txt") {
            expected.push_back("Exporting b.txt to " + out + Native("/b.txt"));
            expected.push_back("error: Can't open " + out + Native("/b.txt") + " for writing");
        } else {
            expected.push_back("error: Can't write " + second +
                               " - the name leads outside the folder " + out);
        }
        expected.push_back("Exporting c.txt to " + out + Native("/c.txt"));
        expected.push_back("Finished - successfully exported 2 of 3 files");
        EXPECT_EQ(Lines(), expected);
        // A box says so, with the error line, and the status bar too.
        const std::string error = expected[second == "b.txt" ? 2 : 1].substr(7);
        EXPECT_EQ(prompts.told, (Names{"Arkvue: 1 of 3 items failed:\n\n" + error +
                                       "\n\nEvery line is in the output pane."}));
        EXPECT_EQ(Frame().StatusText().toStdString(), "1 of 3 items failed");
        // Empties the told messages so the next pass checks only its own.
        prompts.told.clear();
        EXPECT_EQ(ReadBytes(out + Native("/a.txt")), Bytes("A"));
        EXPECT_EQ(ReadBytes(out + Native("/c.txt")), Bytes("C"));
        // From out, "..\b.txt" would land in the temporary folder itself, so no b.txt may appear
        // there.
        EXPECT_FALSE(fs::exists(dir.Path() / "b.txt"));
        // The export refreshes the list once, even though one item failed.
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(SelectedRows(), (Names{"a.txt", second, "c.txt"}));
    }
}

TEST_F(WindowTest, ExportNeedsASelectionAndAFolder) {
    Open(WriteArchive("e.big", {{"a.txt", Bytes("A")}}));
    // Open left the folder queue empty, so the second run's ChooseFolder returns false and nothing
    // is exported or refreshed.
    Run(ID_EDIT_EXPORT);  // nothing selected: not even the folder is asked
    EXPECT_TRUE(prompts.asked.empty());
    Select({"a.txt"});
    Run(ID_EDIT_EXPORT);  // the folder chooser cancelled
    EXPECT_EQ(prompts.asked, (Names{"ChooseFolder Select output folder"}));
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(refreshes, 0);
}

TEST_F(WindowTest, ImportAsksBeforeReplacingAnEntryOfTheSameName) {
    for (const Prompts::Answer answer : {Prompts::Answer::No, Prompts::Answer::Yes}) {
        const bool yes = answer == Prompts::Answer::Yes;
        const std::string archive = WriteArchive(yes ? "yes.big" : "no.big",
                                                 {{"alpha.txt", Bytes("old")}, {"beta.txt", {}}});
        Open(archive);
        // "ALPHA.TXT" differs from the stored "alpha.txt" only in case, yet it still triggers the
        // replace question, which quotes the imported name.
        const Names files = {WriteFile("new1.txt", "one"), WriteFile("ALPHA.TXT", "replaced"),
                             WriteFile("new2.txt", "two")};
        prompts.fileLists.push_back(files);
        prompts.answers.push_back(answer);
        Run(ID_EDIT_IMPORT);

        // The import's file dialog is given only the all-files filter.
        EXPECT_EQ(prompts.asked,
                  (Names{"OpenFiles All files|*.*||", "YesNo ALPHA.TXT is already in " + archive +
                                                          ", do you want to replace the file?"}));
        EXPECT_EQ(Lines(),
                  (Names{"Importing " + files[0] + " to new1.txt",
                         yes ? "Importing " + files[1] + " to ALPHA.TXT" : "Skipping " + files[1],
                         "Importing " + files[2] + " to new2.txt",
                         std::string("Finished - successfully imported ") + (yes ? "3" : "2") +
                             " of 3 files"}));
        // Whether the answer is yes or no, the entry keeps its stored lower-case name and the
        // count stays 4.
        EXPECT_EQ(Rows(), (Names{"alpha.txt", "beta.txt", "new1.txt", "new2.txt"}));
        EXPECT_EQ(EntryBytes(Doc().Archive(), "alpha.txt"), Bytes(yes ? "replaced" : "old"));
        EXPECT_EQ(Frame().EntryCountText(), "Entries: 4");
    }
}

TEST_F(WindowTest, DeleteRunsOnlyWhenAnsweredYes) {
    struct Case {
        Prompts::Answer answer;
        Names lines;
        Names rows;
    };
    const Case kCases[] = {
        {Prompts::Answer::Yes,
         {"Deleting a...", "Deleting c...", "Finished - successfully deleted 2 of 2 files"},
         {"b"}},
        {Prompts::Answer::No, {}, {"a", "b", "c"}},
        {Prompts::Answer::Cancel, {}, {"a", "b", "c"}},
    };
    for (const Case& c : kCases) {
        // &c - kCases is the case's index, giving d0.big, d1.big and d2.big.
        const std::string name = "d" + std::to_string(&c - kCases) + ".big";
        Open(WriteArchive(name, {{"a", Bytes("1")}, {"b", Bytes("2")}, {"c", Bytes("3")}}));
        Select({"a", "c"});
        prompts.answers.push_back(c.answer);
        Run(ID_EDIT_DELETE);
        EXPECT_EQ(prompts.asked, (Names{"YesNoCancel Are you sure you want to delete 2 entries?"}));
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Doc().Archive().EntryCount(), static_cast<int>(c.rows.size()));
        // Only the Yes case deletes anything, and it is the only one that refreshes the list.
        EXPECT_EQ(refreshes, c.lines.empty() ? 0 : 1);
        // Deleted names come back unselected.
        EXPECT_EQ(SelectedRows(), c.lines.empty() ? (Names{"a", "c"}) : Names{});
    }
    // The last Open cleared the questions, but that case's delete then asked one, so they are
    // cleared again to leave the final check only the run below.
    prompts.asked.clear();
    Select({});
    Run(ID_EDIT_DELETE);  // nothing selected: no question
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(WindowTest, CompressAndDecompressTheSelectedEntries) {
    // "packed" is stored already compressed, so Compress reports it as an error and counts 1 of 2.
    Open(WriteArchive("c.big", {{"plain", Prose(300)}, {"packed", Packed(Prose(200))}}));
    Run(ID_EDIT_COMPRESS);  // nothing selected
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(refreshes, 0);

    Select({"plain", "packed"});
    Run(ID_EDIT_COMPRESS);
    EXPECT_EQ(Lines(), (Names{"Compressing plain...", "Compressing packed...",
                              "error: packed is already compressed",
                              "Finished - successfully compressed 1 of 2 files"}));
    // Row 0 is "plain"; column 3 shows it as compressed, with its unpacked size of 300.
    EXPECT_EQ(List()->Model().index(0, 3).data().toString(), "yes (300)");
    EXPECT_EQ(refreshes, 1);

    Run(ID_VIEW_CLEAR_OUTPUT);
    // Both entries decompress, including the one stored packed from the start, and the selection
    // survives.
    Run(ID_EDIT_DECOMPRESS);
    EXPECT_EQ(Lines(), (Names{"Decompressing plain...", "Decompressing packed...",
                              "Finished - successfully decompressed 2 of 2 files"}));
    EXPECT_EQ(EntryBytes(Doc().Archive(), "plain"), Prose(300));
    EXPECT_EQ(EntryBytes(Doc().Archive(), "packed"), Prose(200));
    EXPECT_EQ(SelectedRows(), (Names{"plain", "packed"}));
}

// Rows, not names: entries whose names are the same (as archives from other
// tools may hold) or differ only in case are each reached.
TEST_F(WindowTest, CommandsActOnTheSelectedRowsEvenWhenTheirNamesAreTheSame) {
    // Two entries share the name "dup", and two differ only in case.
    Open(WriteArchive(
        "twins.big",
        {{"dup", Prose(300)}, {"dup", Prose(200)}, {"Twin", Prose(250)}, {"twin", Prose(260)}}));
    // Select compares names exactly and selects every matching row, so both "dup" rows are
    // selected, while "Twin" and "twin" later pick one row each.
    Select({"dup", "dup"});
    EXPECT_EQ(SelectedRows(), (Names{"dup", "dup"}));
    Run(ID_EDIT_COMPRESS);
    EXPECT_EQ(Lines().back(), "Finished - successfully compressed 2 of 2 files");
    // A nonzero unpacked size at engine indices 0 and 1 shows that both "dup" entries were
    // compressed.
    for (int i : {0, 1})
        EXPECT_GT(Doc().Archive().Entries()[static_cast<size_t>(i)].unpackedSize, 0);

    Run(ID_VIEW_CLEAR_OUTPUT);
    Select({"Twin", "twin"});
    prompts.answers.push_back(Prompts::Answer::Yes);
    Run(ID_EDIT_DELETE);
    EXPECT_EQ(Lines().back(), "Finished - successfully deleted 2 of 2 files");
    EXPECT_EQ(Rows(), (Names{"dup", "dup"}));
}

TEST_F(WindowTest, NewCreatesAndOpensAnEmptyArchive) {
    // The files queue is empty, so SaveFile returns false and nothing refreshes.
    Run(ID_FILE_NEW);  // cancelled
    EXPECT_EQ(refreshes, 0);
    const std::string path = dir.File("new.big");
    prompts.files.push_back(path);
    Run(ID_FILE_NEW);
    const std::string asked =
        std::string("SaveFile Select filename for new BIG file [big] ") + kArchiveFilter;
    // The cancelled run and the successful run asked the same question.
    EXPECT_EQ(prompts.asked, (Names{asked, asked}));
    EXPECT_EQ(Lines(), (Names{"Successfully created " + path}));
    EXPECT_TRUE(Doc().Archive().IsOpen());
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Title - " + path);
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 0");
    EXPECT_EQ(Doc().RecentFiles(), QStringList{QString::fromStdString(path)});

    // A folder that does not exist: the engine's line, then the refresh.
    Run(ID_VIEW_CLEAR_OUTPUT);
    const std::string bad = dir.File("missing/new.big");
    prompts.files.push_back(bad);
    Run(ID_FILE_NEW);
    EXPECT_EQ(Lines(), (Names{"error: Couldn't create file: " + bad}));
    EXPECT_EQ(Frame().windowTitle(), "Title");
    // refreshes is never reset in this test: the successful New counted 1, and the failed one
    // counted 2 while leaving no archive open.
    EXPECT_EQ(refreshes, 2);
}

TEST_F(WindowTest, RebuildCompactsWithoutLinesOfItsOwn) {
    Open(WriteArchive("r.big", {{"zed", Prose(100)}, {"gap", Prose(500)}, {"abc", Prose(10)}}));
    Select({"gap"});
    prompts.answers.push_back(Prompts::Answer::Yes);
    Run(ID_EDIT_DELETE);
    ASSERT_EQ(Doc().Archive().Find("gap"), -1);
    Run(ID_VIEW_CLEAR_OUTPUT);
    refreshes = 0;
    // Records the file length with the deleted 500-byte entry's space still in it.
    const int64_t before = Doc().Archive().Describe().fileLength;
    Run(ID_FILE_REBUILD);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(Rows(), (Names{"abc", "zed"}));
    // Prose(500) was stored plain, so the rebuild must shrink the file by more than 400 bytes.
    EXPECT_LT(Doc().Archive().Describe().fileLength, before - 400);
    EXPECT_EQ(EntryBytes(Doc().Archive(), "zed"), Prose(100));

    Run(ID_FILE_CLOSE);
    // With no archive open, the rebuild shows only the engine's error line.
    Run(ID_FILE_REBUILD);  // nothing open: the engine says so
    EXPECT_EQ(Lines(), (Names{"error: Bigfile not open"}));
}

TEST_F(WindowTest, OpenCancelledChangesNothing) {
    const std::string path = WriteArchive("a.big", {{"one", Bytes("1")}});
    Open(path);
    Select({"one"});
    const QString folder = Doc().LastFolder();
    // Open consumed the only queued path, so this dialog is cancelled.
    Run(ID_FILE_OPEN);
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(Doc().Archive().Path(), path);
    EXPECT_EQ(Doc().LastFolder(), folder);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(SelectedRows(), (Names{"one"}));
}

TEST_F(WindowTest, OpenOfAFileThatIsNoArchiveShowsTheEnginesLine) {
    // Five bytes are too short for an archive header.
    const std::string path = WriteFile("not.big", "short");
    prompts.files.push_back(path);
    Run(ID_FILE_OPEN);
    EXPECT_EQ(Lines(), (Names{"error: " + path + " is an invalid BIG file"}));
    EXPECT_EQ(Frame().windowTitle(), "Title");
    EXPECT_TRUE(Doc().RecentFiles().isEmpty());
}

// Smallest compression, off at first, is kept for the next start; Compress
// and packing back then store the smallest encoder's streams.
TEST_F(WindowTest, SmallestCompressionReachesCompressAndPackingBackAfterARestart) {
    // Builds 150 two-line records whose unit numbers cycle modulo 23 and whose costs follow i*37
    // mod 101; i = 3 gives "[Unit3]\nCost=10\n".
    std::string text;  // INI-like lines on which the two encoders differ
    for (int i = 0; i < 150; ++i)
        text += "[Unit" + std::to_string(i % 23) + "]\nCost=" + std::to_string(i * 37 % 101) + "\n";
    const std::vector<uint8_t> ini = Bytes(text);
    // Returns the compressed copy, or an empty vector if compression fails.
    auto stream = [](std::vector<uint8_t> b, Compression how) {
        return Compress10FB(b, how) ? b : std::vector<uint8_t>{};
    };
    // A precondition: if the two encoders gave the same stream, the test could not tell them
    // apart.
    EXPECT_NE(stream(ini, Compression::kSmallest), stream(ini, Compression::kStandard));
    const std::string packed = dir.File("p.big");
    for (const Compression how : {Compression::kStandard, Compression::kSmallest}) {
        if (how == Compression::kSmallest) {
            // Turns the setting on. emplace then destroys the window and builds a new document and
            // frame, so the setting must have been saved.
            Frame().Action(ID_SETTINGS_SMALLEST)->trigger();
            window.emplace(prompts);  // a restart
        }
        EXPECT_EQ(Frame().Action(ID_SETTINGS_SMALLEST)->isChecked(), how == Compression::kSmallest);
        // keep.ini stays plain, so the packed-back copy holds text too.
        WriteBytes(packed, Packed(BuildArchive({{"in.ini", ini}, {"keep.ini", ini}})));
        Open(packed);
        Select({"in.ini"});
        Run(ID_EDIT_COMPRESS);
        EXPECT_EQ(EntryBytes(Doc().Archive(), "in.ini"), stream(ini, how));
        // The work copy's bytes are taken before Close packs it back with the same encoder.
        const std::vector<uint8_t> copy = ReadBytes(Doc().Archive().Path());
        Run(ID_FILE_CLOSE);
        EXPECT_EQ(ReadBytes(packed), stream(copy, how));
    }
}

TEST_F(WindowTest, CloseClearsTheOutputBeforeThePackedArchiveIsPackedBack) {
    const std::string packed = dir.File("p.big");
    WriteBytes(packed, Packed(BuildArchive({{"one", Bytes("1111")}})));
    Open(packed);
    const std::string work = Doc().Archive().Path();
    // Opening the packed file unpacked it to a separate work file, and the title shows that work
    // path.
    EXPECT_NE(work, packed);
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Title - " + work);
    prompts.fileLists.push_back({WriteFile("two", "2222")});
    Run(ID_EDIT_IMPORT);
    ASSERT_NE(Text(), "");

    Run(ID_FILE_CLOSE);
    // The import's lines are gone: Close cleared the pane, then wrote only its own two lines.
    EXPECT_EQ(Lines(), (Names{"Compressing...", "Compressed file " + work + " to " + packed}));
    // The sink separates lines with "\r\n", while the view's plain text uses "\n".
    EXPECT_EQ(Frame().OutputView()->toPlainText().toStdString(),
              "Compressing...\nCompressed file " + work + " to " + packed);
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 0");
    // Close removes the work file after packing it back.
    EXPECT_FALSE(fs::exists(work));
    // Reopens the packed file with the engine alone, to confirm the imported entry was kept.
    CBigFile again;
    ASSERT_TRUE(again.Open(packed));
    EXPECT_EQ(EntryBytes(again, "two"), Bytes("2222"));
}
