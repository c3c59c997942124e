// Stand-in for the session state, project file, undo and audio export commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerSessionCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_state", "new_project", "import_midi", "import_file", "export_midi", "import_zibro",
        "export_zibro", "import_dawproject", "export_dawproject", "undo", "redo", "clear_notes",
        "export_audio" });}
} // namespace zibro::commands
