#pragma once

#include <vector>

// The command ids of the window, with their historical numbers: menus, tool
// bar, accelerators and the document's handlers all go by them.
enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_REBUILD = 32771,
    ID_FILE_MRU_FILE1 = 57616,
    ID_APP_EXIT = 57665,
    ID_EDIT_EXPORT = 32772,
    ID_EDIT_IMPORT = 32773,
    ID_EDIT_DELETE = 32774,
    ID_EDIT_RENAME = 32779,
    ID_EDIT_COMPRESS = 32775,
    ID_EDIT_DECOMPRESS = 32776,
    ID_SETTINGS_REGISTER = 32780,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VIEW_CLEAR_OUTPUT = 32781,
    ID_APP_ABOUT = 57664,
    // Commands the classic window did not have.
    ID_FILE_PROPERTIES = 32782,
    ID_EDIT_EXTRACT_ALL = 32783,
    ID_EDIT_ADD_FOLDER = 32784,
    ID_VIEW_FILTER = 32785,
    ID_VIEW_PREVIEW = 32786,
    ID_SETTINGS_SMALLEST = 32787,
    ID_EDIT_OPEN = 32788,
    ID_EDIT_OPEN_WITH = 32789,
    ID_VIEW_FOLDERS = 32790,
    ID_VIEW_UP = 32791,
    ID_SETTINGS_THREADS = 32792,
    ID_EDIT_SELECT_ALL = 32793,
    ID_EDIT_INVERT_SELECTION = 32794,
    ID_FILE_TEST = 32795,
    ID_HELP_KEYS = 32796,
    ID_FILE_SAVE_PACKED = 32797,
    ID_FILE_SAVE_UNPACKED = 32798,
    ID_FILE_OPEN_SET = 32799,
    ID_FILE_COMPARE = 32800,
    ID_EDIT_FIND = 32801,
};

// One row of the command table: where the command sits in the menu (a path
// of menu titles and the item's text, "\t" before the accelerator's name),
// its accelerator, its place among the tool bar's buttons (0: none), the
// status-bar prompt and the tool tip.
struct CommandInfo {
    CommandId id;
    const char* name;
    const char* menu;  // "File", "Edit", "Edit/Settings", "View", "Help"
    const char* text;
    const char* shortcut;  // "" for none
    int button;
    const char* prompt;
    const char* tooltip;
};

// Every command, in menu order.
const std::vector<CommandInfo>& CommandTable();
const CommandInfo* FindCommand(CommandId id);

// The tool bar: command ids in order, 0 for a separator.
const std::vector<int>& ToolBarLayout();
