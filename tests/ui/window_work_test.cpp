#include <QAbstractButton>
#include <QAction>
#include <QApplication>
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

std::vector<BuildEntry> Numbered(int n) {
    std::vector<BuildEntry> entries;
    for (int i = 0; i < n; ++i) {
        entries.push_back({"e" + std::to_string(i) + ".txt", Bytes("data " + std::to_string(i))});
    }
    return entries;
}

std::vector<uint8_t> Packed(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

// Every file below `folder`, as "relative/path=contents", sorted.
Names Tree(const fs::path& folder) {
    Names files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        const std::vector<uint8_t> data = ReadBytes(e.path().string());
        files.push_back(e.path().lexically_relative(folder).string() + "=" +
                        std::string(data.begin(), data.end()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every entry of the open archive, as "name=contents" (unpacked), sorted.
Names Entries(CBigFile& big) {
    Names entries;
    for (int i = 0; i < big.EntryCount(); ++i) {
        std::vector<uint8_t> data;
        EXPECT_TRUE(big.ReadEntryContents(i, data));
        entries.push_back(big.EntryAt(i).name + "=" + std::string(data.begin(), data.end()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

TEST_F(WindowTest, CancelStopsTheBatchAfterTheCurrentItem) {
    Open(WriteArchive("ten.big", Numbered(10)));
    List()->selectAll();
    const std::string out = dir.File("out");
    fs::create_directory(out);
    prompts.folders.push_back(out);

    std::vector<int> seen;
    bool lockedDuringWork = true;
    const QMetaObject::Connection watch =
        QObject::connect(&Frame(), &CBigFrame::Progressed, [&](int done, int total) {
            seen.push_back(done);
            EXPECT_EQ(total, 10);
            EXPECT_FALSE(Frame().CancelButton()->isHidden());
            lockedDuringWork = lockedDuringWork && !Frame().Action(ID_FILE_OPEN)->isEnabled() &&
                               !Frame().Action(ID_EDIT_DELETE)->isEnabled() && !List()->isEnabled();
            // Before the fourth file: three are done.
            if (done == 3) Frame().CancelButton()->click();
        });
    Doc().OnCommand(ID_EDIT_EXPORT);
    QObject::disconnect(watch);

    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(lockedDuringWork);
    EXPECT_EQ(Lines().back(), "Finished - successfully exported 3 of 3 files");
    EXPECT_EQ(Tree(out), (Names{"e0.txt=data 0", "e1.txt=data 1", "e2.txt=data 2"}));
    // The window takes commands again, and the next batch is not cancelled.
    EXPECT_FALSE(Frame().Busy());
    EXPECT_TRUE(Frame().CancelButton()->isHidden());
    EXPECT_TRUE(Frame().Action(ID_FILE_OPEN)->isEnabled());
    EXPECT_TRUE(List()->isEnabled());
    prompts.answers.push_back(Prompts::Answer::Yes);
    Select({"e8.txt", "e9.txt"});
    Doc().OnCommand(ID_EDIT_DELETE);
    EXPECT_EQ(Lines().back(), "Finished - successfully deleted 2 of 2 files");
}

TEST_F(WindowTest, RebuildAdvancesPerEntryAndCannotBeCancelled) {
    Open(WriteArchive("five.big", Numbered(5)));
    std::vector<int> seen;
    QObject::connect(&Frame(), &CBigFrame::Progressed, [&](int done, int total) {
        seen.push_back(done * 100 + total);
        EXPECT_TRUE(Frame().CancelButton()->isHidden());
        Frame().CancelButton()->click();  // hidden, and ignored anyway
    });
    Doc().OnCommand(ID_FILE_REBUILD);
    EXPECT_EQ(seen, (std::vector<int>{105, 205, 305, 405, 505}));
    EXPECT_EQ(Doc().BigFile().EntryCount(), 5);
    EXPECT_FALSE(Frame().Busy());
}

TEST_F(WindowTest, YesToAllAndNoToAllAnswerTheRestOfTheBatch) {
    struct Case {
        std::vector<Prompts::Answer> answers;
        size_t asked;
        const char* replaced;  // per existing name: 'y' replaced, 'n' kept
    };
    using A = Prompts::Answer;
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
        for (const char* name : {"a.txt", "new.txt", "b.txt", "c.txt"}) {
            files.push_back((folder / name).string());
            WriteBytes(files.back(), Bytes("new"));
        }
        prompts.fileLists.push_back(files);
        prompts.answers.assign(c.answers.begin(), c.answers.end());
        Doc().OnCommand(ID_EDIT_IMPORT);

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
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
            std::vector<uint8_t> data;
            ASSERT_TRUE(Doc().BigFile().ReadEntryContents(Doc().BigFile().GetEntry(name), data));
            EXPECT_EQ(data, Bytes(c.replaced[i] == 'y' ? "new" : "old")) << name;
        }
    }
}

TEST_F(WindowTest, TheReplaceQuestionOffersYesToAllAndNoToAll) {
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
        EXPECT_EQ(offered, 4);
    }
}

TEST_F(WindowTest, DroppedFilesAndFolderTreesAreImported) {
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
    QCoreApplication::sendEvent(List()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(List()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    QCoreApplication::processEvents();  // the import runs after the drop

    EXPECT_EQ(prompts.asked, (Names{"YesNo sub\\b.txt is already in " + archive +
                                    ", do you want to replace the file?"}));
    EXPECT_EQ(Entries(Doc().BigFile()),
              (Names{"a.ini=A", "loose.txt=L", "sub\\b.txt=B", "sub\\deeper\\c.dat=C"}));
    EXPECT_EQ(Lines().back(), "Finished - successfully imported 4 of 4 files");

    // Only local files are taken, and never rows of the list itself.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    EXPECT_TRUE(List()->DroppedPaths(&web, nullptr).isEmpty());
    EXPECT_TRUE(List()->DroppedPaths(&data, List()).isEmpty());
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd"));
    EXPECT_TRUE(List()->DroppedPaths(&text, nullptr).isEmpty());
}

TEST_F(WindowTest, RowsDraggedOutArriveAsExportedFiles) {
    Open(WriteArchive("drag.big", {{"data\\ini\\x.ini", Packed(Bytes("KEY=1\nKEY=1\nKEY=1\n"))},
                                   {"y.txt", Bytes("Y")},
                                   {"z.txt", Bytes("Z")}}));
    EXPECT_EQ(Doc().ExportForDrag(), nullptr);  // nothing selected
    Select({"data\\ini\\x.ini", "y.txt"});
    std::unique_ptr<QMimeData> data(Doc().ExportForDrag());
    ASSERT_NE(data, nullptr);
    std::vector<fs::path> urls;
    for (const QUrl& url : data->urls()) {
        ASSERT_TRUE(url.isLocalFile());
        urls.push_back(url.toLocalFile().toStdString());
    }
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].filename(), "data");
    EXPECT_EQ(urls[1].filename(), "y.txt");
    EXPECT_EQ(Tree(urls[0].parent_path()),
              (Names{"data/ini/x.ini=KEY=1\nKEY=1\nKEY=1\n", "y.txt=Y"}));
    EXPECT_EQ(Lines().back(), "Finished - successfully extracted 2 of 2 files");
    EXPECT_FALSE(Frame().Busy());
    // The next drag gets a fresh folder; the old one goes.
    const fs::path first = urls[0].parent_path();
    std::unique_ptr<QMimeData> again(Doc().ExportForDrag());
    EXPECT_FALSE(fs::exists(first));
}

TEST_F(WindowTest, ExtractAllAndAddFolderRoundTrip) {
    const std::vector<BuildEntry> source = {
        {"art\\units\\tank.tga", Bytes("TGA")},
        {"data\\ini\\weapons.ini", Packed(Bytes("Damage = 10\nDamage = 10\nDamage = 10\n"))},
        {"readme.txt", Bytes("hello")},
        {"empty.dat", {}},
    };
    Open(WriteArchive("source.big", source));
    const Names original = Entries(Doc().BigFile());
    const std::string out = dir.File("extracted");
    prompts.folders.push_back(out);
    Doc().OnCommand(ID_EDIT_EXTRACT_ALL);
    EXPECT_EQ(prompts.asked, (Names{"ChooseFolder Select output folder"}));
    EXPECT_EQ(Lines().front(), "Extracting art\\units\\tank.tga to " + out + "/art/units/tank.tga");
    EXPECT_EQ(Lines().back(), "Finished - successfully extracted 4 of 4 files");
    EXPECT_EQ(Tree(out), (Names{"art/units/tank.tga=TGA",
                                "data/ini/weapons.ini=Damage = 10\nDamage = 10\nDamage = 10\n",
                                "empty.dat=", "readme.txt=hello"}));

    const std::string copy = dir.File("copy.big");
    prompts.files.push_back(copy);
    Doc().OnCommand(ID_FILE_NEW);
    Doc().OnCommand(ID_VIEW_CLEAR_OUTPUT);
    prompts.asked.clear();
    prompts.folders.push_back(out);
    Doc().OnCommand(ID_EDIT_ADD_FOLDER);
    EXPECT_EQ(prompts.asked, (Names{"ChooseFolder Select folder to add"}));
    EXPECT_EQ(Lines().back(), "Finished - successfully imported 4 of 4 files");
    EXPECT_EQ(Entries(Doc().BigFile()), original);

    // Without an open archive neither asks for a folder.
    Doc().OnCommand(ID_FILE_CLOSE);
    prompts.asked.clear();
    Doc().OnCommand(ID_EDIT_EXTRACT_ALL);
    Doc().OnCommand(ID_EDIT_ADD_FOLDER);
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
    const QMetaObject::Connection watch =
        QObject::connect(&Frame(), &CBigFrame::Progressed, [&](int done, int) {
            // As when the name editor loses the focus to the starting batch,
            // and files dropped just before the lock.
            if (done == 1) {
                Doc().EndRename(Doc().BigFile().GetEntry("e5.txt"), QStringLiteral("renamed.txt"));
                Doc().DropFiles({QString::fromStdString(late)});
            }
            lockHeld = lockHeld && Frame().Busy() && !Frame().Action(ID_FILE_OPEN)->isEnabled() &&
                       !Frame().CancelButton()->isHidden();
        });
    Doc().OnCommand(ID_EDIT_EXPORT);
    QObject::disconnect(watch);

    EXPECT_TRUE(lockHeld);
    const Names lines = Lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[5], "Exporting e5.txt to " + out + "/e5.txt");
    EXPECT_EQ(lines[6], "Finished - successfully exported 6 of 6 files");
    EXPECT_EQ(lines[7], "Importing " + late + " to late.txt");
    EXPECT_EQ(lines[8], "Finished - successfully imported 1 of 1 files");
    EXPECT_NE(Doc().BigFile().GetEntry("renamed.txt"), -1);
    EXPECT_EQ(Doc().BigFile().GetEntry("e5.txt"), -1);
    EXPECT_NE(Doc().BigFile().GetEntry("late.txt"), -1);
    EXPECT_FALSE(Frame().Busy());

    // A rename whose entry the batch deleted says so.
    Doc().OnCommand(ID_VIEW_CLEAR_OUTPUT);
    Select({"e4.txt"});
    prompts.answers.push_back(Prompts::Answer::Yes);
    const QMetaObject::Connection again =
        QObject::connect(&Frame(), &CBigFrame::Progressed, [&](int, int) {
            Doc().EndRename(Doc().BigFile().GetEntry("e4.txt"), QStringLiteral("x.txt"));
        });
    Doc().OnCommand(ID_EDIT_DELETE);
    QObject::disconnect(again);
    EXPECT_EQ(Lines().back(), "error: Can't rename e4.txt: it is no longer in " + archive);
}

TEST_F(WindowTest, AddFolderSaysSoWhenTheFolderCannotBeRead) {
    Open(WriteArchive("missing.big", Numbered(1)));
    const std::string missing = dir.File("no such folder");
    prompts.folders.push_back(missing);
    Doc().OnCommand(ID_EDIT_ADD_FOLDER);
    EXPECT_EQ(Lines(), (Names{"error: Can't read all of the folder " + missing,
                              "Finished - successfully imported 0 of 0 files"}));
}
