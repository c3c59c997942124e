#pragma once

// The per-track controller lanes as the render reads them: the lanes and the
// spin lock that guards them, tried (never waited for) by the audio thread.
// A track without lanes of its own reads one shared empty set.

#include "model/MidiCCAutomation.h"

#include <juce_core/juce_core.h>

namespace Playback
{
class RenderContext;

struct TrackCCAccess
{
    const MidiCC::TrackCCAutomation& automation;
    juce::SpinLock& lock;
};

// Audio thread.
TrackCCAccess trackCCAutomation (RenderContext& processor, int trackIndex) noexcept;
} // namespace Playback
