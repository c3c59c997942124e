// Stand-in for the note editing and note query commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerNoteCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_notes", "get_timeline_notes", "create_note", "create_notes", "create_note_targeting_clip",
        "delete_note", "move_note", "resize_note", "set_note_velocity", "get_note_frequency",
        "set_note_muted", "set_note_root", "transpose_note", "set_cents_offset", "set_note_fade",
        "set_note_expression", "select_notes", "get_selection" });}
} // namespace zibro::commands
