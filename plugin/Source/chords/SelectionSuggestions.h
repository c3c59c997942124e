#pragma once

// Chord suggestions for a selection of notes: the notes gathered into
// distinct tones, the chords that hold every tone, then the "near matches"
// that fit once some tones are left out, fewest left out first.
//
// Pure functions; any thread.

#include "chords/ChordSuggestion.h"

#include <cstddef>
#include <vector>

namespace Sonvale::chords::SelectionSuggestions
{
// One selected note as the grouping reads it; a frequency that is not a
// positive finite number stands for the note's equal-tempered pitch.
struct SelectedNote
{
    int id = 0;
    int midiNote = 60;
    float frequency = 0.0f;
};

// One distinct tone: the notes of one pitch class in one 25-cent bin.
struct ToneGroup
{
    int pitchClass = 0;  // 0..11
    int centsBin = 0;    // 0..47
    int lowestMidi = 0;
    float lowestFrequency = 0.0f;
    std::vector<int> noteIds;    // in the order given
    std::vector<int> midiNotes;  // the same order
};

float equalTemperedFrequency (int midiNote);

// The 25-cent bin of a frequency within its octave above C, 0..47 (the top
// of the octave rounding up comes back to 0).
int centsBin (float frequency);

// Groups in order of creation; the notes are taken in the order given.
std::vector<ToneGroup> groupTones (const std::vector<SelectedNote>& notes);

// Near-match order: score, then root, then name, then the dropped pitches.
bool nearMatchBefore (const ChordSuggestion::Suggestion& a, const ChordSuggestion::Suggestion& b);
// Sorts the list in near-match order (ties in any order, the same for the same list).
void sortNearMatches (std::vector<ChordSuggestion::Suggestion>& list);

struct Suggestions
{
    std::vector<ChordSuggestion::Suggestion> list;  // exact matches first, in suggestChords' order
    std::size_t exactCount = 0;
};

// The exact matches of all groups, then for every way of leaving out some
// (never all) groups the matches of the rest, with the left-out groups' note
// ids and lowest pitches as dropped notes: those leaving out one group sorted
// in near-match order, then two, and so on. No cap on the length.
Suggestions suggestForGroups (const std::vector<ToneGroup>& groups, float toleranceCents);
} // namespace Sonvale::chords::SelectionSuggestions
