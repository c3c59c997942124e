#pragma once

// What the lane panel frame tests share.

#include "LanesRig.h"

#include "support/HostParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

using lanestest::LanesRig;
using lanestest::laneId;

namespace lanepaneltest
{
// The lane codes laid out top to bottom, read back through findLaneAtY.
inline std::vector<int> codesTopToBottom (const MidiCCLanePanel& panel)
{
    std::vector<int> codes;
    for (int y = 5; y < panel.getExpandedLanesHeight(); y += MidiCCLanePanel::laneHeight)
        codes.push_back (panel.findLaneAtY (y).code);
    return codes;
}
} // namespace lanepaneltest
