// Stand-in for the tempo-map, time-signature and metronome commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerTempoCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "set_bpm", "get_tempo_map", "set_tempo_map", "add_tempo_point", "remove_tempo_point",
        "get_time_signatures", "set_time_signatures", "add_time_signature_marker",
        "remove_time_signature_marker", "set_metronome", "get_metronome" });}
} // namespace zibro::commands
