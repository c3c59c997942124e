#pragma once

// The cut of rendered vocal audio the piano roll plays while a note is drawn
// or dragged: where in the phrase it starts, how long it is, the read rate
// that transposes it to the wanted pitch at the output rate, and its 5 ms
// fades.
//
// Pure functions; any thread (the processor calls them on the message thread).

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace zibro::vocal
{
struct SnippetCut
{
    int sourceStart = 0; // first phrase sample
    int count = 0;       // samples
    double rate = 1.0;   // phrase samples per output sample
    int fade = 0;        // samples faded in and out
};

// Nothing when the snippet starts at or after the phrase's end or would be
// shorter than one sample.
std::optional<SnippetCut> planSnippetCut (int phraseSamples, double phraseStartSec, int phraseRate,
                                          double snippetStartSec, double snippetLengthSec, int targetMidi,
                                          int renderedMidi, double outputRate) noexcept;

// The cut's samples with linear fades in and out (the first and last become 0).
juce::AudioBuffer<float> cutSnippet (const juce::AudioBuffer<float>& phrase, const SnippetCut& cut);

// Nearest whole MIDI pitch, halves away from zero.
int nearestMidi (float pitch) noexcept;
} // namespace zibro::vocal
