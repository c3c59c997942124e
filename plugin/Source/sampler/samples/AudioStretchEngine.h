#pragma once

// Offline time-stretch (and, through the stretcher's transposition, pitch
// shift) of a whole buffer to an exact length. Used by the consolidation of a
// note's sample; runs on the message thread or a worker, never on the audio
// thread. Keeps no state between calls.

#include "sampler/samples/Stretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zibro::samples
{
struct AudioStretchEngine
{
    // `stretcher` must be configured for input's channel count (the caller
    // also sets its transposition). Returns input's channels x targetLength
    // frames: the stretched input, with the stretcher's own delay removed so
    // that output frame 0 lines up with input frame 0. Silence when the
    // stretcher is not configured; an empty buffer when targetLength <= 0.
    static juce::AudioBuffer<float> processOffline (Stretcher& stretcher, const juce::AudioBuffer<float>& input,
                                                    int targetLength);
};
} // namespace zibro::samples
