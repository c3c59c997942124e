// Stand-in for the debug-log and project-library diagnostics commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerDiagnosticsCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_debug_log", "test_project_library" });}
} // namespace zibro::commands
