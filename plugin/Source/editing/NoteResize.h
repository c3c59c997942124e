#pragma once

// A resize of notes as a request: the grabbed note's edge, the notes that
// follow it, where they stood at the press, and where the pointer or the
// command takes the edge (snapped by the caller). NotesAndLinks::resizeNotes
// applies it inside an edit, each step again from the press. Plain data;
// message thread.

#include "model/Note.h"

#include <limits>
#include <set>
#include <unordered_map>

namespace Sonvale::editing
{
struct NoteResize
{
    int grabbedNoteId = -1;
    std::set<int> noteIds; // the selection: with the grabbed note among others, they resize as a group
    bool fromStart = false;

    // At the press: the grabbed note, the selection's lengths and sample
    // rates, every stored note's start (the ripple's).
    float startAtPress = 0.0f, lengthAtPress = 0.0f, rateAtPress = 1.0f;
    std::unordered_map<int, float> lengthsAtPress, ratesAtPress, startsAtPress;

    // The edge. From the start: the grabbed note's new start. From the end:
    // the beat under the pointer as it is (a stretched sample, an unsnapped
    // common end), on the grid as a common end, and the grabbed note's
    // length on the grid.
    float start = 0.0f;
    float end = 0.0f;
    float snappedEnd = 0.0f;
    float snappedLength = 0.0f;
    float minLength = -std::numeric_limits<float>::infinity();
    bool commonEnd = false;     // every note of the group ends at one beat (Shift)
    bool push = false;          // the notes beyond the edge move with it (Ctrl); else they stand at their press starts
    bool stretchSample = false; // samples play faster or slower to fill the note (Shift at the press)
};

struct NoteResizeStep
{
    float commonEndBeat = -1.0f; // where the group's common end stands; -1 without one
};

// The resize a command asks for: the note's end moved so that it is
// `lengthBeats` long, as a drag of its end handle would make it, with no
// floor but the one a caller gives, the other notes standing.
NoteResize resizeOfOneNote (const Note& note, float lengthBeats);
} // namespace Sonvale::editing
