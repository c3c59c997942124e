#pragma once

// A cut of notes at a beat: each note that spans it becomes a left part
// (the note itself, shortened) and a right part (a new note), both sounding
// as the uncut note did. NotesAndLinks::cutNotes applies it inside an edit;
// the bend curve's split is a pure function. Message thread.

#include "model/Note.h"

#include <map>
#include <set>

namespace Sonvale::editing
{
// One bend list cut at fraction c, each side with an end point at the cut's height.
struct BendSplit
{
    Sonvale::CompactVector<Sonvale::PitchBendPoint> left, right;
};
BendSplit splitBendAtFraction (const Sonvale::CompactVector<Sonvale::PitchBendPoint>& points, float c);

// What a cut made: each cut note's right part, and the tracks they lie on.
struct NoteCutResult
{
    std::map<int, int> rightOf; // left part (the cut note) -> right part
    std::set<int> tracks;
};
} // namespace Sonvale::editing
