#pragma once

// Chord suggestion: the templates that contain every sounding tone, on every
// plausible root, ranked so that exact fits with few tones come first.
// Matching is in cents against the just ratios, with octave equivalence, so
// retuned tones are suggested as well as equal-tempered ones.
//
// Pure functions over the template table; any thread.

#include "chords/ChordTemplates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sonvale::chords::ChordSuggestion
{
struct Suggestion
{
    ChordTemplate chordTemplate;
    int rootMidi = 0;                  // at or below the lowest input tone
    std::vector<int> toneVoiceIndex;   // per input tone: 0 the root, i the i-th voice
    int missingNotes = 0;              // template tones no input tone matched
    float totalError = 0.0f;           // cents
    int totalVoices = 0;               // voices + 1
    std::vector<int> droppedNoteIds;   // near matches only; suggestChords leaves both empty
    std::vector<int> droppedMidiNotes;
};

struct MatchResult
{
    bool matched = false;
    std::vector<int> toneVoiceIndex;
    float totalError = 0.0f;
};

// Lower is better: 5 per template tone, 100 per missing tone, 0.5 per cent
// of error, 40 per dropped tone.
float score (const Suggestion& suggestion);

// The template's tones in cents above the root, folded into [0, 1200): the root first.
std::vector<float> templateCents (const ChordTemplate& chordTemplate);

MatchResult tryMatch (const std::vector<float>& toneFrequencies, float rootFrequency,
                      const std::vector<float>& templateCents, float toleranceCents);

// Equal for every inversion or transposition of one chord shape.
std::string inversionInvariantTemplateKey (const ChordTemplate& chordTemplate);

// Best first; empty for empty or mismatched lists. The series and interval
// rows (categories beginning "0" or "1") are never suggested.
std::vector<Suggestion> suggestChords (const std::vector<float>& toneFrequencies, const std::vector<int>& toneMidiNotes,
                                       float toleranceCents);
std::vector<Suggestion> suggestChords (const std::vector<ChordTemplate>& table, const std::vector<float>& toneFrequencies,
                                       const std::vector<int>& toneMidiNotes, float toleranceCents);

// A chord row of a table with what every search over it needs, computed once
// for many searches (the scale rows are left out).
struct PreparedTemplate
{
    ChordTemplate chordTemplate;
    std::vector<float> cents;  // templateCents
    std::string inversionKey;  // inversionInvariantTemplateKey
    int inversionKeyIndex = 0; // equal for rows of equal inversionKey
};
std::vector<PreparedTemplate> prepareTemplates (const std::vector<ChordTemplate>& table);

// suggestChords over prepared rows. When allowedRoots is not empty it holds a
// bit per root pitch class for every row (bit p: root class p): roots without
// their bit are not tried, so a caller that knows they cannot match saves the
// work with the same result.
std::vector<Suggestion> suggestChords (const std::vector<PreparedTemplate>& rows, const std::vector<float>& toneFrequencies,
                                       const std::vector<int>& toneMidiNotes, float toleranceCents,
                                       const std::vector<std::uint16_t>& allowedRoots = {});

// True for the series and interval categories, which are scale material rather than chords.
bool isScaleCategory (const std::string& category);
} // namespace Sonvale::chords::ChordSuggestion
