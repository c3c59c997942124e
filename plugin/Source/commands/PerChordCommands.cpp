// Stand-in for the per-chord transform session commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerPerChordCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "open_per_chord_transform", "per_chord_state", "per_chord_set_param", "per_chord_commit",
        "per_chord_cancel" });}
} // namespace zibro::commands
