#pragma once

// WAV files for the roll's sample tests, written in RollSampleFiles.cpp so
// that a test file does not parse the audio format modules, and the count of
// the roll's waveform level builds, read there so that a test file does not
// parse the sample pool and the render pipelines.

#include <juce_core/juce_core.h>

#include <vector>

class PianoRollComponent;

namespace rolltest
{
// Writes one channel per vector (all of one length) to `file` (a stream on an
// existing file appends: delete it first). False when no writer could be
// made or the samples were not all written.
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate,
               int bitsPerSample);

// The level sets the roll's waveform peak cache has built so far.
int waveformLevelBuilds (PianoRollComponent& roll);
} // namespace rolltest
