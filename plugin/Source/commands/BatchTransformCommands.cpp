// Stand-in for the batch transform commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerBatchTransformCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "batch_transform" });}
} // namespace zibro::commands
