// Stand-in for the metering, spectrum, loudness and reference-audio commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerMeteringCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_audio_meters", "reset_audio_meters", "get_spectrum", "get_loudness", "reset_loudness",
        "load_reference_audio", "clear_reference_audio", "get_reference_audio", "set_reference_volume" });}
} // namespace zibro::commands
