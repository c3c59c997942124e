#pragma once

// Chord progression analysis for the circle of fifths: every root note (the
// note's root flag) opens a chord segment that lasts until the next root
// note; the notes starting in the segment are named as a chord, and each
// chord is placed on the circle in just fifths from the first chord's root,
// minor and diminished chords at the place of their relative major.
//
// Pure; message thread in practice (run on selection and note changes, not
// per frame). The notes are indexed by start once per call, so a call costs
// the notes' sort plus what the segments hold.

#include "model/Note.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Sonvale::chords
{
struct CircleChordEntry
{
    int fifths = 0;             // 0..11 just fifths (octave-reduced) from the first chord's root, the nearest
    float rootFrequency = 0.0f; // the chord's root; the root note's when naming gives none
    std::string rootName;       // pitch class of rootFrequency, "C" ... "B"
    std::string quality;        // the chord name after the root ("maj7", "maj/E"); the whole name when it
                                // does not begin with the root ("(D)", "Cluster"); empty when unnamed
    float startBeat = 0.0f;     // the root note's start
    float endBeat = 0.0f;       // the next root note's start, or the end of the range
    int rootNoteId = -1;
    bool isMinor = false;       // quality contains "min" or "dim", in any case
    int position = 0;           // 0..11 on the circle: fifths, or fifths + 9 for minor chords
};

// Root notes are looked for in [startBeat, endBeat), and only among
// selectedIds when that is given (chord tones are not restricted by it);
// endBeat also closes the last segment. frequencyOfNote gives a note's
// sounding frequency in Hz; a value not above 0 (or not finite) means the
// note has none: such a root opens no segment but still ends the one before.
std::vector<CircleChordEntry> analyzeProgression (const std::vector<Sonvale::Note>& notes, float startBeat, float endBeat,
                                                  const std::function<float (int)>& frequencyOfNote,
                                                  const std::set<int>* selectedIds);
} // namespace Sonvale::chords
