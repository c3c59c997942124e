// Stand-in for the resolved note geometry commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerGeometryCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_resolved_note_geometry" });}
} // namespace zibro::commands
