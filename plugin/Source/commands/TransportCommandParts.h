#pragma once

// Pieces of the transport commands that their tests reach directly.

#include "sampler/SoundfontSynth.h"

#include <juce_core/juce_core.h>

namespace zibro::commands
{
// One envelope record of the SoundFont engine as "get_synth_envelopes" lists
// it: the applied envelope, segment and level only when one was applied.
juce::var envelopeRecordToVar (const SoundfontSynth::EnvelopeDebugInfo& record);
} // namespace zibro::commands
