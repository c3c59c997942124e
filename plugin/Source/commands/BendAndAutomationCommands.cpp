// Stand-in for the pitch-bend, vibrato and CC automation commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerBendAndAutomationCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "set_pitch_bend", "get_pitch_bend", "clear_pitch_bend", "apply_vibrato", "set_cc_automation",
        "get_cc_automation", "clear_cc_automation" });}
} // namespace zibro::commands
