// Stand-in for the harmonic link and harmonic-note commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerLinkCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_links", "create_harmonic_note", "create_harmonic_notes", "create_link",
        "create_clip_repeat_link", "delete_link", "set_link_ratio" });}
} // namespace zibro::commands
