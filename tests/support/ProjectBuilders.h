#pragma once

// Builders for processor tests: a stored note and a harmonic link added the
// way the editing code adds them (under the note lock, advancing the change
// generation). Header-only: only tests that link the processor include it.

#include "processor/SonvaleProcessor.h"
#include "processor/NotesAndLinks.h"

namespace zibrotest
{
// Returns the stored note (with its new id).
inline Sonvale::Note addStoredNote (SonvaleProcessor& p, int midi, float start, float length = 1.0f, int trackId = 0,
                                    float cents = 0.0f)
{
    Sonvale::Note n;
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.trackId = trackId;
    n.centsOffset = cents;
    p.getNotesAndLinks().appendStoredNote (n);
    return n;
}

// f(slave) = f(master) * slaveHarmonic / masterHarmonic * 2^octave; returns the link id.
inline int addLink (SonvaleProcessor& p, int slave, int master, int slaveHarmonic, int masterHarmonic, int octave = 0)
{
    const auto held = p.getNotesAndLinks().lockNotes();
    auto l = Sonvale::harmony::blankLink();
    l.id = p.getNotesAndLinks().getLinkStore().allocateLinkId();
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = slaveHarmonic;
    l.masterHarmonic = masterHarmonic;
    l.octaveTranspose = octave;
    p.getNotesAndLinks().getLinkStore().appendLink (l);
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    return l.id;
}
} // namespace zibrotest
