#pragma once

// The chord vocabulary: named chord templates, each a list of just voices
// above the chord root. Callers take the table by value and may pass their
// own (tests pin their results to a small table of their own).
//
// Pure data; any thread.

#include <string>
#include <vector>

namespace Sonvale::chords
{
// One voice above the root: numerator / denominator x 2^octave.
struct ChordVoice
{
    int numerator = 1;
    int denominator = 1;
    int octave = 0;
};

struct ChordTemplate
{
    std::string name;
    std::string category;
    std::vector<ChordVoice> voices;
};

// The built-in vocabulary in its fixed table order (the same on every call).
// It holds the common triads and seventh chords; the full vocabulary of the
// chord panel replaces this table behind the same call.
std::vector<ChordTemplate> getChordTemplates();
} // namespace Sonvale::chords
