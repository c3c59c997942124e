// Stand-in for the graph parameter sink, routing and modulation commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerGraphModulationCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "graph_set_sink", "graph_sink_states", "graph_sink_target_options", "graph_create_routing",
        "graph_routing_action", "graph_modulations_for_target", "graph_remove_modulation" });}
} // namespace zibro::commands
