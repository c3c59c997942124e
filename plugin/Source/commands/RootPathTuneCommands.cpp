// Stand-in for the root-path tuning analysis commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerRootPathTuneCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "analyze_root_path_tune" });}
} // namespace zibro::commands
