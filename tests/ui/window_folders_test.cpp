/*
 * Tests the archive window's folder view. Each test writes a small archive, opens it, then drives
 * the list, the tree, the menus or the path field and checks the rows shown, the archive's entry
 * names, the log lines and the prompts. Any dialog a command raises is answered from prompts, so
 * answers and folders are queued before the command runs. FoldedPath and Walk turn both the
 * expected names and the tree into maps keyed by lowercase backslash paths, so spelling and
 * separator differences compare equal.
 */
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>

#include "codec/codec10fb.h"
#include "tests/ui/ui_fixture.h"
#include "ui/folder_view.h"

// The archive as folders: the tree against a plain model, moving between
// folders, folder rows in batches, renames, drags and drops, and entries
// opened in another program and offered back.

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Fixture that starts every test in folder view and finds the list model's rows by the name they
// show.
class FolderTest : public WindowTest {
protected:
    // Folders are switched on before any archive opens, so a test that wants the flat list has to
    // call ShowFolders(false) itself.
    FolderTest() { Frame().ShowFolders(true); }

    EntryModel& Model() { return List()->Model(); }
    // The archive's names, in directory order.
    Names Entries() {
        Names names;
        for (const EntryInfo& e : Doc().Archive().Entries()) names.push_back(e.name);
        return names;
    }
    // Linear search over the shown names. A missing row records a non-fatal failure and yields -1,
    // so the test goes on and reports which name was absent.
    int RowOf(const std::string& shownName) {
        for (int row = 0; row < Model().rowCount(); ++row)
            if (Model().ShownName(row).toStdString() == shownName) return row;
        ADD_FAILURE() << "no row " << shownName;
        return -1;
    }
    // Shown names in the model's row order, which is the order the tests compare against.
    Names ShownRows() {
        Names rows;
        for (int row = 0; row < Model().rowCount(); ++row)
            rows.push_back(Model().ShownName(row).toStdString());
        return rows;
    }
    // The selection is cleared first, so afterwards it holds exactly the named rows, each selected
    // as a whole row.
    void SelectRows(const Names& shown) {
        List()->selectionModel()->clearSelection();
        for (const std::string& name : shown) {
            List()->selectionModel()->select(
                Model().index(RowOf(name), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
};

// Both separators become a backslash and letters become lowercase, so "Data/INI\\a" and
// "data\\ini/a" both give "data\\ini\\a".
std::string FoldedPath(std::string name) {
    for (char& c : name) c = c == '/' ? '\\' : static_cast<char>(std::tolower(c));
    return name;
}

// The tree's folders, with their counts, by path as the model shows them.
void Walk(const FolderModel& model, const QModelIndex& at, const std::string& path,
          std::map<std::string, int>& out) {
    // Column 1 of a tree row holds its entry count as text, possibly with thousands separators;
    // "1,234" becomes 1234 once the commas are removed.
    const int count = model.index(at.row(), 1, at.parent()).data().toString().remove(',').toInt();
    out[path] = count;
    for (int row = 0; row < model.rowCount(at); ++row) {
        const QModelIndex child = model.index(row, 0, at);
        // Each key ends in a backslash, the same form the test builds with substr(0, at + 1), so
        // the two maps compare key for key.
        Walk(model, child, path + FoldedPath(child.data().toString().toStdString()) + "\\", out);
    }
}

// Fifteen seeded archives of 60 random names mix case, both separators and an empty part, which
// puts an empty-named folder into the path.
TEST_F(FolderTest, TheTreeHoldsEveryFolderWithTheEntriesBelowItAgainstAPlainModel) {
    const char* const kParts[] = {"Art", "art", "ini", "INI", "sound", ""};
    for (unsigned seed = 0; seed < 15; ++seed) {
        std::mt19937 rng(seed);
        std::vector<BuildEntry> entries;
        // The root key "" is seeded so the map holds the root even before the first entry is
        // counted.
        std::map<std::string, int> expected = {{"", 0}};
        for (int i = 0; i < 60; ++i) {
            std::string name;
            // Depth runs from 0 to 3, and each separator is '/' one time in three, so one folder
            // is spelled several ways across the names.
            for (int depth = static_cast<int>(rng() % 4); depth > 0; --depth)
                name += std::string(kParts[rng() % 6]) + (rng() % 3 == 0 ? "/" : "\\");
            name += "f" + std::to_string(i);
            entries.push_back({name, Bytes("x")});
            // Every folder the name passes through counts it.
            const std::string folded = FoldedPath(name);
            // Worked example: "Art/ini\\f5" folds to "art\\ini\\f5" and is counted under "",
            // "art\\" and "art\\ini\\".
            ++expected[""];
            for (size_t at = folded.find('\\'); at != std::string::npos;
                 at = folded.find('\\', at + 1))
                ++expected[folded.substr(0, at + 1)];
        }
        Open(WriteArchive("t" + std::to_string(seed) + ".big", entries));
        FolderModel& model = Frame().FolderView()->Model();
        std::map<std::string, int> shown;
        // The walk starts at the archive's own node, whose key "" matches the root's count in
        // expected.
        Walk(model, model.index(0, 0), "", shown);
        EXPECT_EQ(shown, expected) << seed;
        EXPECT_EQ(model.index(0, 0).data().toString().toStdString(),
                  "t" + std::to_string(seed) + ".big");
        // The top folder's list: its folders by name, then its own entries.
        Names rows = ShownRows();
        Names folders, own;
        for (const BuildEntry& e : entries) {
            // Only names with no separator at all sit directly in the top folder; a name that
            // starts with a separator has cut 0 and goes below the empty-named folder.
            const size_t cut = e.name.find_first_of("\\/");
            if (cut == std::string::npos) own.push_back(e.name);
        }
        // The expected folder rows come from the tree's own children, so the list must show them
        // in the tree's order, followed by the top folder's own entries in directory order.
        for (int row = 0; row < model.rowCount(model.index(0, 0)); ++row)
            folders.push_back(
                model.index(row, 0, model.index(0, 0)).data().toString().toStdString());
        folders.insert(folders.end(), own.begin(), own.end());
        EXPECT_EQ(rows, folders) << seed;
    }
}

TEST_F(FolderTest, KeysMoveBetweenFoldersAndTheFilterSearchesBelowTheFolder) {
    Open(WriteArchive("k.big", {{"data\\ini\\a.ini", Bytes("1")},
                                {"Data/INI/b.ini", Bytes("2")},
                                {"data\\art\\tank.tga", Bytes("3")},
                                {"readme.txt", Bytes("4")}}));
    Frame().show();
    QApplication::setActiveWindow(&Frame());
    // "Data/INI/b.ini" and "data\\ini\\a.ini" fold to the same folder, so the top level shows a
    // single "data" row.
    EXPECT_EQ(ShownRows(), (Names{"data", "readme.txt"}));
    List()->setFocus();
    List()->setCurrentIndex(Model().index(RowOf("data"), 0));
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(ShownRows(), (Names{"art", "ini"}));
    EXPECT_EQ(Frame().PathField()->text().toStdString(), "data\\");
    List()->setCurrentIndex(Model().index(RowOf("ini"), 0));
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(ShownRows(), (Names{"a.ini", "b.ini"}));
    // The filter looks below the folder shown, and shows names from there.
    QTest::keyClick(List(), Qt::Key_Backspace);
    List()->SetFilter(QStringLiteral("A"));
    EXPECT_EQ(ShownRows(), (Names{"ini\\a.ini", "art\\tank.tga"}));
    List()->SetFilter(QString());
    // Alt+Up returns to the top, where the Up action has nowhere to go and is disabled.
    QTest::keyClick(List(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(ShownRows(), (Names{"data", "readme.txt"}));
    EXPECT_FALSE(Frame().Action(ID_VIEW_UP)->isEnabled());
    // A typed path goes there; the flat view is one click away and back.
    Frame().PathField()->setText(QStringLiteral("DATA/art"));
    emit Frame().PathField()->returnPressed();
    EXPECT_EQ(ShownRows(), (Names{"tank.tga"}));
    // The flat view lists all four entries and hides the tree; toggling back shows the same folder
    // again.
    Frame().Action(ID_VIEW_FOLDERS)->trigger();
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_FALSE(Frame().FolderView()->isVisibleTo(&Frame()));
    Frame().Action(ID_VIEW_FOLDERS)->trigger();
    EXPECT_EQ(ShownRows(), (Names{"tank.tga"}));
}

// A folder's row stands for every entry below it: the batch, its lines and
// the archive's bytes are those of the same entries chosen one by one.
TEST_F(FolderTest, FolderBatchesEqualTheSameEntriesBatches) {
    // Every entry has distinct contents and a distinct length, so a run that touched any other set
    // of entries would leave different archive bytes.
    const std::vector<BuildEntry> entries = {
        {"data\\ini\\a.ini", Bytes("AAAAAAAAAAAAAAAAAAAAAAAA")},
        {"top.txt", Bytes("TTTTTTTTTTTTTTTTTTTTTTTTTTTT")},
        {"data\\art\\b.tga", Bytes("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB")},
        {"data\\c.txt", Bytes("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC")},
        {"sound\\d.wav", Bytes("DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD")},
    };
    // Each command runs twice: once on folder rows, once in the flat view on the same four entries
    // picked one by one. Both the log and the saved file must match.
    const int kinds[] = {ID_EDIT_DELETE, ID_EDIT_COMPRESS, ID_EDIT_EXPORT};
    for (const int kind : kinds) {
        SCOPED_TRACE(kind);
        std::string bytes[2];
        Names lines[2];
        for (int flat = 0; flat < 2; ++flat) {
            const std::string name =
                "b" + std::to_string(kind) + "_" + std::to_string(flat) + ".big";
            // Each run exports to its own folder; the loop at 185 replaces that path with "OUT" so
            // the two logs can be compared.
            const std::string out = dir.File("out" + std::to_string(kind) + std::to_string(flat));
            Open(WriteArchive(name, entries));
            Frame().ShowFolders(flat == 0);
            if (flat == 0) {
                SelectRows({"data", "sound"});
            } else {
                Select({"data\\ini\\a.ini", "data\\art\\b.tga", "data\\c.txt", "sound\\d.wav"});
            }
            // Delete asks for confirmation and Export asks for a folder, so each answer is queued
            // before Run.
            if (kind == ID_EDIT_DELETE) prompts.answers.push_back(Prompts::Answer::Yes);
            if (kind == ID_EDIT_EXPORT) prompts.folders.push_back(out);
            Run(kind);
            for (std::string line : Lines()) {
                for (size_t at; (at = line.find(out)) != std::string::npos;)
                    line.replace(at, out.size(), "OUT");
                lines[flat].push_back(line);
            }
            // After the close, the archive file on disk is read back and compared byte for byte.
            Run(ID_FILE_CLOSE);
            const std::vector<uint8_t> file = ReadBytes(dir.File(name));
            bytes[flat].assign(file.begin(), file.end());
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        EXPECT_EQ(lines[0], lines[1]);
        // Requiring more than two lines means the comparison covers real per-command output, not
        // two nearly empty logs.
        EXPECT_GT(lines[0].size(), 2u);
    }
}

// Export writes below the chosen folder what the list shows below its own,
// making the folders it needs: the files Extract All writes for the same
// entries, less the shown folder's path. Flat, every name is whole.
TEST_F(FolderTest, ExportKeepsTheFoldersBelowTheOneShown) {
    const std::vector<BuildEntry> entries = {{"data\\ini\\a.ini", Bytes("A")},
                                             {"data\\INI\\deep\\e.ini", Bytes("E")},
                                             {"data\\c.txt", Bytes("C")},
                                             {"sound\\d.wav", Bytes("D")},
                                             {"top.txt", Bytes("T")}};
    // Relative paths are folded and paired with their contents, then sorted, so comparisons ignore
    // case, separator and directory iteration order.
    auto files = [](const std::string& root) {
        Names found;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            const std::vector<uint8_t> bytes = ReadBytes(e.path().string());
            found.push_back(FoldedPath(fs::relative(e.path(), root).generic_string()) + "=" +
                            std::string(bytes.begin(), bytes.end()));
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    Open(WriteArchive("e.big", entries));
    const std::string all = dir.File("all");
    prompts.folders.push_back(all);
    // Extract All writes the reference tree; the export below must equal its data folder.
    Run(ID_EDIT_EXTRACT_ALL);

    List()->ShowFolder(Model().Tree().Find("data\\"));
    SelectRows({"ini", "c.txt"});
    const std::string out = dir.File("out");
    prompts.folders.push_back(out);
    Run(ID_EDIT_EXPORT);
    EXPECT_EQ(Lines().back(), "Finished - successfully exported 3 of 3 files");
    EXPECT_TRUE(prompts.told.empty());  // no box when nothing failed
    EXPECT_EQ(files(out), files(all + "/data"));
    EXPECT_EQ(files(out).size(), 3u);

    // In the flat view each file keeps its whole archive path under the chosen folder, compared
    // folded.
    Frame().ShowFolders(false);
    Select({"data\\INI\\deep\\e.ini", "top.txt"});
    const std::string flat = dir.File("flat");
    prompts.folders.push_back(flat);
    Run(ID_EDIT_EXPORT);
    EXPECT_EQ(files(flat), (Names{"data\\ini\\deep\\e.ini=E", "top.txt=T"}));
}

// A right-click offers the commands for what it is on, in their states, and
// each acts on those rows: an entry, a folder row, a folder of the tree.
TEST_F(FolderTest, RightClickMenusActOnTheRowsTheyAreFor) {
    Open(WriteArchive(
        "m.big",
        {{"data\\ini\\a.ini", Bytes("A")}, {"data\\b.txt", Bytes("B")}, {"top.txt", Bytes("T")}}));
    // A menu read as text: the part before any tab (the shortcut) is kept, "-" stands for a
    // separator and " (off)" marks a disabled item.
    auto texts = [](QMenu& menu) {
        Names shown;
        for (QAction* a : menu.actions())
            shown.push_back(a->isSeparator()
                                ? "-"
                                : a->text().section(QLatin1Char('\t'), 0, 0).toStdString() +
                                      (a->isEnabled() ? "" : " (off)"));
        return shown;
    };
    // Finds an item by the same tab-stripped text that texts reports.
    auto item = [](QMenu& menu, const std::string& text) {
        for (QAction* a : menu.actions())
            if (a->text().section(QLatin1Char('\t'), 0, 0).toStdString() == text) return a;
        ADD_FAILURE() << "no item " << text;
        return static_cast<QAction*>(nullptr);
    };
    // A single entry inside a folder gets the full entry menu.
    List()->ShowFolder(Model().Tree().Find("data\\"));
    SelectRows({"b.txt"});
    auto menu = Frame().ListMenu();
    EXPECT_EQ(texts(*menu), (Names{"&Open", "Open &With...", "Export", "-", "Rename", "Delete", "-",
                                   "Compress", "Decompress", "-", "P&roperties", "&Copy Name"}));
    item(*menu, "&Copy Name")->trigger();
    // Copy Name copies the entry's whole archive name, not the "b.txt" the row shows.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "data\\b.txt");
    const EntryFacts facts = Doc().Archive().DescribeEntry(Doc().Archive().Find("data\\b.txt"));
    EXPECT_TRUE(facts.read);
    EXPECT_EQ(facts.crc, 0x4AD0CF31u);  // CRC-32 of "B"

    // With a folder row and an entry selected, Rename is disabled. Delete removes everything below
    // the folder plus the entry, leaving only top.txt.
    SelectRows({"ini", "b.txt"});
    menu = Frame().ListMenu();
    EXPECT_EQ(texts(*menu), (Names{"&Open", "Export", "-", "Rename (off)", "Delete"}));
    prompts.answers.push_back(Prompts::Answer::Yes);
    item(*menu, "Delete")->trigger();
    // The delete runs as work, so the entries are read only after it finishes.
    WaitForWork();
    EXPECT_EQ(Entries(), (Names{"top.txt"}));

    Open(WriteArchive("t.big", {{"data\\ini\\a.ini", Bytes("A")}, {"top.txt", Bytes("T")}}));
    // The menu for a tree folder moves the list to that folder's parent, where "ini" is the only
    // row.
    menu = Frame().TreeMenu(Model().Tree().Find("data\\ini\\"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ShownRows(), (Names{"ini"}));
    EXPECT_EQ(texts(*menu), (Names{"&Open", "Export", "-", "Rename", "Delete"}));
    const std::string out = dir.File("tree-out");
    prompts.folders.push_back(out);
    item(*menu, "Export")->trigger();
    WaitForWork();
    // Exporting the tree folder writes the folder itself, with its entries, under the chosen
    // directory.
    EXPECT_EQ(ReadBytes(out + Native("/ini/a.ini")), Bytes("A"));
    EXPECT_EQ(Frame().TreeMenu(0), nullptr);  // the archive itself is no folder to act on
}

TEST_F(FolderTest, RenamingAFolderMovesEveryEntryBelowItAndTheListFollows) {
    Open(WriteArchive("r.big", {{"data\\ini\\a.ini", Bytes("1")},
                                {"data\\INI\\sub\\b.ini", Bytes("2")},
                                {"data\\other.txt", Bytes("3")},
                                {"keep\\config\\a.ini", Bytes("4")}}));
    List()->ShowFolder(Model().Tree().Find("data\\ini\\"));
    List()->ShowFolder(Model().Tree().Find("data\\"));
    // A rename edits the row's name through the model's EditRole, as the inline editor would, then
    // waits for the rename work.
    auto rename = [&](const std::string& row, const char* name) {
        Model().setData(Model().index(RowOf(row), 0), QString::fromLatin1(name), Qt::EditRole);
        PumpEvents();  // the rename starts once the editor has gone
        WaitForWork();
    };
    // Renaming "ini" moves both spellings of that folder (ini and INI\\sub) but not keep\\config,
    // and the directory order stays as it was.
    rename("ini", "config");
    const Names renamed = {"data\\config\\a.ini", "data\\config\\sub\\b.ini", "data\\other.txt",
                           "keep\\config\\a.ini"};
    EXPECT_EQ(Entries(), renamed);
    EXPECT_EQ(ShownRows(), (Names{"config", "other.txt"}));
    // An entry renamed in a folder stays in it.
    rename("other.txt", "o.txt");
    EXPECT_EQ(Entries()[2], "data\\o.txt");
    // A clash changes nothing and says why.
    List()->ShowFolder(0);
    // "data" to "KEEP" would turn data\\config\\a.ini into keep\\config\\a.ini, which already
    // exists up to case, so the rename is refused.
    rename("data", "KEEP");
    EXPECT_EQ(Entries()[0], renamed[0]);
    EXPECT_EQ(Lines().back(),
              "error: Can't rename data\\config\\a.ini to KEEP\\config\\a.ini - file is already in "
              "bigfile");
    // and offers the folder's name again, as typed.
    PumpEvents();
    // After the refusal an editor is open again on the data folder's row, holding the typed text.
    const auto* editor = qobject_cast<QLineEdit*>(List()->indexWidget(List()->currentIndex()));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "KEEP");
    EXPECT_EQ(Model().FolderAt(List()->currentIndex().row()), Model().Tree().Find("data\\"));
    // Whatever is below the folder goes, the list stays in the folder's new place.
    List()->ShowFolder(Model().Tree().Find("data\\config"));
    List()->ShowFolder(0);
    // The folder "new" sorts after "keep", and both show at the top level.
    rename("data", "new");
    EXPECT_EQ(Entries()[1], "new\\config\\sub\\b.ini");
    EXPECT_EQ(ShownRows(), (Names{"keep", "new"}));
}

TEST_F(FolderTest, AFolderDraggedOutKeepsItsStructureAndDropsOnTheTreeGoBelowAFolder) {
    Open(WriteArchive("d.big", {{"data\\ini\\a.ini", Bytes("A")},
                                {"data\\ini\\deep\\b.ini", Bytes("B")},
                                {"data\\c.txt", Bytes("C")}}));
    List()->ShowFolder(Model().Tree().Find("data"));
    SelectRows({"ini"});
    QMimeData* data = nullptr;
    bool ready = false;
    // The drag's data is produced asynchronously and handed to the callback; the loop pumps events
    // until it arrives.
    Doc().ExportForDrag(
        [&](QMimeData* made) {
            data = made;
            ready = true;
        },
        1);
    while (!ready) PumpEvents();
    ASSERT_NE(data, nullptr);
    // The test takes ownership of the QMimeData the callback handed over.
    std::unique_ptr<QMimeData> owned(data);
    ASSERT_EQ(data->urls().size(), 1);
    // A dragged folder becomes a single URL naming a local folder "ini" that still holds
    // deep\\b.ini.
    const fs::path ini = data->urls()[0].toLocalFile().toStdString();
    EXPECT_EQ(ini.filename(), "ini");
    EXPECT_EQ(ReadBytes((ini / "deep" / "b.ini").string()), Bytes("B"));

    // Files dropped on the tree's "ini" folder go in below it.
    const std::string file = WriteFile("new.txt", "N");
    Frame().show();
    CFolderView* tree = Frame().FolderView();
    // The parent is expanded and the row scrolled into view, so visualRect gives a point on the
    // row itself.
    const QModelIndex target = tree->Model().IndexOf(Model().Tree().Find("data\\ini"));
    tree->expand(target.parent());
    tree->scrollTo(target);
    const QPoint at = tree->visualRect(target).center();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    // A drop goes to the widget that accepted the drag's entry.
    QDragEnterEvent enter(at, Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(at, Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &event);
    EXPECT_TRUE(event.isAccepted());
    // The drop is handled through the event loop and then as work; both must finish before the
    // entries are read.
    PumpEvents();
    WaitForWork();
    // The dropped file is added at the end of the directory, under the target folder's path.
    EXPECT_EQ(Entries().back(), "data\\ini\\new.txt") << Text();
}

// An entry opened in a fake application: each save asks, Yes puts it back
// stored as it was, and closing asks about what was not put back.
TEST_F(FolderTest, AnOpenedEntryIsOfferedBackAfterEachSaveAndAskedAboutAtClose) {
    std::vector<uint8_t> ini = Bytes("Cost = 10\nCost = 10\nCost = 10\nCost = 10\n");
    std::vector<uint8_t> packed = ini;
    // The entry is stored compressed; the opened file must still hold the unpacked text (401), and
    // the update must store it compressed again (420).
    ASSERT_TRUE(Compress10FB(packed));
    const std::string archive =
        WriteArchive("o.big", {{"data\\a.ini", packed}, {"b.txt", Bytes("b")}});
    Open(archive);
    QString opened;
    // The fake launcher records the file it was given and reports success; an empty program means
    // the entry opens with the default program.
    Doc().SetLauncher([&](const QString& program, const QString& file) {
        EXPECT_TRUE(program.isEmpty());
        opened = file;
        return true;
    });
    List()->ShowFolder(Model().Tree().Find("data"));
    emit List()->activated(Model().index(RowOf("a.ini"), 0));
    WaitForWork();
    ASSERT_FALSE(opened.isEmpty());
    const std::string file = opened.toStdString();
    EXPECT_EQ(fs::path(file).filename(), "a.ini");
    EXPECT_EQ(ReadBytes(file), ini);

    // Writes the opened file, then pumps events until a new prompt is recorded or ten seconds
    // pass, then waits for any update work.
    auto saveAndWait = [&](const std::string& text) {
        const size_t before = prompts.asked.size();
        WriteBytes(file, Bytes(text));
        QDeadlineTimer deadline(10000);
        while (prompts.asked.size() == before && !deadline.hasExpired()) PumpEvents();
        WaitForWork();
    };
    prompts.answers.push_back(Prompts::Answer::Yes);
    saveAndWait("Cost = 20\nCost = 20\nCost = 20\n");
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0],
              "YesNo data\\a.ini was changed in another program. Update the "
              "entry in " +
                  archive + "?");
    std::vector<uint8_t> data;
    ASSERT_TRUE(Doc().Archive().ReadEntryContents(0, data));
    EXPECT_EQ(data, Bytes("Cost = 20\nCost = 20\nCost = 20\n"));
    EXPECT_GT(Doc().Archive().Entry(0).unpackedSize, 0);

    // A later save asks again; No leaves the archive, and the close names it.
    prompts.answers.push_back(Prompts::Answer::No);
    saveAndWait("Cost = 30\n");
    ASSERT_EQ(prompts.asked.size(), 2u);
    const std::string atClose =
        "YesNoCancel These entries were changed in other programs and not put back into the "
        "archive:\n\ndata\\a.ini\n\nUpdate them in the archive before it closes? No discards "
        "the changes.";
    // Cancel at close is asked the same question twice; each time the window stays open and
    // neither the archive nor the opened file is touched.
    for (int i = 0; i < 2; ++i) {
        prompts.answers.push_back(Prompts::Answer::Cancel);
        EXPECT_FALSE(Frame().close());
        WaitForWork();
        EXPECT_EQ(prompts.asked.back(), atClose);
    }
    EXPECT_TRUE(Doc().Archive().IsOpen());
    EXPECT_TRUE(fs::exists(file));
    // Yes at close puts the last saved text back before closing and removes the folder the opened
    // file was written to.
    prompts.answers.push_back(Prompts::Answer::Yes);
    Run(ID_FILE_CLOSE);
    EXPECT_EQ(prompts.asked.back(), atClose);
    EXPECT_FALSE(Doc().Archive().IsOpen());
    EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
    Open(archive);
    ASSERT_TRUE(Doc().Archive().ReadEntryContents(0, data));
    EXPECT_EQ(data, Bytes("Cost = 30\n"));
}

}  // namespace

namespace {

TEST_F(FolderTest, TheTreeWidensForTheNamesItShowsUpToAThirdOfTheWindow) {
    // A fixed window size makes a third of the width a known limit: 1366 / 3 = 455.
    Frame().resize(1366, 768);
    Frame().show();
    CFolderView* tree = Frame().FolderView();
    auto treeWidth = [&] {
        PumpEvents();
        return tree->width();
    };
    Open(
        WriteArchive("deep.big", {{"Data\\Art\\Textures\\SpecularMaps\\Weapons\\a.dds", Bytes("1")},
                                  {"Data\\b.ini", Bytes("2")}}));
    tree->expandAll();
    // The wanted width covers the deepest name, "Weapons", plus one indentation for each of its
    // five levels.
    const int wanted = tree->WidthWanted();
    // The deepest name and its indentation, at least.
    EXPECT_GT(wanted, tree->fontMetrics().horizontalAdvance(QStringLiteral("Weapons")) +
                          5 * tree->indentation());
    EXPECT_GE(treeWidth(), wanted);
    // The +1 allows for rounding in the third of the window.
    EXPECT_LE(treeWidth(), Frame().width() / 3 + 1);

    // A name longer than a third of the window: the tree stops there.
    Open(WriteArchive("long.big", {{"Data\\" + std::string(200, 'w') + "\\a.dds", Bytes("1")}}));
    tree->expandAll();
    EXPECT_GT(tree->WidthWanted(), Frame().width() / 3);
    EXPECT_NEAR(treeWidth(), Frame().width() / 3, 2);
}

}  // namespace
