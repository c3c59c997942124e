// Stand-in for the format round-trip self-test commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerParityCheckCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "cross_format_parity_check" });}
} // namespace zibro::commands
