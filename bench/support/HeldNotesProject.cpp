/*
 * Appends notes one at a time, each with a newly allocated id: first the held ones on every track,
 * then later ones up to the total.
 */
#include "support/HeldNotesProject.h"

#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "model/Note.h"

namespace zibrobench
{
int addHeldAndLaterNotes (ProcessorFacets& p, int tracks, int heldPerTrack, int total)
{
    int made = 0;
    const auto add = [&] (int trackIndex, int key, float start, float length) {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = key;
        n.startBeat = start;
        n.lengthBeats = length;
        n.trackId = p.getTrackSettings().getTracks()[(size_t) trackIndex].id;
        p.getNotesAndLinks().appendStoredNote (n);
        ++made;
    };
    for (int t = 0; t < tracks; ++t)
        for (int k = 0; k < heldPerTrack; ++k)
            add (t, 36 + 3 * k + (t % 3), 0.0f, 100000.0f);
    // Counts on from the held notes: 4 tracks of 2 and a total of 10 leave two to add, a total of
    // 8 none.
    for (int k = 0; made < total; ++k)
        add (k % tracks, 40 + k % 40, 4096.0f + 0.25f * (float) k, 0.25f);
    return made;
}
} // namespace zibrobench
