#pragma once

// Chord and interval naming: what a set of sounding frequencies is called
// (Cmaj, Amin7, Cmaj/E, C P5, (D), "Cluster"), how a set of linked notes is
// tied together as prime-lattice moves from one root (C ·3↑(·5↑) ·5↓), and
// one link ratio written as such a move. The hint bar shows the chord name
// of the selection, falling back to the link description; the progression
// analysis names each of its segments.
//
// Pure functions; any thread. The interval table and the chord database are
// constants built on first use (function-local statics, safe to reach first
// from several threads at once). Nothing fails: what cannot be named gives an
// empty, invalid result or an empty string.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Sonvale::chords::ChordAnalysis
{
// The just intervals chord naming recognises, in table order; none is "no interval".
enum class Interval : int
{
    minorSecond,
    majorSecond,
    minorThird,
    majorThird,
    perfectFourth,
    septimalTritone,
    augmentedFourth,
    diminishedFifth,
    perfectFifth,
    augmentedFifth,
    minorSixth,
    majorSixth,
    harmonicSeventh,
    minorSeventh,
    majorSeventh,
    none = 15
};

struct JIInterval
{
    Interval interval;
    float ratio;
    float cents; // 1200 x log2 (ratio)
    const char* longName;
};

// One chord shape: the name written after the root and its intervals above
// the root (the root itself not listed; matched as a set).
struct ChordQuality
{
    const char* suffix;
    std::vector<Interval> intervals;
};

struct ChordResult
{
    std::string name;
    bool valid = false;
    float rootFrequency = 0.0f; // the sounding root; 0 for "Cluster" and invalid results
};

// One harmonic link as the descriptor reads it: the slave sounds at
// slaveHarmonic / masterHarmonic times the master, up to octaves.
struct StructLink
{
    int slaveNoteId = 0;
    int masterNoteId = 0;
    int slaveHarmonic = 1;
    int masterHarmonic = 1;
};

// The 15 intervals in enumeration order.
const std::vector<JIInterval>& getJIIntervals();
// The 48 chord shapes in matching order; no two share a set of intervals.
const std::vector<ChordQuality>& getChordDatabase();

// "min2", "Maj3", "P5"...; "?" for none or any value outside the table.
const char* intervalName (Interval interval);

// The table interval nearest to the ratio folded into one octave, when one
// lies within 25 cents (ties keep the earlier row); none otherwise, and for
// a ratio with no pitch class (0, negative, infinite, NaN).
Interval closestJustInterval (double ratio);

// Pitch-class name with sharps ("C", "C#" ... "B"): the note is truncated and
// clamped to 0..127 first (NaN counts as 0).
std::string midiNoteToName (double midiNote);
// The name of the MIDI note nearest to a frequency in Hz.
std::string frequencyToName (double frequency);

// Names the chord the frequencies (Hz, any order, duplicates allowed) form.
// Frequencies that cannot sound (0, negative, infinite, NaN) are left out.
ChordResult analyzeChord (const std::vector<float>& frequencies);

// One link ratio as moves on the prime lattice, largest prime first, octaves
// left out: 3/2 gives ·3↑, 6/5 gives ·5↓·3↑, 9/8 gives ·3↑×2, 2/1 gives "".
// An argument not above 0 contributes no primes.
std::string formatLinkMove (int slaveHarmonic, int masterHarmonic);

// The link tree the notes span, written from its one root: C ·3↑ ·5↑ for
// two slaves of C, C ·3↑(·5↑) for a chain. Empty unless the links among the
// notes form exactly one tree (one root, one master per note, no cycle), at
// most 12 levels deep, written in at most 60 characters (not bytes). The
// root is labelled "?" when it has no MIDI note.
std::string buildStructuralDescriptor (const std::set<int>& noteIds, const std::unordered_map<int, int>& midiNoteById,
                                       const std::vector<StructLink>& links);
} // namespace Sonvale::chords::ChordAnalysis
