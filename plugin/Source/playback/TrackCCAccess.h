#pragma once

// The per-track controller lanes as the render reads them: the lanes and the
// spin lock that guards them, tried (never waited for) by the audio thread.
//
// The processor keeps no per-track controller lanes yet, so every track reads
// one shared empty set whose lock only the audio thread takes; the controller
// events of automation clips and MIDI clips still apply through the
// evaluators. When the processor owns the lanes, this lookup returns its entry
// for the track index.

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
