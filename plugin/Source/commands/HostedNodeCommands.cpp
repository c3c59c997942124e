// Stand-in for the hosted plug-in node commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerHostedNodeCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "graph_load_hosted_effect", "graph_set_hosted_plugin", "graph_open_hosted_editor",
        "graph_load_hosted_instrument" });}
} // namespace zibro::commands
