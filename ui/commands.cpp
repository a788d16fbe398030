/*
 * Holds the window's single table of commands and the tool bar's button order, both built on first
 * use and kept for the whole run. Menus, accelerators, status-bar prompts and tool tips are read
 * from the rows of CommandTable, and FindCommand looks up one row by id. ToolBarLayout lists ids
 * in button order, with 0 marking a separator.
 */
#include "ui/commands.h"

const std::vector<CommandInfo>& CommandTable() {
    // A function-local static is built once, on the first call, and is never rebuilt, so the row
    // pointers that FindCommand hands out stay valid for the rest of the run. Every string field
    // is a literal, never null, and an absent prompt or tool tip is "", so callers can read any
    // field without a null check. In a text such as "&New\tCtrl+N", the '&' marks the mnemonic
    // letter for Qt menus, and the part after the tab only repeats the shortcut field for display.
    static const std::vector<CommandInfo> kTable = {
        {ID_FILE_NEW, "ID_FILE_NEW", "File", "&New\tCtrl+N", "Ctrl+N", 1, "Create a new document",
         "New"},
        {ID_FILE_OPEN, "ID_FILE_OPEN", "File", "&Open...\tCtrl+O", "Ctrl+O", 2,
         "Open an existing document", "Open"},
        {ID_FILE_CLOSE, "ID_FILE_CLOSE", "File", "&Close", "", 3, "Close the active document",
         "Close"},
        {ID_FILE_REBUILD, "ID_FILE_REBUILD", "File", "Rebuild", "", 4,
         "Rebuilds the complete bigfile", "Rebuild"},
        {ID_FILE_PROPERTIES, "ID_FILE_PROPERTIES", "File", "P&roperties...", "", 0,
         "Shows the figures of the open archive", "Properties"},
        {ID_FILE_TEST, "ID_FILE_TEST", "File", "&Test Archive", "", 0,
         "Checks every entry of the archive, as arkvue-cli verify does", "Test Archive"},
        {ID_FILE_MRU_FILE1, "ID_FILE_MRU_FILE1", "File", "Recent File", "", 0, "", ""},
        {ID_APP_EXIT, "ID_APP_EXIT", "File", "E&xit", "", 0,
         "Quit the application; prompts to save documents", "Exit"},
        {ID_EDIT_OPEN, "ID_EDIT_OPEN", "Edit", "&Open", "", 0,
         "Opens the folder, or the entry in its application; each save there can update it",
         "Open"},
        {ID_EDIT_OPEN_WITH, "ID_EDIT_OPEN_WITH", "Edit", "Open &With...", "", 0,
         "Opens the entry in a program you choose; each save there can update it", "Open With"},
        {ID_EDIT_EXPORT, "ID_EDIT_EXPORT", "Edit", "Export", "", 6,
         "Exports the selected entries to a given path", "Export"},
        {ID_EDIT_IMPORT, "ID_EDIT_IMPORT", "Edit", "Import", "", 5,
         "Imports files to the active document", "Import"},
        {ID_EDIT_DELETE, "ID_EDIT_DELETE", "Edit", "Delete", "", 7,
         "Delete selected entries from the active document", "Delete"},
        {ID_EDIT_RENAME, "ID_EDIT_RENAME", "Edit", "Rename\tF2", "F2", 0,
         "Renames the currently selected entry", "Rename"},
        {ID_EDIT_COMPRESS, "ID_EDIT_COMPRESS", "Edit", "Compress", "", 8,
         "Compress the selected entries", "Compress"},
        {ID_EDIT_DECOMPRESS, "ID_EDIT_DECOMPRESS", "Edit", "Decompress", "", 9,
         "Decompress the selected entries", "Decompress"},
        {ID_EDIT_SELECT_ALL, "ID_EDIT_SELECT_ALL", "Edit", "Select &All\tCtrl+A", "Ctrl+A", 0,
         "Selects every row of the list", "Select All"},
        {ID_EDIT_INVERT_SELECTION, "ID_EDIT_INVERT_SELECTION", "Edit", "&Invert Selection", "", 0,
         "Selects the rows that are not selected, and only those", "Invert Selection"},
        {ID_EDIT_EXTRACT_ALL, "ID_EDIT_EXTRACT_ALL", "Edit", "E&xtract All...", "", 0,
         "Extracts every entry below a folder, with subfolders", "Extract All"},
        {ID_EDIT_ADD_FOLDER, "ID_EDIT_ADD_FOLDER", "Edit", "Add &Folder...", "", 0,
         "Adds the files of a folder and its subfolders", "Add Folder"},
        {ID_SETTINGS_REGISTER, "ID_SETTINGS_REGISTER", "Edit/Settings", "Register file extension",
         "", 0, "Register the .big extension with Arkvue", ""},
        {ID_SETTINGS_SMALLEST, "ID_SETTINGS_SMALLEST", "Edit/Settings", "S&mallest compression", "",
         0, "Compresses entries and packed archives as small as possible, several times slower",
         ""},
        {ID_SETTINGS_THREADS, "ID_SETTINGS_THREADS", "Edit/Settings", "&Threads...", "", 0,
         "Sets how many threads compression and extraction may use", ""},
        {ID_VIEW_TOOLBAR, "ID_VIEW_TOOLBAR", "View", "&Toolbar", "", 0, "Show or hide the toolbar",
         "Toggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "ID_VIEW_STATUS_BAR", "View", "&Status Bar", "", 0,
         "Show or hide the status bar", "Toggle StatusBar"},
        {ID_VIEW_PREVIEW, "ID_VIEW_PREVIEW", "View", "&Preview", "", 0,
         "Show or hide the preview of the selected entry", "Toggle Preview"},
        {ID_VIEW_FOLDERS, "ID_VIEW_FOLDERS", "View", "F&olders", "", 11,
         "Shows the archive as folders, or every entry in one list", "Folders"},
        {ID_VIEW_UP, "ID_VIEW_UP", "View", "&Up One Folder\tAlt+Up", "Alt+Up", 0,
         "Shows the folder above this one", "Up"},
        {ID_VIEW_FILTER, "ID_VIEW_FILTER", "View", "&Filter\tCtrl+F", "Ctrl+F", 0,
         "Shows only the entries whose names contain a text", "Filter"},
        {ID_VIEW_CLEAR_OUTPUT, "ID_VIEW_CLEAR_OUTPUT", "View", "&Clear output window", "", 0,
         "Clears all content of the output window", "Clear output"},
        {ID_HELP_KEYS, "ID_HELP_KEYS", "Help", "&Keyboard Shortcuts", "", 0,
         "Lists the keys of the window's commands", "Keyboard Shortcuts"},
        {ID_APP_ABOUT, "ID_APP_ABOUT", "Help", "&About Arkvue...", "", 10,
         "Display program information, version number and copyright", "About"},
    };
    // The reference outlives every caller, because the table is static.
    return kTable;
}

