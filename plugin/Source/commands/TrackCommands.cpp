// Stand-in for the track listing and track setting commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
void registerTrackCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "get_tracks", "set_track_volume", "set_track_pan", "set_track_lane_height", "set_track_name",
        "open_instrument_editor", "close_instrument_editor", "set_track_adsr", "set_track_reverb",
        "set_track_muted", "set_track_soloed", "set_master_volume", "get_master_volume", "add_track",
        "remove_track" });}
} // namespace zibro::commands
