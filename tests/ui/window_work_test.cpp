/*
 * Window tests for long work: each drives the document's commands through the window fixture and
 * scripts the fake prompts (file lists, answers, folders) beforehand. They then compare the output
 * lines, the archive's entries and the window's lock state with what is expected. Several tests
 * hook `prompts.onAsk` or the frame's `Progressed` signal to act while a batch is paused at a
 * question or still running. Those tests then check that other commands are refused or wait until
 * the batch ends. The helpers turn folders and archives into sorted "name=contents" lists, so the
 * comparisons ignore order.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "codec/codec10fb.h"
#include "tests/ui/ui_fixture.h"
#include "ui/qt_prompts.h"

// Long work in the window: progress and Cancel, the replace question's
// answers for the whole batch, drag and drop both ways, Extract All and Add
// Folder.

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Entries "e0.txt" to "e<n-1>.txt" holding "data <i>"; for example, n = 2 gives e0.txt="data 0"
// and e1.txt="data 1". A count of zero or less gives no entries.
std::vector<BuildEntry> Numbered(int n) {
    std::vector<BuildEntry> entries;
    for (int i = 0; i < n; ++i) {
        entries.push_back({"e" + std::to_string(i) + ".txt", Bytes("data " + std::to_string(i))});
    }
    return entries;
}

// Takes the bytes by value and compresses that copy in place. A failed compression is recorded as
// a test failure, but the bytes are still returned.
std::vector<uint8_t> Packed(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

// Every file below `folder`, as "relative/path=contents", sorted.
Names Tree(const fs::path& folder) {
    Names files;
    // Walks every depth below `folder`; anything that is not a regular file is skipped, so empty
    // folders leave no trace.
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        const std::vector<uint8_t> data = ReadBytes(e.path().string());
        // `generic_string` writes '/' between parts on every platform, which is why the expected
        // trees in the tests use forward slashes.
        files.push_back(e.path().lexically_relative(folder).generic_string() + "=" +
                        std::string(data.begin(), data.end()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every entry of the open archive, as "name=contents" (unpacked), sorted.
Names Entries(Document& big) {
    Names entries;
    // Archive names keep their backslashes, and `ReadEntryContents` gives the unpacked bytes, so a
    // packed entry compares by its plain text.
    for (int i = 0; i < big.EntryCount(); ++i) {
        std::vector<uint8_t> data;
        EXPECT_TRUE(big.ReadEntryContents(i, data));
        entries.push_back(big.Entry(i).name + "=" + std::string(data.begin(), data.end()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

// Ten files to import, the fourth of them already in the archive: its
// question stops the worker at a known item while the test acts.
class WorkTest : public WindowTest {
protected:
    // Path of "ten.big", set by `ImportTenAskingAtTheFourth`.
    std::string archive;
    // The ten paths written for import, in order f0 to f9; `ImportLines` indexes into them.
    Names files;

    // With no bytes given, the archive holds only f3.txt="old". Given bytes are written as they
    // are, so the caller must include f3.txt for the question to come at the fourth file.
    void ImportTenAskingAtTheFourth(const std::vector<uint8_t>& archiveBytes = {}) {
        archive = dir.File("ten.big");
        WriteBytes(archive,
                   archiveBytes.empty() ? BuildArchive({{"f3.txt", Bytes("old")}}) : archiveBytes);
        Open(archive);
        for (int i = 0; i < 10; ++i) {
            files.push_back(
                WriteFile("f" + std::to_string(i) + ".txt", "new " + std::to_string(i)));
        }
        // The ten paths answer the import's file chooser, and the one queued Yes answers the
        // replace question that f3.txt raises.
        prompts.fileLists.push_back(files);
        prompts.answers.push_back(Prompts::Answer::Yes);
    }
    // Expected output when the batch reached only the first `imported` files, each going to
    // "f<i>.txt". The summary counts only the files reached: `imported` = 4 gives four Importing
    // lines and "4 of 4 files".
    Names ImportLines(int imported) {
        Names lines;
        for (int i = 0; i < imported; ++i) {
            lines.push_back("Importing " + files[static_cast<size_t>(i)] + " to f" +
                            std::to_string(i) + ".txt");
        }
        lines.push_back("Finished - successfully imported " + std::to_string(imported) + " of " +
                        std::to_string(imported) + " files");
        return lines;
    }
    // The archive as another program sees it: "name=contents", sorted.
    Names OnDisk() {
        // A second, read-only Document reads the file itself, so only what the window wrote to
        // disk is seen, not its in-memory state.
        Document other;
        EXPECT_TRUE(other.Open(archive, OpenMode::Read));
        return Entries(other);
    }
};

// The archive after the first four items: f0 to f2 added, and f3's "old" replaced by "new 3".
const Names kFirstFour = {"f0.txt=new 0", "f1.txt=new 1", "f2.txt=new 2", "f3.txt=new 3"};

TEST_F(WorkTest, CancelStopsTheBatchAfterTheCurrentItemAndOtherCommandsWait) {
    ImportTenAskingAtTheFourth();
    Frame().show();
    bool locked = false;
    // Runs when the replace question for f3.txt is asked, with the worker waiting on the answer.
    prompts.onAsk = [&](const std::string&) {
        // The window answers while the worker waits: every command but
        // Cancel is off, and one that still arrives is refused.
        locked = Frame().Busy() && !Frame().CancelButton()->isHidden() &&
                 !Frame().Action(ID_FILE_OPEN)->isEnabled() &&
                 !Frame().Action(ID_EDIT_DELETE)->isEnabled() && !List()->isEnabled();
        // The refused commands below must raise no prompt of their own, so the count before them
        // is kept to compare with after.
        const size_t asked = prompts.asked.size();
        Doc().OnCommand(ID_FILE_CLOSE);
        Doc().OnCommand(ID_EDIT_DELETE);
        Doc().OnCommand(ID_FILE_REBUILD);
        EXPECT_EQ(prompts.asked.size(), asked);
        EXPECT_TRUE(Doc().Archive().IsOpen());
        // Cancel takes effect after the current item: f3.txt still takes the queued Yes, and f4 to
        // f9 are never reached.
        Frame().CancelButton()->click();
    };
    Run(ID_EDIT_IMPORT);
    prompts.onAsk = nullptr;

    EXPECT_TRUE(locked);
    EXPECT_EQ(Lines(), ImportLines(4));
    EXPECT_EQ(OnDisk(), kFirstFour);
    // f3.txt keeps its row at the top because it already existed; the new entries follow in import
    // order.
    EXPECT_EQ(Rows(), (Names{"f3.txt", "f0.txt", "f1.txt", "f2.txt"}));
    // The window takes commands again, and the next batch is not cancelled.
    EXPECT_FALSE(Frame().Busy());
    EXPECT_TRUE(Frame().CancelButton()->isHidden());
    EXPECT_TRUE(Frame().Action(ID_FILE_OPEN)->isEnabled());
    EXPECT_TRUE(List()->isEnabled());
    // Answers the delete confirmation. The summary shows that this batch runs to its end rather
    // than inheriting the cancel.
    prompts.answers.push_back(Prompts::Answer::Yes);
    Select({"f0.txt", "f1.txt"});
    Run(ID_EDIT_DELETE);
    EXPECT_EQ(Lines().back(), "Finished - successfully deleted 2 of 2 files");
}

TEST_F(WorkTest, ClosingTheWindowDuringWorkCancelsItThenPacksTheArchiveBack) {
    // A packed archive makes the window work on an unpacked copy at another path, which must be
    // packed back on close.
    ImportTenAskingAtTheFourth(Packed(BuildArchive({{"f3.txt", Bytes("old")}})));
    const std::string copy = Doc().Archive().Path();
    ASSERT_NE(copy, archive);
    Frame().show();
    // The close asked for during the question is turned down at first (returns false). The loop
    // below then waits for the window to close by itself once the cancelled work ends.
    prompts.onAsk = [&](const std::string&) { EXPECT_FALSE(Frame().close()); };
    Doc().OnCommand(ID_EDIT_IMPORT);
    // A 30-second limit turns a window that never closes into a failed check instead of a hung
    // test.
    QDeadlineTimer deadline(30000);
    while (Frame().isVisible() && !deadline.hasExpired()) PumpEvents();

    EXPECT_FALSE(Frame().isVisible());
    EXPECT_FALSE(Doc().Busy());
    EXPECT_FALSE(Doc().Archive().IsOpen());
    EXPECT_EQ(OnDisk(), kFirstFour);
    // After packing the copy back into `archive`, the unpacked copy is removed.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(Lines(), (Names{"Compressing...", "Compressed file " + copy + " to " + archive}));
}

TEST_F(WindowTest, YesToAllAndNoToAllAnswerTheRestOfTheBatch) {
    // `asked` counts the replace questions shown. `replaced` holds one letter each for a.txt,
    // b.txt and c.txt.
    struct Case {
        std::vector<Prompts::Answer> answers;
        size_t asked;
        const char* replaced;  // per existing name: 'y' replaced, 'n' kept
    };
    using A = Prompts::Answer;
    // For example, {No, YesToAll}: a.txt is asked and kept, new.txt goes in unasked, and b.txt is
    // asked and replaced. c.txt is then replaced without a question, so there are 2 questions,
    // "nyy", and 3 of 4 files imported.
    const Case cases[] = {
        {{A::YesToAll}, 1, "yyy"},
        {{A::NoToAll}, 1, "nnn"},
        {{A::No, A::YesToAll}, 2, "nyy"},
        {{A::Yes, A::NoToAll}, 2, "ynn"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replaced);
        const std::string archive = WriteArchive(
            "all" + std::to_string(round) + ".big",
            {{"a.txt", Bytes("old")}, {"b.txt", Bytes("old")}, {"c.txt", Bytes("old")}});
        Open(archive);
        const fs::path folder = dir.Path() / ("new" + std::to_string(round++));
        fs::create_directories(folder);
        Names files;
        // new.txt is not in the archive, so it is never asked about and is always imported; it
        // sits second so that an answer for the rest of the batch must reach past it.
        for (const char* name : {"a.txt", "new.txt", "b.txt", "c.txt"}) {
            files.push_back((folder / name).string());
            WriteBytes(files.back(), Bytes("new"));
        }
        prompts.fileLists.push_back(files);
        prompts.answers.assign(c.answers.begin(), c.answers.end());
        Run(ID_EDIT_IMPORT);

        // The first recorded prompt is the import's file chooser, hence the 1 added to the count
        // of replace questions.
        EXPECT_EQ(prompts.asked.size(), 1 + c.asked);
        EXPECT_EQ(prompts.asked[1],
                  "YesNo a.txt is already in " + archive + ", do you want to replace the file?");
        // Files a, new, b, c; `replaced` answers for a, b and c.
        const bool yes[] = {c.replaced[0] == 'y', true, c.replaced[1] == 'y', c.replaced[2] == 'y'};
        Names expected;
        int imported = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            expected.push_back(yes[i] ? "Importing " + files[i] + " to " +
                                            fs::path(files[i]).filename().string()
                                      : "Skipping " + files[i]);
            imported += yes[i] ? 1 : 0;
        }
        expected.push_back("Finished - successfully imported " + std::to_string(imported) +
                           " of 4 files");
        EXPECT_EQ(Lines(), expected);
        // Checks a.txt, b.txt and c.txt by the letter at their index in `replaced`.
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
            std::vector<uint8_t> data;
            ASSERT_TRUE(Doc().Archive().ReadEntryContents(Doc().Archive().Find(name), data));
            EXPECT_EQ(data, Bytes(c.replaced[i] == 'y' ? "new" : "old")) << name;
        }
    }
}

TEST_F(WindowTest, TheReplaceQuestionOffersYesToAllAndNoToAll) {
    // Real Qt dialogs here, not the fixture's scripted prompts.
    QtPrompts dialogs;
    const std::pair<QMessageBox::StandardButton, Prompts::Answer> buttons[] = {
        {QMessageBox::Yes, Prompts::Answer::Yes},
        {QMessageBox::YesToAll, Prompts::Answer::YesToAll},
        {QMessageBox::No, Prompts::Answer::No},
        {QMessageBox::NoToAll, Prompts::Answer::NoToAll},
    };
    for (const auto& [button, answer] : buttons) {
        QString shown;
        int offered = 0;
        // The zero timer fires inside the modal dialog's own event loop, once `YesNoToAll` has
        // shown the box. It records the box's text and button count, then clicks one button to end
        // the dialog. The button is copied into the capture because a structured binding cannot be
        // captured by name in C++17.
        QTimer::singleShot(0, [&, button = button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->text();
            offered = static_cast<int>(box->buttons().size());
            box->button(button)->click();
        });
        EXPECT_EQ(dialogs.YesNoToAll("x.ini is already in a.big, do you want to replace the file?"),
                  answer);
        EXPECT_EQ(shown.toStdString(),
                  "x.ini is already in a.big, do you want to replace the file?");
        // Exactly four buttons: Yes, Yes to All, No and No to All.
        EXPECT_EQ(offered, 4);
    }
}

TEST_F(WindowTest, DroppedFilesAndFolderTreesAreImported) {
    // The archive's "sub\b.txt" matches the dropped tree's sub/b.txt, so the drop raises exactly
    // one replace question, answered by the queued Yes.
    const std::string archive = WriteArchive("drop.big", {{"sub\\b.txt", Bytes("old")}});
    Open(archive);
    const fs::path tree = dir.Path() / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    WriteBytes((tree / "a.ini").string(), Bytes("A"));
    WriteBytes((tree / "sub" / "b.txt").string(), Bytes("B"));
    WriteBytes((tree / "sub" / "deeper" / "c.dat").string(), Bytes("C"));
    const std::string loose = WriteFile("loose.txt", "L");
    prompts.answers.push_back(Prompts::Answer::Yes);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.string())),
                  QUrl::fromLocalFile(QString::fromStdString(loose))});
    // A drop goes to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Without an accepted drag-enter, the drop that follows would not reach the list's viewport.
    QCoreApplication::sendEvent(List()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(List()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop only queues the import; processing events starts it, and `WaitForWork` lets it
    // finish.
    QCoreApplication::processEvents();  // the import runs after the drop
    WaitForWork();

    EXPECT_EQ(prompts.asked, (Names{"YesNo sub\\b.txt is already in " + archive +
                                    ", do you want to replace the file?"}));
    // A dropped folder adds its contents under names relative to itself, joined with backslashes
    // and without the folder's own name. A dropped loose file goes in by its file name.
    EXPECT_EQ(Entries(Doc().Archive()),
              (Names{"a.ini=A", "loose.txt=L", "sub\\b.txt=B", "sub\\deeper\\c.dat=C"}));
    EXPECT_EQ(Lines().back(), "Finished - successfully imported 4 of 4 files");

    // Only local files are taken, and never rows of the list itself.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    EXPECT_TRUE(List()->DroppedPaths(&web, nullptr).isEmpty());
    // Passing the list itself as the drag's source gives nothing, so rows dragged within the list
    // are never re-imported.
    EXPECT_TRUE(List()->DroppedPaths(&data, List()).isEmpty());
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd"));
    // Plain text that looks like a path is not taken either; only local file URLs count.
    EXPECT_TRUE(List()->DroppedPaths(&text, nullptr).isEmpty());
}

// The export behind a drag out of the list, as its work delivers it.
std::unique_ptr<QMimeData> DragOut(CBigDocument& doc) {
    QMimeData* data = nullptr;
    bool ready = false;
    doc.ExportForDrag([&](QMimeData* made) {
        data = made;
        ready = true;
    });
    while (!ready) PumpEvents();
    return std::unique_ptr<QMimeData>(data);
}

TEST_F(WindowTest, RowsDraggedOutArriveAsExportedFiles) {
    // x.ini is stored packed, and the exported file must hold its unpacked text.
    Open(WriteArchive("drag.big", {{"data\\ini\\x.ini", Packed(Bytes("KEY=1\nKEY=1\nKEY=1\n"))},
                                   {"y.txt", Bytes("Y")},
                                   {"z.txt", Bytes("Z")}}));
    EXPECT_EQ(DragOut(Doc()), nullptr);  // nothing selected
    Select({"data\\ini\\x.ini", "y.txt"});
    std::unique_ptr<QMimeData> data = DragOut(Doc());
    ASSERT_NE(data, nullptr);
    std::vector<fs::path> urls;
    // Each URL names one top-level item: the "data" folder holding x.ini's path, and y.txt, both
    // inside one export folder.
    for (const QUrl& url : data->urls()) {
        ASSERT_TRUE(url.isLocalFile());
        urls.push_back(url.toLocalFile().toStdString());
    }
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].filename(), "data");
    EXPECT_EQ(urls[1].filename(), "y.txt");
    // The parent of the first URL is that export folder, holding just the two selected entries.
    EXPECT_EQ(Tree(urls[0].parent_path()),
              (Names{"data/ini/x.ini=KEY=1\nKEY=1\nKEY=1\n", "y.txt=Y"}));
    EXPECT_EQ(Lines().back(), "Finished - successfully extracted 2 of 2 files");
    EXPECT_FALSE(Frame().Busy());
    // The next drag gets a fresh folder; the old one goes.
    const fs::path first = urls[0].parent_path();
    std::unique_ptr<QMimeData> again = DragOut(Doc());
    EXPECT_FALSE(fs::exists(first));
}

// A link where an entry's folder goes, to a folder outside: Extract All
// refuses that entry with its line and extracts the others.
TEST_F(WindowTest, ExtractAllWritesNothingThroughALink) {
    const std::string out = dir.File("into");
    // "canary" stands outside `out`, and the link "art" inside `out` points to it.
    fs::create_directories(dir.Path() / "canary");
    fs::create_directories(out);
    std::error_code ec;
    fs::create_directory_symlink(dir.Path() / "canary", fs::path(out) / "art", ec);
    // Skipped where the platform or its permissions do not allow making a directory link.
    if (ec) GTEST_SKIP() << "links can't be made here";
    Open(
        WriteArchive("linked.big", {{"art\\tank.tga", Bytes("TGA")}, {"readme.txt", Bytes("hi")}}));
    prompts.folders.push_back(out);
    Run(ID_EDIT_EXTRACT_ALL);
    EXPECT_EQ(Lines(), (Names{"Extracting art\\tank.tga to " + out + Native("/art/tank.tga"),
                              "error: Can't write " + out + Native("/art/tank.tga") +
                                  " through the link " + out + Native("/art"),
                              "Extracting readme.txt to " + out + Native("/readme.txt"),
                              "Finished - successfully extracted 1 of 2 files"}));
    // Nothing reached the folder behind the link; readme.txt, which needs no link, was still
    // written.
    EXPECT_TRUE(fs::is_empty(dir.Path() / "canary"));
    EXPECT_EQ(ReadBytes(out + Native("/readme.txt")), Bytes("hi"));
}

TEST_F(WindowTest, ExtractAllAndAddFolderRoundTrip) {
    const std::vector<BuildEntry> source = {
        {"art\\units\\tank.tga", Bytes("TGA")},
        {"data\\ini\\weapons.ini", Packed(Bytes("Damage = 10\nDamage = 10\nDamage = 10\n"))},
        {"readme.txt", Bytes("hello")},
        {"empty.dat", {}},
    };
    Open(WriteArchive("source.big", source));
    // Taken before extracting, in unpacked form, to compare with the re-imported archive at the
    // end.
    const Names original = Entries(Doc().Archive());
    const std::string out = dir.File("extracted");
    prompts.folders.push_back(out);
    Run(ID_EDIT_EXTRACT_ALL);
    EXPECT_EQ(prompts.asked, (Names{"ChooseFolder Select output folder"}));
    EXPECT_EQ(Lines().front(),
              "Extracting art\\units\\tank.tga to " + out + Native("/art/units/tank.tga"));
    EXPECT_EQ(Lines().back(), "Finished - successfully extracted 4 of 4 files");
    EXPECT_EQ(Tree(out), (Names{"art/units/tank.tga=TGA",
                                "data/ini/weapons.ini=Damage = 10\nDamage = 10\nDamage = 10\n",
                                "empty.dat=", "readme.txt=hello"}));

    const std::string copy = dir.File("copy.big");
    prompts.files.push_back(copy);
    // The file prompt names copy.big for the new, empty archive.
    Run(ID_FILE_NEW);
    // Clearing the output and the recorded prompts leaves only what Add Folder produces.
    Run(ID_VIEW_CLEAR_OUTPUT);
    prompts.asked.clear();
    prompts.folders.push_back(out);
    Run(ID_EDIT_ADD_FOLDER);
    EXPECT_EQ(prompts.asked, (Names{"ChooseFolder Select folder to add"}));
    EXPECT_EQ(Lines().back(), "Finished - successfully imported 4 of 4 files");
    // Names come back with backslashes from the extracted folders. Because `Entries` compares
    // unpacked contents, the packed weapons.ini matches whether or not it was packed again.
    EXPECT_EQ(Entries(Doc().Archive()), original);

    // Without an open archive neither asks for a folder.
    Run(ID_FILE_CLOSE);
    prompts.asked.clear();
    Run(ID_EDIT_EXTRACT_ALL);
    Run(ID_EDIT_ADD_FOLDER);
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(WindowTest, ARenameOrDropArrivingDuringABatchWaitsForItsEnd) {
    const std::string archive = WriteArchive("defer.big", Numbered(6));
    Open(archive);
    List()->selectAll();
    const std::string out = dir.File("out");
    fs::create_directory(out);
    prompts.folders.push_back(out);
    const std::string late = WriteFile("late.txt", "late");
    bool lockHeld = true;
    bool first = true;
    // e5.txt's index is taken before the export, while it still has that name.
    const int e5 = Doc().Archive().Find("e5.txt");
    const QMetaObject::Connection watch =
        QObject::connect(&Frame(), &CBigFrame::Progressed, [&](int, int) {
            // As when the name editor loses the focus to the starting batch,
            // and files dropped just before the lock.
            if (first) {
                // Issued on the first progress signal, while the export is running. The rename and
                // the drop must wait until the batch ends.
                Doc().EndRename(e5, "e5.txt", QStringLiteral("renamed.txt"));
                Doc().DropFiles({QString::fromStdString(late)});
                first = false;
            }
            // Checked on every progress signal, so a single moment without the lock fails the
            // test.
            lockHeld = lockHeld && Frame().Busy() && !Frame().Action(ID_FILE_OPEN)->isEnabled() &&
                       !Frame().CancelButton()->isHidden();
        });
    Run(ID_EDIT_EXPORT);
    QObject::disconnect(watch);

    EXPECT_TRUE(lockHeld);
    const Names lines = Lines();
    // Six Exporting lines and their summary, then one Importing line and its summary for the
    // deferred drop. The deferred rename adds no line.
    ASSERT_EQ(lines.size(), 9u);
    // The export still writes e5.txt under its old name; the rename comes only after the batch.
    EXPECT_EQ(lines[5], "Exporting e5.txt to " + out + Native("/e5.txt"));
    EXPECT_EQ(lines[6], "Finished - successfully exported 6 of 6 files");
    EXPECT_EQ(lines[7], "Importing " + late + " to late.txt");
    EXPECT_EQ(lines[8], "Finished - successfully imported 1 of 1 files");
    EXPECT_NE(Doc().Archive().Find("renamed.txt"), -1);
    EXPECT_EQ(Doc().Archive().Find("e5.txt"), -1);
    EXPECT_NE(Doc().Archive().Find("late.txt"), -1);
    EXPECT_FALSE(Frame().Busy());

    // A rename whose entry the batch deleted says so.
    Run(ID_VIEW_CLEAR_OUTPUT);
    Select({"e4.txt"});
    prompts.answers.push_back(Prompts::Answer::Yes);
    // The index is taken before the delete, which removes the entry that this rename points at.
    const int e4 = Doc().Archive().Find("e4.txt");
    const QMetaObject::Connection again =
        QObject::connect(&Frame(), &CBigFrame::Progressed,
                         [&](int, int) { Doc().EndRename(e4, "e4.txt", QStringLiteral("x.txt")); });
    Run(ID_EDIT_DELETE);
    QObject::disconnect(again);
    // The deferred rename finds its entry gone and reports that instead of renaming anything.
    EXPECT_EQ(Lines().back(), "error: Can't rename e4.txt: it is no longer in " + archive);
}

TEST_F(WindowTest, AddFolderSaysSoWhenTheFolderCannotBeRead) {
    Open(WriteArchive("missing.big", Numbered(1)));
    const std::string missing = dir.File("no such folder");
    prompts.folders.push_back(missing);
    Run(ID_EDIT_ADD_FOLDER);
    // A folder that cannot be read gives an error line, and the batch still ends with its summary.
    EXPECT_EQ(Lines(), (Names{"error: Can't read all of the folder " + missing,
                              "Finished - successfully imported 0 of 0 files"}));
}

// An Open that ends by replacing the recent-file actions, and whose refresh
// starts a large preview read at once: the work's lock must not keep the
// replaced actions, which go before that read ends.
TEST_F(WindowTest, WorkStartingAsAnOpenEndsOutlivesTheReplacedRecentFiles) {
    const std::string archive = WriteArchive(
        "large.big", {{"big.dat", std::vector<uint8_t>(CBigDocument::kPreviewReadAtOnce + 10, 7)}});
    Open(archive);
    Select({"big.dat"});
    WaitForWork();
    prompts.files.push_back(archive);
    // Reopening the same archive replaces the recent-file actions and, as its refresh ends, starts
    // the large preview read again.
    Doc().OnCommand(ID_FILE_OPEN);
    while (Doc().Busy()) {
        PumpEvents();
        // Deleting the replaced actions while the read still runs is what the test puts to the
        // work's lock.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The lock ended without needing the replaced actions, and the new Open action is enabled
    // again.
    EXPECT_TRUE(Frame().Action(ID_FILE_OPEN)->isEnabled());
    EXPECT_EQ(Doc().RecentFiles().front().toStdString(), archive);
}

namespace {

// A file manager's Extract Here: every entry into a folder named after the
// archive, beside it; the end says whether all of them were written.
TEST_F(WindowTest, ExtractHereWritesEveryEntryBesideTheArchive) {
    const std::string path =
        WriteArchive("mod.v1.big", {{"data\\a.ini", Bytes("a")}, {"b.txt", Packed(Bytes("bb"))}});
    std::vector<bool> failed;
    // Each Extract Here ends with one signal, carrying true when not every entry was written.
    QObject::connect(&Doc(), &CBigDocument::ExtractedHere,
                     [&](bool failure) { failed.push_back(failure); });
    // Extract Here first opens the archive, then extracts once the open is done, so there are two
    // waits.
    auto extractHere = [&](const std::string& archive) {
        Doc().ExtractHere(QString::fromStdString(archive));
        WaitForWork();  // the open
        WaitForWork();  // the extraction waiting for it
    };
    // "mod.v1.big" loses only its ".big", giving the folder "mod.v1" beside the archive.
    extractHere(path);
    EXPECT_EQ(failed, std::vector<bool>{false});
    EXPECT_EQ(ReadBytes(dir.File("mod.v1/data/a.ini")), Bytes("a"));
    EXPECT_EQ(ReadBytes(dir.File("mod.v1/b.txt")), Bytes("bb"));
    // Again: the folder is there, and a file has the next name; neither is
    // touched, the entries go to the first name free.
    WriteBytes(dir.File("mod.v1/data/a.ini"), Bytes("edited"));
    WriteBytes(dir.File("mod.v1 (2)"), Bytes("a file"));
    extractHere(path);
    EXPECT_EQ(ReadBytes(dir.File("mod.v1/data/a.ini")), Bytes("edited"));
    EXPECT_EQ(ReadBytes(dir.File("mod.v1 (2)")), Bytes("a file"));
    EXPECT_EQ(ReadBytes(dir.File("mod.v1 (3)/data/a.ini")), Bytes("a"));
    // The archive opened for Extract Here becomes the most recent file.
    EXPECT_EQ(Doc().RecentFiles().value(0).toStdString(), path);

    // An archive that does not open ends at once, and not whole.
    extractHere(dir.File("missing.big"));
    // A missing archive adds one entry, true, to the two earlier results.
    EXPECT_EQ(failed, (std::vector<bool>{false, false, true}));

    // A name with nothing to drop keeps the archive's whole name.
    EXPECT_EQ(CBigDocument::ExtractHereFolder("/x/data"), "/x/data files");
    EXPECT_EQ(CBigDocument::ExtractHereFolder("/x/.big"), "/x/.big files");
    EXPECT_EQ(CBigDocument::ExtractHereFolder("/x/a.b.big"), "/x/a.b");
}

}  // namespace
