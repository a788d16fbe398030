#pragma once

#include <QString>

// When a command can act: the window enables its menu items, buttons and
// keys by this rule, and says why an edit is off on a read-only archive.
struct CommandContext {
    bool open = false;      // an archive is open
    bool readOnly = false;  // and can't be changed now
    int selected = 0;       // rows selected in the list (a folder row counts once)
};

bool CanRun(int id, const CommandContext& context);

// The tool tip of a command that is off because the archive is read-only;
// empty for any other.
QString WhyOff(int id, const CommandContext& context);
