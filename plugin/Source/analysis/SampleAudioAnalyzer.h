#pragma once

// What a sample file is, from its audio: rate, length and channels read
// through the guarded audio reader. The type, tempo, tonality and confidence
// come from the audio-to-MIDI analysis, which does not run here yet: the
// type stays "unknown", the tempo 0, the tonality unknown and the
// confidence 0, so nothing is claimed about a sample that was not measured.
// Threads: any (the sample analysis thread calls it).

#include <juce_core/juce_core.h>

#include <optional>

class SampleAudioAnalyzer
{
public:
    struct Result
    {
        double sampleRate = 0.0; // not positive: the file could not be read
        double durationSeconds = 0.0;
        int channels = 0;
        juce::String type { "unknown" }; // a catalogue type word
        double bpm = 0.0;                // 0: none
        std::optional<bool> tonal;       // empty: not judged
        float confidence = 0.0f;         // 0..1
    };

    static Result analyzeFile (const juce::File& file);
};
