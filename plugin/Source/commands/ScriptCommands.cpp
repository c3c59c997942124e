// Stand-in for the Lua script commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerScriptCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "run_script", "run_lua", "list_scripts", "list_transforms", "run_transform" });}
} // namespace zibro::commands
