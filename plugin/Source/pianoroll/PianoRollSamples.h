#pragma once

// The roll's calls on the track instruments' sample pool and overlay engine,
// defined in one file so that an edit of the instruments' header recompiles
// that file rather than every roll source. Message thread.

#include "model/Note.h"
#include "sampler/samples/SampleAssetPool.h"

#include <juce_core/juce_core.h>

#include <vector>

class ProcessorFacets;

class PianoRollSamples
{
public:
    explicit PianoRollSamples (ProcessorFacets& p) noexcept : processor (p) {}

    // The decoded sample of a path from the shared pool (loaded on first use).
    zibro::samples::SampleAssetPool::SamplePtr acquire (const juce::String& path);
    // Loads the samples the notes play so that playback finds them ready.
    void ensureSamplesLoaded (const std::vector<Sonvale::Note>& notes);

private:
    ProcessorFacets& processor;
};
