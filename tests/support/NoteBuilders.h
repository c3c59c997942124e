#pragma once

// Builders for editing tests: a stored note and a harmonic link added the
// way the editing code adds them (under the note lock, advancing the change
// generation). `Owner`: anything with the notes and links area (a
// processor, a test rig).

#include "model/HarmonicLink.h"
#include "model/Note.h"

class NotesAndLinks;

namespace zibrotest
{
// Returns the stored note (with its new id).
Sonvale::Note addStoredNote (NotesAndLinks& notes, int midi, float start, float length = 1.0f, int trackId = 0,
                             float cents = 0.0f);

template <typename Owner>
inline Sonvale::Note addStoredNote (Owner& p, int midi, float start, float length = 1.0f, int trackId = 0,
                                    float cents = 0.0f)
{
    return addStoredNote (p.getNotesAndLinks(), midi, start, length, trackId, cents);
}

// f(slave) = f(master) * slaveHarmonic / masterHarmonic * 2^octave; returns the link id.
int addLink (NotesAndLinks& notes, int slave, int master, int slaveHarmonic, int masterHarmonic, int octave = 0);

template <typename Owner>
inline int addLink (Owner& p, int slave, int master, int slaveHarmonic, int masterHarmonic, int octave = 0)
{
    return addLink (p.getNotesAndLinks(), slave, master, slaveHarmonic, masterHarmonic, octave);
}

// The stored link from slave to master, if any.
const Sonvale::HarmonicLink* linkBetween (const NotesAndLinks& notes, int slave, int master);
} // namespace zibrotest
