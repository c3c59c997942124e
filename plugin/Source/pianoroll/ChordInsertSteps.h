#pragma once

// The arithmetic of chord insertion on the piano roll, apart from the roll:
// where a chord tone lands in the grid, the octave adjustments of an
// inversion, the order of a stacked chord, the links between the tones of a
// just chord, and the measuring of a user chord from notes. Pitch arithmetic
// is single precision, as the roll's note commands use it.
//
// Pure; any thread.

#include "chords/ChordTemplates.h"
#include "jichord/JIChordGenerator.h"
#include "model/HarmonicLink.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Sonvale::pianoroll::chordsteps
{
using Sonvale::chords::ChordVoice;

// A tone on the grid: its key, the cents from that key to the exact pitch,
// and the exact (fractional) pitch.
struct GridPlacement
{
    int midiNote = 60;
    float centsOffset = 0.0f;
    float fractionalPitch = 60.0f;
};

// A key rounded half away from zero from the pitch held to 0..127 first (a
// pitch far outside cannot be rounded to an int), the cents from the exact
// pitch. None when the pitch is not finite (a frequency of 0, infinity, NaN).
std::optional<GridPlacement> placeFrequency (float hz) noexcept;

// 2^octaves in single precision: 0 or infinity far out, never undefined.
float octaveFactor (int octaves) noexcept;

// The voice's ratio to the root, its octave shift included.
float voiceRatio (const ChordVoice& voice) noexcept;

// The octave each chord tone (0 the root, i + 1 voice i) moves by for an
// inversion: the `remainder` lowest tones by ratio one octave more than the
// `fullCycles` all of them move.
struct InversionAdjustments
{
    std::vector<int> adjustments; // one per chord tone, in chord-tone order
    int tones = 1;
    int fullCycles = 0;
    int remainder = 0;
};
InversionAdjustments inversionAdjustments (const std::vector<ChordVoice>& voices, int inversion);
juce::String inversionLogLine (int inversion, const InversionAdjustments& a);

// The effective octave of voice i: its shift plus its adjustment, less the root's.
int effectiveOctave (const ChordVoice& voice, const std::vector<int>& adjustments, size_t voiceIndex) noexcept;

// The voices of a stacked chord from the lowest placement up (equal ones in
// template order), each placed above the root's 12-TET frequency.
struct StackedVoice
{
    float placementHz = 0.0f;
    int voiceIndex = 0;
    int effectiveOctave = 0;
};
std::vector<StackedVoice> stackedVoiceOrder (const std::vector<ChordVoice>& voices, const std::vector<int>& adjustments,
                                             float rootTwelveTetHz);

// a and b divided by the greatest common divisor of their absolute values
// (both unchanged when it is 0).
std::pair<int64_t, int64_t> reduceTerms (int64_t a, int64_t b) noexcept;

// The interval from the previous tone of a stacked chain (slave/master of
// the root) to this one, in lowest terms.
std::pair<int64_t, int64_t> stackedInterval (int previousSlave, int previousMaster, int slave, int master) noexcept;

// The link terms that make tone `upper` a slave of `lower`: upper / lower in
// lowest terms. None when a term is below 1 or not below 32768 (no link
// holds such a term).
std::optional<std::pair<int, int>> justLinkTerms (const JIChord::Ratio& upper, const JIChord::Ratio& lower) noexcept;

// A selected note as a user chord measures it.
struct MeasuredNote
{
    int midiNote = 60;
    int noteId = -1;
    float frequency = 0.0f; // Hz, finite and above 0
    bool isRoot = false;
};

// The index of the chord's root among notes sorted by key then id: the first
// marked a root, else the first that is a master of another of them and no
// slave of another, else the lowest.
size_t customChordRootIndex (const std::vector<MeasuredNote>& sorted, const std::vector<Sonvale::HarmonicLink>& links);

// The voice of a tone at `ratioToRoot` of the root: the ratio k/j (j, k in
// 1..64) nearest in cents after folding both into one octave, the smaller
// product winning near-ties, and the octaves between them.
ChordVoice nearestSmallRatioVoice (double ratioToRoot);
} // namespace Sonvale::pianoroll::chordsteps
