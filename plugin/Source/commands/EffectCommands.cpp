// Stand-in for the effect chain commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerEffectCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_effect_chain", "list_airwindows_effects", "add_effect", "remove_effect", "move_effect",
        "set_effect_bypass", "set_effect_param", "set_effect_sidechain" });}
} // namespace zibro::commands
