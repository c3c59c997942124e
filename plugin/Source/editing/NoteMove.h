#pragma once

// A move of notes as a request: which notes, where they stood at the press,
// and how far the pointer or the command takes them. The roll turns pixels
// into one; a command builds the same from its numbers, so both give the same
// notes, links and sound. NotesAndLinks::moveNotes applies it inside an edit,
// each step again from the press. Plain data; message thread.

#include "model/Note.h"

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>

namespace Sonvale::editing
{
// One moved note as it stood at the press.
struct NoteMovePosition
{
    float startBeat = 0.0f;
    int midiNote = 60;
    float centsOffset = 0.0f;
    float samplePlaybackRate = 1.0f;
    float frequency = 440.0f; // Hz, as solved at the press
    float edoMicroCents = 0.0f;
};

using NoteMovePress = std::unordered_map<int, NoteMovePosition>;

// What one step of a move did to the note that decides the sound.
struct NoteMoveStep
{
    bool pitchChanged = false; // the grabbed note sounds at a new pitch (or its links changed)
    int grabbedPitch = 60;
};

struct NoteMove
{
    std::set<int> noteIds;  // the notes that move (the selection)
    int grabbedNoteId = -1; // the one under the pointer
    NoteMovePress press;    // each moving note as it stood at the press (a note missing here stays)

    // Time: beats from the press (the caller has snapped them); no start
    // goes below 0 nor past latestStart.
    float timeDelta = 0.0f;
    float latestStart = std::numeric_limits<float>::max();

    // Pitch. Without it every note keeps its key, cents and the ratios of
    // its links (a move in time alone).
    bool movesPitch = true;
    int rows = 0;              // whole rows up from the press
    float semitones = 0.0f;    // the same unrounded (0 when the rows' height is unknown)
    bool semitonesKnown = true; // the rows' height was known: the link graph snap aims at `semitones`
    long edoSteps = 0;         // equal-division steps up, under an equal-division grid
    bool free = false;         // cents rather than rows (Shift)
    bool inLockZone = false;   // the link graph snap holds the press pitch
    int soundingPitch = 60;    // the grabbed note's pitch as it last sounded

    // Told each note that moved freely with no link holding it, once written:
    // its sounding preview follows its new pitch.
    std::function<void (int noteId)> retuned;
    // Told once every note stands, before the links to notes that stay are
    // measured again: the sound of the step.
    std::function<void (const NoteMoveStep&)> placed;
    // An outside master found where the stored notes and the timeline hold
    // none (a projected instance of a clip pass); empty: none is.
    std::function<std::optional<Note> (int masterId, const Note& moved)> findProjectedMaster;
};

// The move of one note a command asks for, as the drag that does the same
// would ask it: to `key` as a drag of that many rows (under a grid of
// `stepsPerOctave` equal steps, the steps those rows span) and its start to
// `startBeat`; in time alone when no key is given. A note missing from the
// press stays where it is.
NoteMove moveOfOneNote (int noteId, const NoteMovePress& press, std::optional<int> key, std::optional<float> startBeat,
                        int stepsPerOctave);

// The offset that takes `from` to `to` when added to it in single
// precision, as a move adds its time offset to each start.
float offsetReaching (float from, float to);
} // namespace Sonvale::editing
