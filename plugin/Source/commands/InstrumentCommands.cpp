// Stand-in for the instrument assignment and instrument catalogue commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerInstrumentCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "set_track_instrument", "get_soundfonts", "get_presets", "get_dx7_presets", "get_wavetables",
        "get_dx7_mod_matrix", "set_dx7_mod_matrix" });}
} // namespace zibro::commands
