#pragma once

// WAV files for the roll's sample tests, written in RollSampleFiles.cpp so
// that a test file does not parse the audio format modules.

#include <juce_core/juce_core.h>

#include <vector>

namespace rolltest
{
// Writes one channel per vector (all of one length) to `file` (a stream on an
// existing file appends: delete it first). False when no writer could be
// made or the samples were not all written.
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate,
               int bitsPerSample);
} // namespace rolltest
