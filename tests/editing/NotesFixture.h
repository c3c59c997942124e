#pragma once

// The notes and links area on its own model (no processor), with small
// helpers to place notes and links for the editing tests. Message thread
// (the test thread).

#include "support/NoteBuilders.h"
#include "support/NotesAndLinksRig.h"
#include "support/ScopedTempHome.h"

#include "editing/ScopedNoteLock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace editingtest
{
inline float et (float key) { return 440.0f * std::pow (2.0f, (key - 69.0f) / 12.0f); }

// A MIDI clip on the track, with one clip note per key (at beats 0, 1, ...).
inline Sonvale::Clip& addMidiClip (NotesAndLinks& notes, Sonvale::Track& track, int clipId, float start, float length,
                                   int loopCount, float loopLength, std::vector<int> keys, std::vector<int>* ids)
{
    auto held = notes.lockNotes();
    Sonvale::Clip c;
    c.id = clipId;
    c.trackId = track.id;
    c.kind = Sonvale::Clip::kindMidi;
    c.startBeat = start;
    c.lengthBeats = length;
    c.loopCount = loopCount;
    c.loopLengthBeats = loopLength;
    float at = 0.0f;
    for (const int k : keys)
    {
        Sonvale::ClipNote cn;
        cn.id = notes.getNoteStore().allocateNoteId();
        cn.midiNote = k;
        cn.startBeat = at;
        cn.lengthBeats = 0.5f;
        at += 1.0f;
        c.notes.edit().push_back (cn);
        if (ids != nullptr)
            ids->push_back (cn.id);
    }
    track.clips.push_back (c);
    notes.markNoteLinkDataChanged (true);
    return track.clips.back();
}

// The helpers the editing fixtures share, on the fixture's `p` (whatever
// holds the notes and links area).
template <typename Fixture>
class NoteHelpers : public ::testing::Test
{
protected:
    auto& holder() { return static_cast<Fixture&> (*this).p; }

    int note (int midi, float start, float length = 1.0f, int track = 0)
    {
        return zibrotest::addStoredNote (holder(), midi, start, length, track).id;
    }

    int link (int slave, int master, int slaveHarmonic, int masterHarmonic, int octave = 0)
    {
        return zibrotest::addLink (holder(), slave, master, slaveHarmonic, masterHarmonic, octave);
    }

    const Sonvale::Note* stored (int id) { return holder().getNotesAndLinks().findNoteById (id); }

    const Sonvale::HarmonicLink* linkBetween (int slave, int master)
    {
        return zibrotest::linkBetween (holder().getNotesAndLinks(), slave, master);
    }
};

class NotesFixture : public NoteHelpers<NotesFixture>
{
    friend class NoteHelpers<NotesFixture>;

protected:
    zibrotest::ScopedTempHome home;
    zibrotest::NotesAndLinksRig rig;
    zibrotest::NotesAndLinksRig& p = rig;

    Sonvale::Clip& clip (int trackIndex, int clipId, float start, float length, int loopCount, float loopLength,
                         std::vector<int> keys, std::vector<int>* ids = nullptr)
    {
        return addMidiClip (p.getNotesAndLinks(), p.tracksForEdit()[(size_t) trackIndex], clipId, start, length, loopCount,
                            loopLength, std::move (keys), ids);
    }
};
} // namespace editingtest
