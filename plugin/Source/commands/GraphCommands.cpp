// Stand-in for the graph query and structure editing commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerGraphCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "graph_query", "graph_list_kinds", "graph_create_node", "graph_delete_node", "graph_connect",
        "graph_disconnect", "graph_set_param", "graph_set_deviceref", "graph_session_layer",
        "graph_move_node" });}
} // namespace zibro::commands
