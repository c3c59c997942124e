/*
 * Builds a MIDI clip with fresh note ids and adds it to a track, all under the notes lock.
 */
#include "support/EditingFixtures.h"

#include "processor/NotesAndLinks.h"

namespace editingtest
{
Sonvale::Clip& addMidiClip (NotesAndLinks& notes, Sonvale::Track& track, int clipId, float start, float length,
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
    // Three keys start at beats 0, 1 and 2, whatever the clip's length; their ids are appended to
    // the caller's list without clearing it.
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
    // Refers to the track's own copy, not the local clip.
    return track.clips.back();
}
} // namespace editingtest
