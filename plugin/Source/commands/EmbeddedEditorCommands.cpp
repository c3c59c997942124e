// Stand-in for the embedded plug-in editor commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerEmbeddedEditorCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "graph_embed_hosted_editor", "graph_embed_input", "graph_embed_debug_frame", "graph_embed_in_window",
        "graph_embed_instrument_in_window" });}
} // namespace zibro::commands
