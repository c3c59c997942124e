// Stand-in for the chord template and chord suggestion commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerChordCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_chord_templates", "get_chord_suggestions", "preview_chord_suggestion", "apply_chord_suggestion",
        "trigger_suggestion_hover", "trigger_suggestion_click" });}
} // namespace zibro::commands
