/*
 * Adds notes and harmonic links straight to a NotesAndLinks area and looks links up again. Both
 * builders take a fresh id from the store before appending, so the notes a link names should be
 * added first and their returned ids passed on.
 */
#include "support/NoteBuilders.h"

#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"

namespace zibrotest
{
Sonvale::Note addStoredNote (NotesAndLinks& notes, int midi, float start, float length, int trackId, float cents)
{
    Sonvale::Note n;
    n.id = notes.getNoteStore().allocateNoteId();
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.trackId = trackId;
    n.centsOffset = cents;
    notes.appendStoredNote (n);
    return n;
}

int addLink (NotesAndLinks& notes, int slave, int master, int slaveHarmonic, int masterHarmonic, int octave)
{
    // Held until return, so the id, the append and the change mark happen under one hold of the
    // note lock.
    const auto held = notes.lockNotes();
    auto l = Sonvale::harmony::blankLink();
    l.id = notes.getLinkStore().allocateLinkId();
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = slaveHarmonic;
    l.masterHarmonic = masterHarmonic;
    l.octaveTranspose = octave;
    notes.getLinkStore().appendLink (l);
    notes.markNoteLinkDataChanged (true);
    return l.id;
}

const Sonvale::HarmonicLink* linkBetween (const NotesAndLinks& notes, int slave, int master)
{
    // Direction counts: a link from 3 to 5 isn't found by asking for 5 to 3. The first match wins.
    for (const auto& l : notes.getLinkStore().links())
        if (l.slaveNoteId == slave && l.masterNoteId == master)
            return &l;
    return nullptr;
}
} // namespace zibrotest