// A linear scan of the 32 rows, which is cheap at this size. It returns null for an id without a
// row: ID_FILE_SAVE_PACKED, ID_FILE_SAVE_UNPACKED, ID_FILE_OPEN_SET, ID_FILE_COMPARE and
// ID_EDIT_FIND are declared but have no row, so callers must handle null.
const CommandInfo* FindCommand(CommandId id) {
    for (const CommandInfo& c : CommandTable()) {
        // The address points into the static table, so it stays valid after this returns.
        if (c.id == id) return &c;
    }
    // Reached for any id without a row; see above.
    return nullptr;
}

// The order here, not the table's button numbers, sets where each button sits. Folders has button
// 11 and About has 10, yet Folders comes first here.
const std::vector<int>& ToolBarLayout() {
    // Each 0 is a separator between groups: file, rebuild, import/export/delete, compression,
    // folders and about.
    static const std::vector<int> kLayout = {
        ID_FILE_NEW,
        ID_FILE_OPEN,
        ID_FILE_CLOSE,
        0,
        ID_FILE_REBUILD,
        0,
        ID_EDIT_IMPORT,
        ID_EDIT_EXPORT,
        ID_EDIT_DELETE,
        0,
        ID_EDIT_COMPRESS,
        ID_EDIT_DECOMPRESS,
        0,
        ID_VIEW_FOLDERS,
        0,
        ID_APP_ABOUT,
    };
    // Static like the command table, so the reference stays valid for the whole run.
    return kLayout;
}
