#pragma once

// The tuning capabilities of a hosted plug-in, guessed from its description:
// the browsers show them as badges ("M" MPE, "N" VST3 note expression, "S"
// MTS-ESP) and a newly loaded hosted instrument takes its tuning mode from
// them. Pure data and matching; any thread.

#include "playback/output/OutputModes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

struct PluginCapabilities
{
    bool mpe = false;
    bool noteExpression = false;
    bool mtsEsp = false;

    bool any() const noexcept { return mpe || noteExpression || mtsEsp; }

    // The hosted-instrument tuning mode for these flags: 8 MTS-ESP (which the
    // hosting clamps to 7, "MTS SysEx"), 6 note expression with MPE, 3 note
    // expression alone, 1 MPE alone; none leaves the mode as it is.
    std::optional<int> defaultTuningMode() const noexcept;
    // How a note's own tuning reaches the plug-in: MTS for an MTS-ESP client
    // (they take MTS retunes too), else MPE member channels; note expression
    // alone does not count, as the host passes none on.
    zibro::output::HostedTuningReach tuningReach() const noexcept;

    static PluginCapabilities detectFromDescription (const juce::PluginDescription& description);
    // Turns on the flags of every known-plug-in row whose name fragment is in
    // the name or the manufacturer, and MTS-ESP for the known MTS-ESP makers.
    void applyKnownPluginDb (const juce::String& name, const juce::String& manufacturer);
};
