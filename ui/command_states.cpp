/*
 * Decides whether a command can run. Each command id maps to one requirement, and CanRun checks
 * that requirement against whether an archive is open, whether it is read-only and how many rows
 * are selected. WhyOff gives a reason only for an editing command that is off because the open
 * archive is read-only.
 */
#include "ui/command_states.h"

#include "ui/commands.h"

namespace {

enum class Needs { Nothing, Archive, Edit, Selection, EditSelection, EditOne };

// Any id without a case here falls to Nothing, so a command added later is always enabled until it
// gets a case.
Needs NeedsOf(int id) {
    switch (id) {
        case ID_FILE_CLOSE:
        case ID_FILE_PROPERTIES:
        case ID_FILE_TEST:
        case ID_FILE_SAVE_PACKED:
        case ID_FILE_SAVE_UNPACKED:
        case ID_EDIT_EXTRACT_ALL:
        case ID_EDIT_SELECT_ALL:
        case ID_EDIT_INVERT_SELECTION:
        case ID_FILE_COMPARE:
        case ID_EDIT_FIND:
            return Needs::Archive;
        case ID_FILE_REBUILD:
        case ID_EDIT_IMPORT:
        case ID_EDIT_ADD_FOLDER:
            return Needs::Edit;
        case ID_EDIT_EXPORT:
        case ID_EDIT_OPEN:
        case ID_EDIT_OPEN_WITH:
            return Needs::Selection;
        case ID_EDIT_DELETE:
        case ID_EDIT_COMPRESS:
        case ID_EDIT_DECOMPRESS:
            return Needs::EditSelection;
        case ID_EDIT_RENAME:
            return Needs::EditOne;
        default:  // New, Open, Recent, Exit, settings, view and help
            return Needs::Nothing;
    }
}

bool Edits(Needs needs) {
    return needs == Needs::Edit || needs == Needs::EditSelection || needs == Needs::EditOne;
}

}  // namespace

bool CanRun(int id, const CommandContext& c) {
    const Needs needs = NeedsOf(id);
    if (needs == Needs::Nothing) return true;
    // A closed archive turns off every command that needs anything; read-only turns off only the
    // editing kinds, so Export stays on for a read-only archive with two rows selected.
    if (!c.open || (Edits(needs) && c.readOnly)) return false;
    switch (needs) {
        case Needs::Selection:
        case Needs::EditSelection:
            return c.selected > 0;
        case Needs::EditOne:
            return c.selected == 1;
        default:
            return true;
    }
}

QString WhyOff(int id, const CommandContext& c) {
    // Selection counts are not checked here, so Rename on a read-only archive gets this text even
    // with three rows selected.
    if (!c.open || !c.readOnly || !Edits(NeedsOf(id))) return {};
    return QStringLiteral("The archive is read-only: it can't be changed now");
}
