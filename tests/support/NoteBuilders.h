#pragma once

// Builders for editing tests: a stored note and a harmonic link added the
// way the editing code adds them (under the note lock, advancing the change
// generation). `Owner`: anything with the notes and links area (a
// processor, a test rig).

#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

namespace zibrotest
{
// Returns the stored note (with its new id).
template <typename Owner>
inline Sonvale::Note addStoredNote (Owner& p, int midi, float start, float length = 1.0f, int trackId = 0,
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
template <typename Owner>
inline int addLink (Owner& p, int slave, int master, int slaveHarmonic, int masterHarmonic, int octave = 0)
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

// The stored link from slave to master, if any.
inline const Sonvale::HarmonicLink* linkBetween (const NotesAndLinks& notes, int slave, int master)
{
    for (const auto& l : notes.getLinkStore().links())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return &l;
    return nullptr;
}
} // namespace zibrotest
