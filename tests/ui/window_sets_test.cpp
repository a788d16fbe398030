/*
 * Builds archives on disk through the fixture, opens the set, compare and find windows (through
 * the frame's actions or by calling them directly), and waits on their background work by pumping
 * the event loop until a condition holds. Any answer a window will ask for, a folder or a file, is
 * queued in the fixture's prompts before the action that asks is triggered. Results are checked as
 * text: models and trees are flattened to one line per row with columns joined by '|', so each
 * expectation reads as the window shows it.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBlock>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "archive/journal.h"
#include "codec/codec10fb.h"
#include "tests/ui/ui_fixture.h"
#include "ui/compare_window.h"
#include "ui/find_window.h"
#include "ui/set_window.h"

// The three views over several archives, driven through their menus: a
// set's tree with its winners and marks, a comparison's statuses and diff,
// and Find's results.

namespace {

// Pumps at most 20000 rounds, so a condition that never holds ends in a failed check instead of a
// hung test.
void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) PumpEvents();
    ASSERT_TRUE(done());
}

// The rows below `parent`, each as its columns joined by '|', folders
// followed by their rows indented.
std::string ModelRows(const QAbstractItemModel& model, const QModelIndex& parent = {},
                      const std::string& indent = "") {
    std::string out;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        out += indent;
        for (int c = 0; c < model.columnCount(parent); ++c) {
            out += (c ? "|" : "") + model.index(r, c, parent).data().toString().toStdString();
        }
        // Column 0 of each row is the parent of its children, so the recursion walks the tree
        // depth first, and a leaf adds nothing. Empty cells leave bars side by side, as in
        // "data||1||".
        out += "\n" + ModelRows(model, model.index(r, 0, parent), indent + "  ");
    }
    return out;
}

// Formats the CRC-32 of the text as eight upper-case hex digits, zero-padded, to match the CRC
// column of the versions list; the ninth byte holds the terminator.
std::string Hex(const std::string& text) {
    char out[9];
    std::snprintf(out, sizeof out, "%08X",
                  journal::Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return out;
}

TEST_F(WindowTest, ASetShowsEachNamesWinnerWithItsMarksAndVersions) {
    std::filesystem::create_directories(dir.File("game"));
    // The 200 bytes are compressed in place into a 10FB stream, so b.BIG stores its version packed
    // while A.big stores its version plain.
    std::vector<uint8_t> packed = Bytes(std::string(200, 'p'));
    ASSERT_TRUE(Compress10FB(packed));
    // Both archives hold the weapon file, spelt with other letter case and separators; the set
    // treats the two spellings as one name, so four entries give three names.
    WriteArchive("game/A.big",
                 {{"Data\\INI\\Weapon.ini", Bytes("from A\n")}, {"Art\\x.tga", Bytes("xx")}});
    WriteArchive("game/b.BIG", {{"data/ini/weapon.INI", packed}, {"only.b", Bytes("b")}});
    prompts.folders.push_back(dir.File("game"));
    Frame().Action(ID_FILE_OPEN_SET)->trigger();
    auto* set = Frame().findChild<CSetWindow*>();
    ASSERT_NE(set, nullptr);
    // Waiting on the name count and the idle worker together keeps the tree from being read while
    // it is still filling.
    PumpUntil([&] { return set->Set().NameCount() == 3 && !set->Work().Busy(); });
    // The later archive wins; the name shows as its winner spells it.
    EXPECT_EQ(ModelRows(set->Model()),
              "Art||1||\n"
              "  x.tga|A.big|2|plain|\n"
              "data||1||\n"
              "  ini||1||\n"
              "    weapon.INI|b.BIG|200|10FB (200)|overrides A.big\n"
              "only.b|b.BIG|1|plain|\n");

    // The preview lists every version, the winner first, with its CRC-32.
    const QModelIndex weapon =
        set->Model().index(0, 0, set->Model().index(0, 0, set->Model().index(1, 0)));
    set->Tree()->setCurrentIndex(weapon);
    PumpUntil([&] { return set->Versions()->topLevelItemCount() == 2 && !set->Work().Busy(); });
    auto version = [&](int row) {
        std::string out;
        for (int c = 0; c < 5; ++c)
            out += (c ? "|" : "") + set->Versions()->topLevelItem(row)->text(c).toStdString();
        return out;
    };
    // The winner's size is the 200 unpacked bytes, and its CRC is taken over those bytes, not over
    // the packed stream.
    EXPECT_EQ(version(0), "b.BIG|200|10FB (200)|" + Hex(std::string(200, 'p')) + "|wins");
    EXPECT_EQ(version(1), "A.big|7|plain|" + Hex("from A\n") + "|overridden");

    // Conflicts only; the first archive made the winner, by the order and
    // by the setting.
    set->findChild<QCheckBox*>("conflicts")->setChecked(true);
    // Only the weapon name lives in two archives, so it alone is left.
    EXPECT_EQ(ModelRows(set->Model()),
              "data||1||\n  ini||1||\n    weapon.INI|b.BIG|200|10FB (200)|overrides A.big\n");
    // With the first archive winning, the row takes A.big's spelling of the name.
    set->findChild<QCheckBox*>("firstWins")->setChecked(true);
    EXPECT_EQ(ModelRows(set->Model()),
              "Data||1||\n  INI||1||\n    Weapon.ini|A.big|7|plain|overrides b.BIG\n");
    set->findChild<QCheckBox*>("firstWins")->setChecked(false);
    // Moving b.BIG above A.big with the setting off makes A.big last, so it wins again and the
    // tree matches the one above.
    set->findChild<QListWidget*>("archives")->setCurrentRow(1);
    set->findChild<QPushButton*>("up")->click();
    EXPECT_EQ(set->Set().Archives()[0], dir.File("game/b.BIG"));
    EXPECT_EQ(ModelRows(set->Model()),
              "Data||1||\n  INI||1||\n    Weapon.ini|A.big|7|plain|overrides b.BIG\n");

    // A drag takes the winners of its rows, written out first.
    set->Tree()->selectionModel()->select(
        set->Model().index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QList<QUrl> dragged;
    // The callback takes ownership of the mime data and deletes it after reading its URLs.
    set->DragOut([&](QMimeData* mime) {
        ASSERT_NE(mime, nullptr);
        dragged = mime->urls();
        delete mime;
    });
    PumpUntil([&] { return !dragged.isEmpty(); });
    ASSERT_EQ(dragged.size(), 1);
    // The folder goes out as one URL, with the winning file inside it under the winner's spelling.
    EXPECT_TRUE(dragged[0].toLocalFile().endsWith("/Data"));
    EXPECT_EQ(ReadBytes(dragged[0].toLocalFile().toStdString() + "/INI/Weapon.ini"),
              Bytes("from A\n"));
    set->Tree()->selectionModel()->clearSelection();

    // Export takes the winners.
    set->findChild<QCheckBox*>("conflicts")->setChecked(false);
    set->ExportTo(QString::fromStdString(dir.File("out")));
    PumpUntil([&] { return !set->Work().Busy(); });
    // A.big still wins, being last in the reordered list.
    EXPECT_EQ(ReadBytes(dir.File("out/Data/INI/Weapon.ini")), Bytes("from A\n"));
    EXPECT_EQ(ReadBytes(dir.File("out/only.b")), Bytes("b"));
    EXPECT_EQ(ReadBytes(dir.File("out/Art/x.tga")), Bytes("xx"));
}

TEST_F(WindowTest, CompareListsEachNamesStatusAndAChangedTextsDiff) {
    // The same 100 bytes are packed here for b.big's SAME, so its content matches a.big's "same"
    // while its storage and letter case differ.
    std::vector<uint8_t> packed = Bytes(std::string(100, 's'));
    ASSERT_TRUE(Compress10FB(packed));
    Open(WriteArchive("a.big", {{"same", Bytes(std::string(100, 's'))},
                                {"gone", Bytes("g")},
                                {"ini", Bytes("Armor = 5\nSpeed = 3\n")}}));
    prompts.files.push_back(WriteArchive(
        "b.big",
        {{"ini", Bytes("Armor = 6\nSpeed = 3\n")}, {"new", Bytes("n")}, {"SAME", packed}}));
    Frame().Action(ID_FILE_COMPARE)->trigger();
    auto* compare = Frame().findChild<CCompareWindow*>();
    ASSERT_NE(compare, nullptr);
    PumpUntil([&] { return compare->Model().rowCount() > 0 && !compare->Work().Busy(); });
    // The first view leaves out the name whose only difference is storage; index 0 of the filter
    // lists it too, as one row rather than as removed and added, since names are matched without
    // regard to case.
    EXPECT_EQ(ModelRows(compare->Model()), "removed|gone\nchanged|ini\nadded|new\n");
    compare->Filter()->setCurrentIndex(0);
    EXPECT_EQ(ModelRows(compare->Model()),
              "removed|gone\nchanged|ini\nadded|new\nstored differently|SAME\n");

    compare->List()->setCurrentIndex(compare->Model().index(1, 0));
    PumpUntil([&] { return !compare->Diff()->toPlainText().isEmpty() && !compare->Work().Busy(); });
    EXPECT_EQ(compare->Diff()->toPlainText().toStdString(),
              "--- a/ini\n+++ b/ini\n@@ -1,2 +1,2 @@\n-Armor = 5\n+Armor = 6\n Speed = 3\n");
    // Block 4 counts from zero past the two file headers, the hunk header and the removed line.
    const QTextBlock added = compare->Diff()->document()->findBlockByNumber(4);
    EXPECT_EQ(added.text().toStdString(), "+Armor = 6");
    EXPECT_EQ(added.begin().fragment().charFormat().foreground().color(), QColor(0, 112, 0));
}

TEST_F(WindowTest, FindListsEachMatchingLineAndShowsItsEntryThere) {
    Open(WriteArchive("g.big", {{"Data\\a.ini", Bytes("Speed = 3\nMaxHealth = 100\n")},
                                {"Data\\b.bin", Bytes(std::string("MaxHealth\0", 10))},
                                {"Other\\c.ini", Bytes("maxhealth = 5\nx\nMaxHealth = 7")}}));
    Frame().Action(ID_EDIT_FIND)->trigger();
    auto* find = Frame().findChild<CFindWindow*>();
    ASSERT_NE(find, nullptr);
    bool finished = false;
    QObject::connect(find, &CFindWindow::Finished, [&] { finished = true; });
    FindOptions options;
    options.ignoreCase = true;
    // With case ignored "maxhealth = 5" matches too; result lines count from 1, and c.ini's last
    // line, with no newline after it, is found.
    find->Find(QStringLiteral("maxhealth\\s*="), options);
    PumpUntil([&] { return finished; });
    std::string rows;
    for (int r = 0; r < find->Results()->topLevelItemCount(); ++r) {
        for (int c = 0; c < 4; ++c)
            rows += (c ? "|" : "") + find->Results()->topLevelItem(r)->text(c).toStdString();
        rows += "\n";
    }
    EXPECT_EQ(rows,
              "g.big|Data\\a.ini|2|MaxHealth = 100\n"
              "g.big|Other\\c.ini|1|maxhealth = 5\n"
              "g.big|Other\\c.ini|3|MaxHealth = 7\n");

    bool shown = false;
    QObject::connect(find, &CFindWindow::Shown, [&] { shown = true; });
    // Result 2 is c.ini's third line; the preview's block numbers count from 0, so it lands on
    // block 2 with that line selected.
    find->ShowResult(2);
    PumpUntil([&] { return shown; });
    EXPECT_EQ(find->Preview()->textCursor().blockNumber(), 2);
    EXPECT_EQ(find->Preview()->textCursor().selectedText().toStdString(), "MaxHealth = 7");
}

}  // namespace
