#pragma once

// Chords of just ratios: the chord record with its scores, the search that
// turns a candidate list into ranked chords (one per inversion class), the
// completion of the user's sounding notes to such chords, and inversion.
//
// Pure and reentrant; the explorer calls them on the message thread.

#include "jichord/JIChordGenerator.h"

#include <string>
#include <vector>

namespace JIChord
{
// One chord; build it with makeSolution.
struct Solution
{
    std::vector<Ratio> ratios; // ascending by value
    double maxComplexity = 0.0; // largest pair height, bits
    double avgComplexity = 0.0; // mean pair height (0 under two tones)
    double spanCents = 0.0;     // highest minus lowest (0 under two tones)

    // "1/1 5/4 3/2": the last tie-break of every ranking.
    std::string ratioText() const;
};

// A sounding note handed to the completion search.
struct SelectedTone
{
    int noteId = 0;
    int midiNote = 60;
    double frequency = 0.0; // Hz
    bool isRoot = false;
};

// One way to complete the selected tones to a chord.
struct Suggestion
{
    Solution solution;
    std::vector<int> toneForRatio;      // per ratio: the matched tone's noteId, or -1
    std::vector<int> addedRatioIndices; // ascending: ratios no tone matched
    std::vector<int> droppedNoteIds;    // filled by the panel's subset search
    std::vector<int> droppedMidiNotes;  // parallel to droppedNoteIds
    double rootFrequency = 0.0;         // Hz of the chord's 1/1 in this match
    double totalErrorCents = 0.0;
};

// Height of the interval between two tones: the larger over the smaller,
// reduced into one octave; 0 when that reduction is invalid.
double pairHeight (const Ratio& a, const Ratio& b) noexcept;

// Sorts the ratios and scores every pair of them.
Solution makeSolution (const std::vector<Ratio>& ratios);

// Chords of clamp(voices, 2, 12) tones taken in input order from `ratios`
// (ascending by value), every pair at most maxComplexity high and the whole
// at most maxSpanCents wide; the search stops after max(850 maxResults,
// 12000) steps or 12 maxResults chords. Ranked by mean pair height, largest
// pair height, span (each equal within 1e-6), then ratio text; the best of
// each inversion class kept, at most maxResults of them.
std::vector<Solution> solutionsFromRatios (const std::vector<Ratio>& ratios, int voices, double maxComplexity,
                                           double maxSpanCents, int maxResults);

// Every way to place all `tones` on one of the chords within toleranceCents
// (greedy on the smallest errors; octaves folded unless truePosition; with
// anchorIndex a valid tone index, that tone is the chord's 1/1 and only
// chords that start at 1/1 count). Chords the tones already fill are kept
// only with includeComplete. Best first, at most maxSuggestions.
std::vector<Suggestion> suggestCompletions (const std::vector<Solution>& solutions, const std::vector<SelectedTone>& tones,
                                            double toleranceCents, int maxSuggestions, bool includeComplete,
                                            bool truePosition, int anchorIndex);

// n > 0 moves the lowest tone an octave up n times, n < 0 the highest an
// octave down; ascending, in lowest terms, not folded. The steps run in
// 64 bits; a step whose tone would leave the 32-bit range ends the
// inversion there (the wheel that drives it has no bound).
std::vector<Ratio> applyInversion (std::vector<Ratio> chord, int n);

// The same text for every inversion of one chord: the smallest rotation of
// its successive intervals closed at the octave, "4/3;5/4;6/5;".
std::string inversionInvariantKey (const Solution& s);
} // namespace JIChord
