#pragma once

// The arithmetic and naming behind turning a note's sound into a file of its
// own: which samples of a rendered singing phrase lie under a note, which
// window of a note's sample it plays and how far that window must be
// stretched and transposed to bake the note's timing and tuning in, the names
// of the new files, and how the note is pointed at a new file. Plain
// functions of their arguments, any thread; the processor's bounce and
// consolidation operations (ProcessorBounce.cpp) are built on them.

#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zibro::bounce
{
// The tempo to count beats with: 120 when `bpm` is not above 0 (or NaN).
double tempoOrDefault (double bpm) noexcept;

// A double truncated toward zero into [lo, hi] (NaN gives lo).
std::int64_t truncateClamped (double value, std::int64_t lo, std::int64_t hi) noexcept;

// The part of a rendered phrase under a note, at one tempo for the whole
// project (beats x 60 / tempo seconds).
struct PhraseSpan
{
    bool ok = false;          // false: the note starts at or after the phrase's end
    std::int64_t startSample = 0;
    std::int64_t length = 0;  // at least 1 when ok
    double noteSeconds = 0.0;
};
PhraseSpan phraseSpanForNote (double startBeat, double lengthBeats, double tempo, double phraseStartSeconds,
                              double phraseSampleRate, std::int64_t phraseSamples) noexcept;

// What a note plays of its sample and what consolidating it takes.
struct ConsolidationInput
{
    double lengthBeats = 1.0;
    double tempo = 120.0;
    int sampleRate = 44100;
    std::int64_t sampleFrames = 0;
    double sampleDurationSeconds = 0.0;
    double sampleOffsetSeconds = 0.0;
    double playbackRate = 1.0;
    double syncBeats = 0.0;   // above 0: the remainder after the offset lasts this many beats
    double frequencyHz = 0.0; // the note's solved frequency
    int midiNote = 60;
};
struct ConsolidationPlan
{
    std::int64_t windowStart = 0;
    std::int64_t windowLength = 1;
    double rate = 1.0;       // source samples per output sample
    double semitones = 0.0;  // deviation of the note's frequency from its MIDI note's equal-tempered pitch
    double timeRatio = 1.0;  // output length / window length
    bool stretch = false;    // false: the window is the result as it is
    std::int64_t outputLength = 1;
};
ConsolidationPlan planConsolidation (const ConsolidationInput& in) noexcept;

// "bounce_note<id>.wav": the name the unique import name is made from.
juce::String bounceFileName (int noteId);
// "<the sample's file name without extension>_consolidated.wav"; the path may
// be anything a project holds (only its last component is used).
juce::String consolidatedFileName (const juce::String& samplePath);

// The note now plays `path` as it is, from its start, at its own pitch.
void pointNoteAtBouncedSample (Sonvale::Note& note, const juce::String& path);
// As above, keeping the sync length and the bounced flag.
void pointNoteAtConsolidatedSample (Sonvale::Note& note, const juce::String& path);
} // namespace zibro::bounce
