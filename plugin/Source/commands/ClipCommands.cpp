// Stand-in for the clip and clip-loop commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerClipCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_arranger_items", "cut_midi_to_clips", "move_clip", "rename_clip", "delete_clip",
        "wrap_track_midi_in_clip", "set_clip_loop_count", "set_clip_length", "set_clip_loop_region",
        "edit_clip_repeat_note", "clone_timeline_note_for_drag", "diverge_clip_loop_instance",
        "diverge_clip_loop_instance_to_editable_projection", "commit_editable_clip_projection",
        "dissolve_clips", "get_clips", "split_clip" });}
} // namespace zibro::commands
