// The take of notes edited in place: their new timeline notes, by position.

#include "harmony/RenderSnapshotBuilderKept.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
// The new timeline notes of what changed in place, made as the projection
// makes them, carrying the graph ids the kept nodes gave them.
bool RenderSnapshotBuilder::takeInPlaceEdits (NoteListView freeNotes, const std::vector<Track>& tracks,
                                              TimelineInputs::InPlaceEdits edits, bool freeNotesTaken)
{
    const auto& k = *kept;
    const auto& records = k.projected->notes.records();
    if (edits.empty())
    {
        taken.edits = std::move (edits); // the clips' revisions
        return true;
    }
    // Repeated ids: the index knows one note per id, and the solve answers one.
    if (k.projected->indexes->noteIndex.size() != records.size() || k.linkEnds.size() != k.links.size())
        return false;
    auto& changed = taken.changedNotes;
    // A cascade rewrites the keys of a whole tree: only their records are copied.
    if (! freeNotesTaken)
        changed.reserve (edits.freeNotes.size());
    // The notes lie hundreds of bytes apart: each is fetched a few ahead, whole.
    constexpr size_t ahead = 6;
    for (size_t i = 0; i < edits.freeNotes.size() && ! freeNotesTaken; ++i)
    {
        if (i + ahead < edits.freeNotes.size())
        {
            const auto* next = reinterpret_cast<const char*> (&freeNotes[edits.freeNotes[i + ahead]]);
            for (size_t line = 0; line < sizeof (Note); line += 64)
                __builtin_prefetch (next + line);
        }
        const auto at = edits.freeNotes[i];
        taken.addChanged (k.inputs.freePosition (at), freeNotes[at]);
    }
    if (! edits.clipNotes.empty())
    {
        const auto clips = TimelineInputs::projectedClips (tracks);
        uint32_t passesOf = UINT32_MAX;
        std::vector<ClipLoopPass> passes;
        for (const auto& [c, n] : edits.clipNotes)
        {
            const auto& clip = *clips[c];
            const auto& clipNote = clip.notes[n];
            if (c != passesOf)
            {
                passes = getClipLoopPasses (clip);
                passesOf = c;
            }
            const auto flat = k.clipBase[c] + n;
            for (auto i = k.instanceStart[flat]; i < k.instanceStart[flat + 1]; ++i)
            {
                const auto at = k.instancePlaces.positionOf (c, k.instances[i]);
                const auto pass = k.instances[i].second;
                ClipLoopPassNoteRange range;
                if (pass >= passes.size()
                    || ! clipNoteRangeInPass (clip, passes[pass], clipNote.startBeat, clipNote.lengthBeats, range))
                    return false;
                auto note = makeTimelineNoteFromClipLoopPassRange (clip, clipNote, passes[pass], range);
                note.id = records[at].id;
                taken.addChanged (at, note);
            }
        }
    }
    const auto byPosition = [] (const auto& a, const auto& b) { return a.first < b.first; };
    // Free notes come in store order, mostly their places: whole notes are moved only when not.
    if (! taken.changedAscending)
    {
        if (! std::is_sorted (changed.begin(), changed.end(), byPosition))
            std::sort (changed.begin(), changed.end(), byPosition);
        for (size_t i = 0; i < changed.size(); ++i)
            if (changed[i].first >= records.size() || (i > 0 && changed[i].first == changed[i - 1].first))
                return false;
    }
    else if (! changed.empty() && changed.back().first >= records.size())
        return false; // ascending and apart: the last is the one to check
    taken.editedClipNotes = k.inputs.editedClipNotes (tracks, edits);
    taken.edits = std::move (edits);
    return true;
}
} // namespace Sonvale::harmony
