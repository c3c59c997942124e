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

// The built-in vocabulary, 130 rows in a fixed order (the same on every
// call, built afresh): the harmonic and subharmonic series, consecutive
// ratios and intervals (categories beginning "0" or "1", scale material),
// then the chords ("2. Major" to "9. Other"), each category in one run.
// Names are unique but for the two "1/1" rows, which sound alike.
std::vector<ChordTemplate> getChordTemplates();
} // namespace Sonvale::chords
