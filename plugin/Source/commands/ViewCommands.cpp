// Stand-in for the view, theme, skin and screenshot commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerViewCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "set_theme", "list_skins", "set_skin", "render_knob_probe", "open_synth_panel", "set_score_view",
        "set_lattice_view", "set_ji_chord_view", "set_bottom_bar_group", "screenshot_editor",
        "set_gui_scale" });}
} // namespace zibro::commands
