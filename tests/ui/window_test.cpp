/*
 * Checks the main window against a table of its commands and against the state each action leaves
 * behind. Each test works on the fixture's window, document and prompts: prompts records every
 * question asked as its kind and text, and answers from queues of files, file lists and yes/no
 * replies taken in order, so an answer is queued before the action that asks for it. Commands go
 * through Run, a key or an action's trigger, and the background work they start is waited on
 * before results are read. What the window keeps in the profile is checked by destroying the
 * window, which stores it, and constructing a new one, which reads it back.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <chrono>
#include <set>

#include "archive/journal.h"
#include "archive/store.h"
#include "codec/codec10fb.h"
#include "document/commands.h"
#include "tests/support/log_recorder.h"
#include "tests/support/stream_bytes.h"
#include "tests/ui/ui_fixture.h"
#include "ui/app_icon.h"
#include "ui/folder_view.h"
#include "ui/preview_pane.h"

// The window itself: its commands, menus and tool bar, the list's sorting,
// selection and in-place rename, the title and status pane, and what the
// window keeps in the profile.

namespace {

using Names = std::vector<std::string>;

// One command as the window should offer it: number is its numeric id, menu a path with '/' before
// a submenu, text the menu text with any key after a tab, and button non-zero just for the eleven
// commands the tool bar carries, though not in the tool bar's order. An empty tooltip leaves the
// tool tip unchecked.
struct ExpectedCommand {
    int number;
    CommandId id;
    const char* menu;
    const char* text;
    const char* shortcut;
    int button;
    const char* prompt;
    const char* tooltip;
};

// Rows follow the order of CommandTable, which the first test compares index by index.
const ExpectedCommand kCommands[] = {
    {57600, ID_FILE_NEW, "File", "&New\tCtrl+N", "Ctrl+N", 1, "Create a new document", "New"},
    {57601, ID_FILE_OPEN, "File", "&Open...\tCtrl+O", "Ctrl+O", 2, "Open an existing document",
     "Open"},
    {57602, ID_FILE_CLOSE, "File", "&Close", "", 3, "Close the active document", "Close"},
    {32771, ID_FILE_REBUILD, "File", "Rebuild", "", 4, "Rebuilds the complete bigfile", "Rebuild"},
    {32782, ID_FILE_PROPERTIES, "File", "P&roperties...", "", 0,
     "Shows the figures of the open archive", "Properties"},
    {32795, ID_FILE_TEST, "File", "&Test Archive", "", 0,
     "Checks every entry of the archive, as arkvue-cli verify does", "Test Archive"},
    {32797, ID_FILE_SAVE_PACKED, "File", "Save &Packed Copy...", "", 0,
     "Saves the archive packed into one 10FB stream as another file, as arkvue-cli pack does",
     "Save Packed Copy"},
    {32798, ID_FILE_SAVE_UNPACKED, "File", "Save &Unpacked Copy...", "", 0,
     "Saves the archive unpacked as another file, as arkvue-cli unpack does", "Save Unpacked Copy"},
    {32799, ID_FILE_OPEN_SET, "File", "Open S&et...", "", 0,
     "Opens a folder of archives as one read-only set: which archive wins each name", "Open Set"},
    {32800, ID_FILE_COMPARE, "File", "Compare &With...", "", 0,
     "Compares the open archive with another, entry by entry", "Compare With"},
    {57616, ID_FILE_MRU_FILE1, "File", "Recent File", "", 0, "", ""},
    {57665, ID_APP_EXIT, "File", "E&xit", "", 0, "Quit the application; prompts to save documents",
     "Exit"},
    {32788, ID_EDIT_OPEN, "Edit", "&Open", "", 0,
     "Opens the folder, or the entry in its application; each save there can update it", "Open"},
    {32789, ID_EDIT_OPEN_WITH, "Edit", "Open &With...", "", 0,
     "Opens the entry in a program you choose; each save there can update it", "Open With"},
    {32772, ID_EDIT_EXPORT, "Edit", "Export", "", 6, "Exports the selected entries to a given path",
     "Export"},
    {32773, ID_EDIT_IMPORT, "Edit", "Import", "", 5, "Imports files to the active document",
     "Import"},
    {32774, ID_EDIT_DELETE, "Edit", "Delete", "", 7,
     "Delete selected entries from the active document", "Delete"},
    {32779, ID_EDIT_RENAME, "Edit", "Rename\tF2", "F2", 0, "Renames the currently selected entry",
     "Rename"},
    {32775, ID_EDIT_COMPRESS, "Edit", "Compress", "", 8, "Compress the selected entries",
     "Compress"},
    {32776, ID_EDIT_DECOMPRESS, "Edit", "Decompress", "", 9, "Decompress the selected entries",
     "Decompress"},
    {32793, ID_EDIT_SELECT_ALL, "Edit", "Select &All\tCtrl+A", "Ctrl+A", 0,
     "Selects every row of the list", "Select All"},
    {32794, ID_EDIT_INVERT_SELECTION, "Edit", "&Invert Selection", "", 0,
     "Selects the rows that are not selected, and only those", "Invert Selection"},
    {32801, ID_EDIT_FIND, "Edit", "Fi&nd in Entries...\tCtrl+Shift+F", "Ctrl+Shift+F", 0,
     "Searches the unpacked content of the entries for a pattern", "Find in Entries"},
    {32783, ID_EDIT_EXTRACT_ALL, "Edit", "E&xtract All...", "", 0,
     "Extracts every entry below a folder, with subfolders", "Extract All"},
    {32784, ID_EDIT_ADD_FOLDER, "Edit", "Add &Folder...", "", 0,
     "Adds the files of a folder and its subfolders", "Add Folder"},
    {32780, ID_SETTINGS_REGISTER, "Edit/Settings", "Register file extension", "", 0,
     "Register the .big extension with Arkvue", ""},
    {32787, ID_SETTINGS_SMALLEST, "Edit/Settings", "S&mallest compression", "", 0,
     "Compresses entries and packed archives as small as possible, several times slower", ""},
    {32792, ID_SETTINGS_THREADS, "Edit/Settings", "&Threads...", "", 0,
     "Sets how many threads compression and extraction may use", ""},
    {59392, ID_VIEW_TOOLBAR, "View", "&Toolbar", "", 0, "Show or hide the toolbar",
     "Toggle ToolBar"},
    {59393, ID_VIEW_STATUS_BAR, "View", "&Status Bar", "", 0, "Show or hide the status bar",
     "Toggle StatusBar"},
    {32786, ID_VIEW_PREVIEW, "View", "&Preview", "", 0,
     "Show or hide the preview of the selected entry", "Toggle Preview"},
    {32790, ID_VIEW_FOLDERS, "View", "F&olders", "", 11,
     "Shows the archive as folders, or every entry in one list", "Folders"},
    {32791, ID_VIEW_UP, "View", "&Up One Folder\tAlt+Up", "Alt+Up", 0,
     "Shows the folder above this one", "Up"},
    {32785, ID_VIEW_FILTER, "View", "&Filter\tCtrl+F", "Ctrl+F", 0,
     "Shows only the entries whose names contain a text", "Filter"},
    {32781, ID_VIEW_CLEAR_OUTPUT, "View", "&Clear output window", "", 0,
     "Clears all content of the output window", "Clear output"},
    {32796, ID_HELP_KEYS, "Help", "&Keyboard Shortcuts", "", 0,
     "Lists the keys of the window's commands", "Keyboard Shortcuts"},
    {57664, ID_APP_ABOUT, "Help", "&About Arkvue...", "", 10,
     "Display program information, version number and copyright", "About"},
};

// A menu as text: "-" for a separator, "Title>items|..." for a submenu.
std::string Describe(const QMenu* menu) {
    std::string text;
    for (const QAction* a : menu->actions()) {
        // Hidden actions are skipped, so the text lists only what a user sees.
        if (!a->isVisible()) continue;
        if (!text.empty()) text += "|";
        if (a->isSeparator()) {
            text += "-";
        } else if (a->menu() != nullptr) {
            // A submenu's items are joined with the same '|' as its parent's, so its end is not
            // marked; in the layout below Settings is last in Edit, which keeps this unambiguous.
            text += a->text().toStdString() + ">" + Describe(a->menu());
        } else {
            text += a->text().toStdString();
        }
    }
    return text;
}

QMenu* FileMenu(CBigFrame& frame) {
    // Takes the menu of the first action on the menu bar, which the layout test shows is File.
    return frame.menuBar()->actions().front()->menu();
}

}  // namespace

TEST_F(WindowTest, CommandTableGivesIdsTextsAcceleratorsPromptsAndTips) {
    // Sizes are compared first, so a command added on only one side fails here rather than
    // shifting every row after it.
    ASSERT_EQ(CommandTable().size(), std::size(kCommands));
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        const ExpectedCommand& e = kCommands[i];
        SCOPED_TRACE(e.text);
        const CommandInfo& c = CommandTable()[i];  // in menu order
        // The numeric value is checked as well as the enumerator, so renumbering an id fails even
        // when both sides use the same name.
        EXPECT_EQ(static_cast<int>(c.id), e.number);
        EXPECT_EQ(c.id, e.id);
        EXPECT_STREQ(c.menu, e.menu);
        EXPECT_STREQ(c.text, e.text);
        EXPECT_STREQ(c.shortcut, e.shortcut);
        EXPECT_EQ(c.button, e.button);
        EXPECT_STREQ(c.prompt, e.prompt);
        EXPECT_STREQ(c.tooltip, e.tooltip);

        QAction* action = Frame().Action(e.number);
        ASSERT_NE(action, nullptr);
        // The menus keep their texts; a key of their own follows a tab.
        const QString shown = action->text().section(QLatin1Char('\t'), 0, 0);
        EXPECT_EQ(shown.toStdString(), std::string(e.text).substr(0, shown.size()));
        // An empty string gives an empty sequence, so a command with no key in the table must
        // carry no shortcut on its action.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
        // The recent-file slot is only checked to be disabled; its prompt and tip are not
        // compared.
        if (e.id == ID_FILE_MRU_FILE1) {
            EXPECT_FALSE(action->isEnabled());
            continue;
        }
        EXPECT_EQ(action->statusTip().toStdString(), e.prompt);
        if (*e.tooltip != '\0') {
            EXPECT_EQ(action->toolTip().toStdString(), e.tooltip);
        }
    }
}

TEST_F(WindowTest, MenusAndToolBarFollowTheClassicLayout) {
    Names menus;
    for (const QAction* a : Frame().menuBar()->actions()) {
        // Each menu as its title, a colon and its visible items.
        menus.push_back(a->text().toStdString() + ":" + Describe(a->menu()));
    }
    EXPECT_EQ(menus,
              (Names{
                  "&File:&New|&Open...|&Close\tCtrl+W|-|Rebuild|P&roperties...|&Test Archive|Save "
                  "&Packed Copy...|Save &Unpacked Copy...|-|Open S&et...|Compare &With...|-|"
                  "Recent File|-|E&xit\tCtrl+Q",
                  "&Edit:&Open\tEnter|Open &With...|-|Export|Import|Delete\tDel|-|Rename|-|"
                  "Compress|Decompress|-|Select &All|&Invert Selection|-|Fi&nd in Entries...|-|"
                  "E&xtract All...|Add &Folder...|-|Settings>Register file extension|"
                  "S&mallest compression|&Threads...",
                  "&View:&Toolbar|&Status Bar|&Preview|-|F&olders|&Up One Folder|-|&Filter|-|"
                  "&Clear output window",
                  "&Help:&Keyboard Shortcuts|&About Arkvue...",
              }));
    // No access key is taken twice in one menu.
    std::vector<const QMenu*> all;
    // Submenus met below are appended to the vector while it is walked, so the index loop visits
    // them too; an index is used because push_back can invalidate iterators.
    for (const QAction* a : Frame().menuBar()->actions()) all.push_back(a->menu());
    for (size_t m = 0; m < all.size(); ++m) {
        std::set<int> keys;
        for (const QAction* a : all[m]->actions()) {
            if (a->menu() != nullptr) all.push_back(a->menu());
            // The key after '&' as a sequence; an empty one means the action has no access key.
            const QKeySequence key = QKeySequence::mnemonic(a->text());
            if (key.isEmpty()) continue;
            // toCombined folds the key and its modifiers into one int, so the set catches a
            // repeat.
            EXPECT_TRUE(keys.insert(key[0].toCombined()).second) << a->text().toStdString();
        }
    }

    std::vector<int> buttons;
    for (QAction* a : Frame().findChild<QToolBar*>()->actions()) {
        // Separators count as 0 and an action missing from the table stays -1, so a stray button
        // shows in the list.
        int id = a->isSeparator() ? 0 : -1;
        for (const ExpectedCommand& e : kCommands) {
            if (Frame().Action(e.id) == a) id = e.number;
        }
        buttons.push_back(id);
    }
    EXPECT_EQ(buttons,
              (std::vector<int>{ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, 0, ID_FILE_REBUILD, 0,
                                ID_EDIT_IMPORT, ID_EDIT_EXPORT, ID_EDIT_DELETE, 0, ID_EDIT_COMPRESS,
                                ID_EDIT_DECOMPRESS, 0, ID_VIEW_FOLDERS, 0, ID_APP_ABOUT}));
    // Each button has an icon of its own, the program's, at each size it
    // carries; none is a style's stand-in.
    std::vector<QImage> seen;
    for (QAction* a : Frame().findChild<QToolBar*>()->actions()) {
        if (a->isSeparator()) continue;
        SCOPED_TRACE(a->text().toStdString());
        // Exactly these three sizes; a missing or extra one fails.
        EXPECT_EQ(a->icon().availableSizes(), (QList<QSize>{{16, 16}, {22, 22}, {32, 32}}));
        const QImage image = a->icon().pixmap(16, 16).toImage();
        // Images compare by their pixels, so two buttons sharing one icon fail here.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), image), 0);
        seen.push_back(image);
    }
}

TEST_F(WindowTest, AcceleratorsReachTheDocument) {
    // The window has to be shown and active for the key clicks to reach its shortcuts.
    Frame().show();
    QApplication::setActiveWindow(&Frame());
    QTest::keyClick(&Frame(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&Frame(), Qt::Key_N, Qt::ControlModifier);
    // Each question is recorded as its kind, a space and its text; nine characters cover "OpenFile
    // " and "SaveFile ".
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].substr(0, 9), "OpenFile ");
    EXPECT_EQ(prompts.asked[1].substr(0, 9), "SaveFile ");
}

// Each command is on only when it can act: with no archive, the archive's
// own commands are off; with nothing selected, those that act on rows; on a
// read-only archive, every edit, with a tool tip that says why.
TEST_F(WindowTest, CommandsAreOnOnlyWhenTheyCanAct) {
    // Collects the ids of enabled actions; the recent-file slot and Up are left out of every set
    // compared here.
    auto on = [&] {
        std::set<int> ids;
        for (const CommandInfo& c : CommandTable())
            if (c.id != ID_FILE_MRU_FILE1 && c.id != ID_VIEW_UP &&
                Frame().Action(c.id)->isEnabled())
                ids.insert(c.id);
        return ids;
    };
    // What is on with no archive open.
    const std::set<int> always = {ID_FILE_NEW,          ID_FILE_OPEN,         ID_APP_EXIT,
                                  ID_SETTINGS_REGISTER, ID_SETTINGS_SMALLEST, ID_SETTINGS_THREADS,
                                  ID_VIEW_TOOLBAR,      ID_VIEW_STATUS_BAR,   ID_VIEW_PREVIEW,
                                  ID_VIEW_FOLDERS,      ID_VIEW_FILTER,       ID_VIEW_CLEAR_OUTPUT,
                                  ID_APP_ABOUT,         ID_HELP_KEYS,         ID_FILE_OPEN_SET};
    // Returns a copy with the extra ids; the set passed in stays as it was.
    auto with = [&](std::set<int> ids, std::initializer_list<int> more) {
        ids.insert(more);
        return ids;
    };
    EXPECT_EQ(on(), always);
    EXPECT_EQ(Frame().FolderView()->Model().rowCount(), 0);  // no tree, not even a root
    const std::string file = WriteArchive("c.big", {{"a", Bytes("1")}, {"b", Bytes("22")}});
    Open(file);
    // An open archive gives the folder tree one root row.
    EXPECT_EQ(Frame().FolderView()->Model().rowCount(), 1);
    EXPECT_EQ(Frame().SelectedCountText(), "");
    const std::set<int> open =
        with(always, {ID_FILE_CLOSE, ID_FILE_PROPERTIES, ID_EDIT_EXTRACT_ALL, ID_FILE_REBUILD,
                      ID_EDIT_IMPORT, ID_EDIT_ADD_FOLDER, ID_FILE_TEST, ID_EDIT_SELECT_ALL,
                      ID_EDIT_INVERT_SELECTION, ID_FILE_SAVE_PACKED, ID_FILE_SAVE_UNPACKED,
                      ID_FILE_COMPARE, ID_EDIT_FIND});
    const std::set<int> rows = {ID_EDIT_EXPORT, ID_EDIT_OPEN,     ID_EDIT_OPEN_WITH,
                                ID_EDIT_DELETE, ID_EDIT_COMPRESS, ID_EDIT_DECOMPRESS};
    EXPECT_EQ(on(), open);
    // Two rows turn on the commands that act on rows; Rename waits for exactly one, below.
    Select({"a", "b"});
    std::set<int> two = open;
    two.insert(rows.begin(), rows.end());
    EXPECT_EQ(on(), two);
    // Two entries of 1 and 2 bytes give a count of 2 and 3 bytes, both formatted by the current
    // locale.
    EXPECT_EQ(Frame().SelectedCountText(), QStringLiteral("Selected: %1 (%2 bytes)")
                                               .arg(QLocale().toString(2), QLocale().toString(3)));
    Select({"a"});
    EXPECT_EQ(on(), with(two, {ID_EDIT_RENAME}));
    Run(ID_FILE_CLOSE);
    EXPECT_EQ(on(), always);
    EXPECT_EQ(Frame().FolderView()->Model().rowCount(), 0);
    EXPECT_EQ(Frame().SelectedCountText(), "");

    // Another program edits it: this one reads.
    LogRecorder otherLog;
    // A second store, standing for another program, opens the file for editing without waiting;
    // the window's open of the same file then gets it read-only.
    ArchiveStore other(&otherLog, fileio::DefaultEnv());
    ASSERT_EQ(other.Open(file, ArchiveStore::Access::Edit, std::chrono::milliseconds(0)),
              ArchiveStore::Opened::Editing);
    Open(file);
    ASSERT_TRUE(Doc().Archive().IsReadOnly());
    Select({"a"});
    // Read-only keeps Export, Open and Open With and drops Delete, Rename, Compress, Decompress,
    // Import, Add Folder and Rebuild.
    EXPECT_EQ(on(), with(always, {ID_FILE_CLOSE, ID_FILE_PROPERTIES, ID_EDIT_EXTRACT_ALL,
                                  ID_EDIT_EXPORT, ID_EDIT_OPEN, ID_EDIT_OPEN_WITH, ID_FILE_TEST,
                                  ID_EDIT_SELECT_ALL, ID_EDIT_INVERT_SELECTION, ID_FILE_SAVE_PACKED,
                                  ID_FILE_SAVE_UNPACKED, ID_FILE_COMPARE, ID_EDIT_FIND}));
    // A command turned off by read-only says why in its tip, while a command still on keeps its
    // plain tip.
    EXPECT_EQ(Frame().Action(ID_EDIT_DELETE)->toolTip(),
              "The archive is read-only: it can't be changed now");
    EXPECT_EQ(Frame().Action(ID_EDIT_EXPORT)->toolTip(), "Export");
    // The window's document is closed before the other store lets go of the file.
    Run(ID_FILE_CLOSE);
    other.Close();
}

// Del on the list deletes (asking first), but not inside the filter field;
// Ctrl+W closes the archive and Ctrl+Q the window. The menus keep their texts.
TEST_F(WindowTest, DeleteCloseAndQuitKeys) {
    Open(WriteArchive("k.big", {{"a", Bytes("1")}, {"b", Bytes("2")}}));
    Frame().show();
    QApplication::setActiveWindow(&Frame());
    Select({"a"});
    // Del typed in the filter field edits the field's text; no question is asked.
    Frame().ShowFilter();
    QTest::keyClick(Frame().FilterField(), Qt::Key_Delete);
    EXPECT_TRUE(prompts.asked.empty());
    Frame().FilterField()->clear();
    List()->setFocus();
    Select({"a"});
    // The Yes answer is queued before the key, because the delete asks first.
    prompts.answers.push_back(Prompts::Answer::Yes);
    QTest::keyClick(List(), Qt::Key_Delete);
    // The delete runs as background work, so it is waited on before the rows are read.
    WaitForWork();
    EXPECT_EQ(prompts.asked, (Names{"YesNoCancel Are you sure you want to delete 1 entries?"}));
    EXPECT_EQ(Rows(), Names{"b"});
    EXPECT_EQ(Frame().Action(ID_EDIT_DELETE)->text(), "Delete\tDel");
    EXPECT_EQ(Frame().Action(ID_FILE_CLOSE)->text(), "&Close\tCtrl+W");
    EXPECT_EQ(Frame().Action(ID_APP_EXIT)->text(), "E&xit\tCtrl+Q");

    QTest::keyClick(&Frame(), Qt::Key_W, Qt::ControlModifier);
    WaitForWork();
    EXPECT_FALSE(Doc().Archive().CheckOpen());
    QTest::keyClick(&Frame(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Frame().isVisible());
}

// The first window fits the screen, every heading is whole, the Filename
// column fits the longest name, and a very long name in the preview is cut
// there rather than widening the window.
TEST_F(WindowTest, FirstWindowShowsWholeColumnsAndLongNamesNeverWidenIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(Frame().width(), screen.width());
    // At least 1000 pixels wide, or nine tenths of a screen narrower than that.
    EXPECT_GE(Frame().width(), qMin(1000, screen.width() * 9 / 10));
    // Names of 108 and 249 characters.
    const std::string longName = "art\\" + std::string(100, 'n') + ".tga";
    const std::string hugeName = std::string(249, 'h');
    Frame().resize(1600, 900);
    Frame().show();
    Open(
        WriteArchive("w.big", {{"a", Bytes("1")}, {longName, Bytes("2")}, {hugeName, Bytes("3")}}));
    QHeaderView* header = List()->horizontalHeader();
    // A column at least as wide as its heading's size hint shows the heading whole.
    for (int column = 0; column < 4; ++column)
        EXPECT_GE(List()->columnWidth(column), header->sectionSizeHint(column)) << column;
    // The longest names don't push the other columns out of view.
    int all = 0;
    for (int column = 0; column < 4; ++column) all += List()->columnWidth(column);
    // Column 0 is wider than 200 by the next check, so the second bound is below the total and the
    // total must fit the viewport: a long name widens Filename only as far as the other columns
    // stay in view.
    EXPECT_LE(all, qMax(List()->viewport()->width(), 200 + all - List()->columnWidth(0)));
    EXPECT_GT(List()->columnWidth(0), 200);

    const int width = Frame().width();
    Select({hugeName});
    Frame().UpdatePreview();
    // The preview's title is the whole name followed by its size.
    EXPECT_EQ(Frame().Preview()->Title().toStdString(), hugeName + " (1 bytes)");
    EXPECT_LE(Frame().minimumSizeHint().width(), screen.width());
    EXPECT_EQ(Frame().width(), width);
}

// Size, panes, column widths, the sort and the preview's visibility come
// back at the next start.
TEST_F(WindowTest, LayoutIsKeptForTheNextStart) {
    Open(WriteArchive("l.big", {{"b", Bytes("1")}, {"a", Bytes("22")}}));
    // A width set by hand, to be read back from the next window.
    List()->setColumnWidth(1, 177);
    // The signal is emitted directly, twice on column 2: the first click sorts ascending, the
    // second descending.
    List()->horizontalHeader()->sectionClicked(2);
    List()->horizontalHeader()->sectionClicked(2);  // descending
    Frame().Action(ID_VIEW_PREVIEW)->setChecked(false);
    Frame().resize(900, 650);
    // Replacing the window destroys the first, which stores its layout, and builds a new one that
    // reads it.
    window.emplace(prompts);  // the first window goes, a new one starts
    EXPECT_EQ(List()->columnWidth(1), 177);
    EXPECT_EQ(List()->SortColumn(), 2);
    EXPECT_TRUE(List()->SortDescending());
    EXPECT_FALSE(Frame().Action(ID_VIEW_PREVIEW)->isChecked());
    EXPECT_EQ(Frame().size(), QSize(900, 650));
    Open(WriteArchive("m.big", {{"b", Bytes("1")}, {"a", Bytes("22")}}));
    // Descending by size: a holds 2 bytes and b 1.
    EXPECT_EQ(Rows(), (Names{"a", "b"}));    // the larger first
    EXPECT_EQ(List()->columnWidth(1), 177);  // an archive fits only the names
}

// "Ready" comes back once a passing message (a tip, a progress name) goes.
TEST_F(WindowTest, StatusPaneShowsReadyWheneverNothingElseIs) {
    EXPECT_EQ(Frame().StatusText(), "Ready");
    // A status tip event sets the message; one with an empty text ends it and brings "Ready" back.
    QStatusTipEvent tip(QStringLiteral("Open an existing document"));
    QApplication::sendEvent(&Frame(), &tip);
    EXPECT_EQ(Frame().StatusText(), "Open an existing document");
    QStatusTipEvent gone{QString()};
    QApplication::sendEvent(&Frame(), &gone);
    EXPECT_EQ(Frame().StatusText(), "Ready");
    Open(WriteArchive("s.big", {{"a", Bytes("1")}}));
    // While progress runs, its current name is the status text.
    Frame().BeginProgress(true);
    Frame().ShowProgress(0, 1, QStringLiteral("a"));
    EXPECT_EQ(Frame().StatusText(), "a");
    Frame().EndProgress();
    EXPECT_EQ(Frame().StatusText(), "Ready");
}

TEST_F(WindowTest, TitleAndStatusPaneShowTheOpenArchive) {
    // The title is the base title alone until an archive opens, then " - " and the archive's path.
    EXPECT_EQ(Frame().windowTitle(), "Title");
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 0");
    const std::string path = WriteArchive("a.big", {{"one", Bytes("1")}, {"two", Bytes("22")}});
    Open(path);
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Title - " + path);
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 2");
    Run(ID_FILE_CLOSE);
    EXPECT_EQ(Frame().windowTitle(), "Title");
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 0");
    EXPECT_TRUE(Rows().empty());
}

// A journal this program did not write: the pane says it was left alone, the
// status bar marks the archive read-only, and an edit says how to go on.
TEST_F(WindowTest, AJournalLeftAloneShowsTheArchiveReadOnly) {
    const std::string path = WriteArchive("m.big", {{"one", Bytes("1")}});
    // A Replace journal naming victim.txt as its new file, written at the archive's journal path
    // before the archive opens.
    Journal j;
    j.kind = Journal::Kind::Replace;
    j.newFile = WriteFile("victim.txt", "mine");
    WriteBytes(journal::PathFor(path), journal::Encode(j));
    prompts.files.push_back(path);
    Run(ID_FILE_OPEN);
    const std::string journalPath = Doc().Archive().JournalLeftAlone();
    EXPECT_NE(
        Text().find("warning: " + journalPath + " was left alone: this program did not write it. " +
                    path + " is opened read-only"),
        std::string::npos)
        << Text();
    EXPECT_EQ(Frame().ReadOnlyText(), "Read-only");
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 1");
    Run(ID_VIEW_CLEAR_OUTPUT);
    // The rename is refused, with a message naming the journal to remove.
    RenameAt(Doc().Archive(), 0, "two");
    EXPECT_NE(Text().find("Can't change " + path + ": this program did not write " + journalPath +
                          ". Remove that file to edit the archive"),
              std::string::npos)
        << Text();
    // victim.txt keeps its bytes, so the journal was not carried out.
    EXPECT_EQ(ReadBytes(dir.File("victim.txt")), Bytes("mine"));
    Run(ID_FILE_CLOSE);
    EXPECT_EQ(Frame().ReadOnlyText(), "");
}

TEST_F(WindowTest, HeaderClicksSortByEachColumnWithTiesInDirectoryOrder) {
    // Sizes 3, 8, 3, 1, 8; alpha and echo declare 10FB streams of 200 and
    // 100 bytes; offsets rise in directory order.
    auto packed = [](size_t declared) { return Cat({Header(declared), Bytes("xyz")}); };
    Open(WriteArchive("sort.big", {{"delta", Bytes("ddd")},
                                   {"alpha", packed(200)},
                                   {"charlie", Bytes("ccc")},
                                   {"bravo", Bytes("b")},
                                   {"echo", packed(100)}}));
    Frame().show();
    // Lets the shown window lay out before the header is clicked.
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(), (Names{"delta", "alpha", "charlie", "bravo", "echo"}));
    EXPECT_EQ(List()->Model().index(1, 3).data().toString(), "yes (200)");
    EXPECT_EQ(List()->Model().index(0, 3).data().toString(), "no");
    EXPECT_EQ(List()->Model().index(0, 2).data().toString(), "3");

    struct Click {
        int column;
        bool descending;
        Names rows;
    };
    // A click on a new column sorts it ascending, a second click on the same column descending,
    // and ties keep directory order both ways: by size, bravo's 1 comes first, delta before
    // charlie at 3 and alpha before echo at 8, and descending still puts alpha before echo and
    // delta before charlie. Column 3 puts the plain "no" rows first in directory order, then
    // echo's 100 before alpha's 200.
    const Click kClicks[] = {
        {2, false, {"bravo", "delta", "charlie", "alpha", "echo"}},
        {2, true, {"alpha", "echo", "delta", "charlie", "bravo"}},
        {1, false, {"delta", "alpha", "charlie", "bravo", "echo"}},
        {1, true, {"echo", "bravo", "charlie", "alpha", "delta"}},
        {0, false, {"alpha", "bravo", "charlie", "delta", "echo"}},
        {0, true, {"echo", "delta", "charlie", "bravo", "alpha"}},
        {3, false, {"delta", "charlie", "bravo", "echo", "alpha"}},
        {3, true, {"alpha", "echo", "delta", "charlie", "bravo"}},
    };
    QHeaderView* header = List()->horizontalHeader();
    for (const Click& click : kClicks) {
        // Ten pixels into the section, at half the header's height, lands on that column's
        // heading.
        const QPoint at(header->sectionViewportPosition(click.column) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(List()->SortColumn(), click.column);
        EXPECT_EQ(List()->SortDescending(), click.descending);
        EXPECT_EQ(Rows(), click.rows) << "column " << click.column;
    }
}

TEST_F(WindowTest, SizesAreGroupedByTheLocale) {
    // The default locale is set for each format and put back to the system's at the end, so later
    // tests keep their own grouping.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(EntryModel::FormatSize(1234567), "1,234,567");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(EntryModel::FormatSize(1234567), "1.234.567");
    QLocale::setDefault(QLocale::system());
}

// Paths beyond ASCII (and beyond the ANSI code page on Windows) open, take
// an import, and save.
TEST_F(WindowTest, ArchivesAtPathsBeyondAsciiOpenAndSave) {
    // PathFromUtf8 converts the UTF-8 name into a path for std::filesystem.
    std::filesystem::create_directory(PathFromUtf8(dir.File("Mod\u00e9 \u65e5\u672c")));
    const std::string path =
        WriteArchive("Mod\u00e9 \u65e5\u672c/\u00fcber.big", {{"a", Bytes("1")}});
    Open(path);
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Title - " + path);
    prompts.fileLists.push_back({WriteFile("Mod\u00e9 \u65e5\u672c/n\u00e4me.txt", "new")});
    Run(ID_EDIT_IMPORT);
    Run(ID_FILE_CLOSE);
    prompts.files.push_back(path);
    Run(ID_FILE_OPEN);
    // After closing and opening again, the imported entry keeps its non-ASCII name.
    EXPECT_EQ(Rows(), (Names{"a", "n\u00e4me.txt"})) << Text();
    EXPECT_EQ(Doc().RecentFiles().front().toStdString(), path);
}

TEST_F(WindowTest, SelectionIsRestoredByNameWithoutRegardToCase) {
    Open(WriteArchive("a.big", {{"alpha", Bytes("1")}, {"bravo", Bytes("2")}, {"charlie", {}}}));
    Select({"alpha", "charlie"});
    // An import moves the rows: the same names stay selected.
    prompts.fileLists.push_back({WriteFile("aardvark", "new")});
    Run(ID_EDIT_IMPORT);
    EXPECT_EQ(Rows(), (Names{"alpha", "bravo", "charlie", "aardvark"}));
    EXPECT_EQ(SelectedRows(), (Names{"alpha", "charlie"}));
    // Another archive with the names in other letter case and other rows.
    prompts.files.push_back(WriteArchive(
        "b.big", {{"Bravo", Bytes("2")}, {"Charlie", {}}, {"delta", {}}, {"ALPHA", Bytes("1")}}));
    Run(ID_FILE_OPEN);
    // b.big's names are matched to the old selection without regard to case; the selected rows
    // come in b.big's order, Charlie before ALPHA, and delta, never selected, stays out.
    EXPECT_EQ(SelectedRows(), (Names{"Charlie", "ALPHA"}));
}

// Rename through the list's editor, started as F2 starts it.
class RenameTest : public WindowTest {
protected:
    // Every rename test starts with two.txt's editor open, as F2 leaves it.
    void SetUp() override {
        Open(WriteArchive("r.big", {{"one.txt", Bytes("1")}, {"two.txt", Bytes("22")}}));
        Frame().show();
        Select({"two.txt"});
        Frame().Action(ID_EDIT_RENAME)->trigger();
        editor = qobject_cast<QLineEdit*>(List()->indexWidget(List()->currentIndex()));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), "two.txt");
    }
    // Types `text` over the whole name, as a keyboard whose keys give any
    // character, and ends the edit with `key`.
    void Type(const QString& text, Qt::Key key) {
        // Selecting all first makes the typed text replace the name rather than add to it.
        editor->selectAll();
        for (const QChar c : text) {
            // Key_unknown carrying the character as its text lets any character arrive, whatever
            // key would give it.
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), {});
        }
        End(key);
    }
    // The editor commits and the list asks for the rename through queued
    // calls, one after the other.
    void End(Qt::Key key) {
        QTest::keyClick(editor, key);
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
        WaitForWork();
        // The editor is either deleted, which the QPointer reports as null, or hidden.
        EXPECT_TRUE(editor.isNull() || !editor->isVisible());
    }
    // The text of the editor a refused rename opens again; empty without one.
    QString Reopened() {
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
        // Fetched again, since a refused rename opens a new editor at the current row.
        editor = qobject_cast<QLineEdit*>(List()->indexWidget(List()->currentIndex()));
        return editor.isNull() ? QString() : editor->text();
    }
    Names EngineNames() {
        Names names;
        for (const EntryInfo& e : Doc().Archive().Entries()) names.push_back(e.name);
        return names;
    }
    // A QPointer reads as null once the editor is deleted, so the helpers can test it after each
    // edit ends.
    QPointer<QLineEdit> editor;
};

TEST_F(RenameTest, NewNameRenamesTheEntry) {
    Type("three.txt", Qt::Key_Return);
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "three.txt"}));
    EXPECT_EQ(Rows(), (Names{"one.txt", "three.txt"}));
    EXPECT_EQ(SelectedRows(), Names{});  // a renamed entry is not selected again
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Reopened(), "");
}

TEST_F(RenameTest, Windows1252LettersBecomeSingleBytes) {
    Type(QString::fromUtf8("caf\u00e9\u20ac\u0152.txt"), Qt::Key_Return);
    // In Windows-1252 é is 0xE9, € 0x80 and Œ 0x8C, so each letter is stored as one byte.
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "caf\xe9\x80\x8c.txt"}));
    // The model shows the stored bytes as Unicode again.
    EXPECT_EQ(List()->Model().NameAt(1), QString::fromUtf8("caf\u00e9\u20ac\u0152.txt"));
    // The filter finds the entry by those letters too.
    Frame().ShowFilter();
    // "É€" finds "é€": the filter ignores letter case for these letters too.
    Frame().FilterField()->setText(QString::fromUtf8("\u00c9\u20ac"));
    EXPECT_EQ(Rows(), (Names{"caf\u00e9\u20ac\u0152.txt"}));
}

TEST_F(RenameTest, UnchangedNameConfirmedIsRefusedByTheEngine) {
    // Ending at once confirms the unchanged name, which the engine refuses with an error.
    End(Qt::Key_Return);
    EXPECT_EQ(Lines(),
              (Names{"error: Can't rename two.txt to two.txt - file is already in bigfile"}));
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "two.txt"}));
    // Unchanged, there is nothing to offer again; a name taken by another
    // entry stays in an editor, as typed.
    ASSERT_EQ(Reopened(), "");
    Select({"two.txt"});
    Frame().Action(ID_EDIT_RENAME)->trigger();
    ASSERT_EQ(Reopened(), "two.txt");
    // ONE.txt differs from one.txt only in case and is refused as taken; the editor reopens with
    // the typed text.
    Type("ONE.txt", Qt::Key_Return);
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "two.txt"}));
    ASSERT_EQ(Reopened(), "ONE.txt");
    // Typing a free name in the reopened editor renames the entry.
    Type("three.txt", Qt::Key_Return);
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "three.txt"}));
}

// The editor commits when the user goes on to another row: refused, the
// name is not offered again there.
TEST_F(RenameTest, ARefusalAfterGoingOnOffersNothing) {
    // Escape closes the first editor; after one.txt is selected, setData stands for the commit the
    // editor makes when the user leaves the row.
    End(Qt::Key_Escape);
    Select({"one.txt"});
    List()->Model().setData(List()->Model().index(1, 0), QStringLiteral("ONE.txt"), Qt::EditRole);
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    WaitForWork();
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "two.txt"}));
    EXPECT_EQ(Reopened(), "");
}

TEST_F(RenameTest, EscapeRequestsNothing) {
    Type("three.txt", Qt::Key_Escape);
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "two.txt"}));
    EXPECT_EQ(Text(), "");
    // No refresh happened, so Escape started no work at all.
    EXPECT_EQ(refreshes, 0);
}

TEST_F(RenameTest, CharacterOutsideWindows1252GivesOneErrorAndNoRename) {
    // Ω has no Windows-1252 byte: one error line, no rename, and the editor reopens with the typed
    // name.
    Type(QString::fromUtf8("\u03a9.txt"), Qt::Key_Return);
    EXPECT_EQ(Lines(), (Names{"error: Can't use \u03a9.txt as an entry name - names in an archive "
                              "are Windows-1252, which has no \u03a9"}));
    EXPECT_EQ(EngineNames(), (Names{"one.txt", "two.txt"}));
    EXPECT_EQ(Reopened(), QString::fromUtf8("\u03a9.txt"));
}

TEST_F(WindowTest, RenameWithoutCurrentRowDoesNothing) {
    Open(WriteArchive("r.big", {{"one.txt", Bytes("1")}}));
    // Open selects no row, so there is no current row and no editor opens.
    Frame().Action(ID_EDIT_RENAME)->trigger();
    EXPECT_EQ(List()->indexWidget(List()->Model().index(0, 0)), nullptr);
    EXPECT_EQ(Text(), "");
}

TEST_F(WindowTest, LastFolderIsStoredWithTheDocumentAndOfferedByTheNextOpen) {
    // The filter as the prompt receives it: descriptions and their patterns separated by '|',
    // ending in "||".
    const std::string filter = "Supported Types|*.big;*.abg;*.viv|All files|*.*||";
    const std::string path = WriteArchive("a.big", {{"one", Bytes("1")}});
    prompts.files.push_back(path);
    Run(ID_FILE_OPEN);
    // prompts.files held only one path, so the second Open gets no answer and is cancelled.
    Run(ID_FILE_OPEN);  // cancelled
    const std::string folder = Native(dir.Path().string() + "/");
    // The first prompt offers no folder and no file; the second offers the folder of the archive
    // just opened and its path.
    EXPECT_EQ(prompts.asked, (Names{"OpenFile [] [] " + filter,
                                    "OpenFile [" + folder + "] [" + path + "] " + filter}));
    EXPECT_EQ(Doc().LastFolder().toStdString(), folder);
    EXPECT_FALSE(QSettings().contains("Settings/Last folder"));  // not before the document goes

    // Destroying the window is what writes the folder to the settings.
    window.reset();
    EXPECT_EQ(QSettings().value("Settings/Last folder").toString().toStdString(), folder);
    window.emplace(prompts);
    prompts.asked.clear();
    Run(ID_FILE_OPEN);
    // The new window offers the stored folder, but no file.
    EXPECT_EQ(prompts.asked, (Names{"OpenFile [" + folder + "] [] " + filter}));
}

TEST_F(WindowTest, RecentFilesOpenThroughTheEngine) {
    const std::string a = WriteArchive("a.big", {{"from-a", Bytes("1")}});
    const std::string b = WriteArchive("b.big", {{"from-b", Bytes("2")}});
    Open(a);
    Open(b);
    EXPECT_EQ(Doc().RecentFiles(),
              (QStringList{QString::fromStdString(b), QString::fromStdString(a)}));
    // The settings list it under File2, the second place.
    EXPECT_EQ(QSettings().value("Recent File List/File2").toString().toStdString(), a);
    QAction* recentA = nullptr;
    Names texts;
    for (QAction* action : FileMenu(Frame())->actions()) {
        // Recent entries in the File menu carry a "recent" property, the Clear entry among them.
        if (!action->property("recent").isValid()) continue;
        texts.push_back(action->text().toStdString());
        if (action->text().endsWith(QString::fromStdString(a))) recentA = action;
    }
    // Numbered from 1 with an access key, newest first.
    EXPECT_EQ(texts, (Names{"&1 " + b, "&2 " + a, "C&lear Recent Files"}));
    ASSERT_NE(recentA, nullptr);
    recentA->trigger();
    WaitForWork();
    EXPECT_EQ(Doc().Archive().Path(), a);
    EXPECT_EQ(Rows(), (Names{"from-a"}));
    EXPECT_EQ(Frame().windowTitle().toStdString(), "Title - " + a);
    // Opening a again moves it to the front.
    EXPECT_EQ(Doc().RecentFiles().front().toStdString(), a);

    // One opened as a file manager or a command line opens it is recent too.
    const std::string c = WriteArchive("c.big", {{"from-c", Bytes("3")}});
    Doc().OpenAtStart(QString::fromStdString(c));
    WaitForWork();
    EXPECT_EQ(Doc().RecentFiles().front().toStdString(), c);
    for (QAction* action : FileMenu(Frame())->actions())
        if (action->text() == "C&lear Recent Files") action->trigger();
    EXPECT_TRUE(Doc().RecentFiles().isEmpty());
    int left = 0;
    for (QAction* action : FileMenu(Frame())->actions())
        left += action->property("recent").isValid() ? 1 : 0;
    // Clearing removes every action tagged recent, the Clear entry with them.
    EXPECT_EQ(left, 0);
}

// Select All and Invert Selection act on the list's rows; Test Archive
// says in a box what `verify` found; the keys are listed.
TEST_F(WindowTest, SelectionCommandsTestArchiveAndKeys) {
    const std::string file =
        WriteArchive("s.big", {{"a", Bytes("1")}, {"b", Bytes("2")}, {"c", Bytes("3")}});
    Open(file);
    Select({"a"});
    // From a alone, inverting gives the other two rows and only those.
    Frame().Action(ID_EDIT_INVERT_SELECTION)->trigger();
    EXPECT_EQ(SelectedRows(), (Names{"b", "c"}));
    Frame().Action(ID_EDIT_SELECT_ALL)->trigger();
    EXPECT_EQ(SelectedRows(), (Names{"a", "b", "c"}));
    Run(ID_FILE_TEST);
    // prompts.told records each message box as its title, a colon and its text.
    EXPECT_EQ(prompts.told, (Names{"Test Archive: " + file + ": 3 entries, 0 problems"}));
    EXPECT_TRUE(Frame().KeysText().contains(QStringLiteral("Select All")));
    // The keys list shows Ctrl+A in the platform's native text, so the expected text is built the
    // same way.
    EXPECT_TRUE(Frame().KeysText().contains(
        QKeySequence(QStringLiteral("Ctrl+A")).toString(QKeySequence::NativeText)));
}

// The two copies, of a plain archive after an edit and of a packed one: the
// packed copy unpacks to the archive's bytes, the unpacked copy is them.
TEST_F(WindowTest, SavedCopiesAreTheArchivePackedAndUnpacked) {
    const std::string plain = WriteArchive("plain.big", {{"a.ini", Bytes("[a]\nx=1\n")}});
    Open(plain);
    Select({"a.ini"});
    // Compressing edits the archive in place; the bytes read next are those after the edit.
    Run(ID_EDIT_COMPRESS);
    // Output is cleared so only the two copy lines remain for the check below.
    Run(ID_VIEW_CLEAR_OUTPUT);
    const std::vector<uint8_t> edited = ReadBytes(plain);
    prompts.files.push_back(dir.File("p.big"));
    Run(ID_FILE_SAVE_PACKED);
    prompts.files.push_back(dir.File("u.big"));
    Run(ID_FILE_SAVE_UNPACKED);
    EXPECT_EQ(ReadBytes(dir.File("u.big")), edited);
    std::vector<uint8_t> unpacked = ReadBytes(dir.File("p.big"));
    // The packed copy must be one 10FB stream whose unpacking gives the edited archive byte for
    // byte.
    ASSERT_TRUE(Is10FB(unpacked.data(), unpacked.size()));
    ASSERT_TRUE(Decompress10FB(unpacked));
    EXPECT_EQ(unpacked, edited);
    EXPECT_EQ(Lines(), (Names{"Packed " + plain + " to " + dir.File("p.big"),
                              "Copied " + plain + " to " + dir.File("u.big")}));

    // Opened packed, the unpacked copy is its working copy's bytes.
    Open(dir.File("p.big"));
    prompts.files.push_back(dir.File("u2.big"));
    Run(ID_FILE_SAVE_UNPACKED);
    EXPECT_EQ(ReadBytes(dir.File("u2.big")), edited);
    // Its own files are no place for a copy: refused, and untouched.
    const std::vector<uint8_t> packed = ReadBytes(dir.File("p.big"));
    // Both the open archive's path and the packed file it was opened from are refused as a target.
    for (const std::string& own : {Doc().Archive().Path(), dir.File("p.big")}) {
        Run(ID_VIEW_CLEAR_OUTPUT);
        prompts.files.push_back(own);
        Run(ID_FILE_SAVE_PACKED);
        EXPECT_EQ(Lines(),
                  Names{"error: " + own + " is the open archive: a copy needs another file"});
    }
    EXPECT_EQ(ReadBytes(Doc().Archive().Path()), edited);
    EXPECT_EQ(ReadBytes(dir.File("p.big")), packed);
}

#ifdef Q_OS_WIN
// On Windows the file types go to the current user's classes: no
// administrator is needed.
TEST_F(WindowTest, RegisterFileExtensionWritesTheCurrentUsersClasses) {
    // QSettings in NativeFormat reads the registry, where "Default" names a key's default value.
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"),
                      QSettings::NativeFormat);
    Frame().Action(ID_SETTINGS_REGISTER)->trigger();
    // The registered commands name the running binary, quoted, with native separators.
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    for (const char* extension : {".big", ".abg", ".viv"})
        EXPECT_EQ(classes.value(QString::fromLatin1(extension) + "/Default").toString(),
                  "DEZID.Document")
            << extension;
    EXPECT_EQ(classes.value("DEZID.Document/Default").toString(), "BIG Archive");
    EXPECT_EQ(classes.value("DEZID.Document/DefaultIcon/Default").toString(),
              "\"" + program + "\",0");
    EXPECT_EQ(classes.value("DEZID.Document/shell/open/command/Default").toString(),
              "\"" + program + "\" \"%1\"");
    EXPECT_EQ(classes.value("DEZID.Document/shell/extract/Default").toString(), "Extract Here");
    EXPECT_EQ(classes.value("DEZID.Document/shell/extract/command/Default").toString(),
              "\"" + program + "\" --extract-here \"%1\"");
    EXPECT_EQ(Text(), "");
    // The keys written are removed so the registry is left as the test found it.
    for (const char* key : {".big", ".abg", ".viv", "DEZID.Document"}) classes.remove(key);
}
#else
TEST_F(WindowTest, RegisterFileExtensionWritesDesktopEntryAndMimeType) {
    // The environment must set XDG_DATA_HOME; every file registered goes below it.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    const QString desktop = data + "/applications/arkvue.desktop";
    const QString mime = data + "/mime/packages/arkvue.xml";
    // Removed first, so what is read below was written by this trigger.
    QFile::remove(desktop);
    QFile::remove(mime);
    Frame().Action(ID_SETTINGS_REGISTER)->trigger();
    auto read = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(file.readAll());
    };
    // The package's own files, the entry naming this program (no installed
    // one runs the tests).
    QString expected = read(":/desktop/arkvue.desktop.in");
    // The template's exec placeholder becomes the quoted path of the running binary.
    expected.replace("@ARKVUE_EXEC@", "\"" + QCoreApplication::applicationFilePath() + "\"");
    const QString entry = read(desktop);
    EXPECT_EQ(entry, expected);
    EXPECT_TRUE(entry.contains("MimeType=application/x-big-archive;"));
    EXPECT_TRUE(
        entry.contains("Actions=extract-here;\n\n[Desktop Action extract-here]\n"
                       "Name=Extract Here\nExec=\"" +
                       QCoreApplication::applicationFilePath() + "\" --extract-here %f\n"));
    const QString types = read(mime);
    EXPECT_EQ(types, read(":/desktop/arkvue-mime.xml"));
    for (const char* glob : {"*.big", "*.abg", "*.viv"}) {
        EXPECT_TRUE(types.contains(QStringLiteral("<glob pattern=\"%1\"/>").arg(glob))) << glob;
    }
    // The MIME type also matches a file by the string at offset 0.
    EXPECT_TRUE(types.contains("<match type=\"string\" value=\"BIGF\" offset=\"0\"/>"));
    // The file type and the program show the application's icon.
    EXPECT_TRUE(entry.contains("Icon=arkvue\n"));
    EXPECT_TRUE(types.contains("<icon name=\"arkvue\"/>"));
    EXPECT_TRUE(read(data + "/icons/hicolor/scalable/apps/arkvue.svg").startsWith("<svg "));
    EXPECT_EQ(Text(), "");
}
#endif

// The icon is drawn in every size.
TEST_F(WindowTest, TheApplicationHasItsIcon) {
    const QIcon icon = AppIcon();
    // Six sizes, and a pixmap at 32 that renders.
    EXPECT_EQ(icon.availableSizes().size(), 6);
    EXPECT_FALSE(icon.pixmap(32).isNull());
}
