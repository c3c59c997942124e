// Stand-in for the transport, loop-section, preview and voice-inspection commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerTransportCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "play", "stop", "get_transport", "get_playing_voices", "get_synth_envelopes", "set_synth_debug",
        "set_playhead", "preview_note", "stop_previews", "set_loop_section", "get_loop_section",
        "clear_loop_section", "toggle_loop_section" });}
} // namespace zibro::commands
