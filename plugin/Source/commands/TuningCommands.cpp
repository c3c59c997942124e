// Stand-in for the tuning-state, EDO, MTS-ESP and legacy-tuning commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerTuningCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "set_edo", "get_tuning_state", "set_tuning", "set_mts_esp_master", "use_default_ji_intervals",
        "set_legacy_tuning" });}
} // namespace zibro::commands
