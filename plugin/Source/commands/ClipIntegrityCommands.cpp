// Stand-in for the MIDI clip integrity report commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerClipIntegrityCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_midi_clip_integrity" });}
} // namespace zibro::commands
