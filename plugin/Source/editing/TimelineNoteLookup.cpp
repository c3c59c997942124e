#include "editing/TimelineNoteLookup.h"

#include "model/ClipLoopPasses.h"
#include "model/NoteIdRanges.h"
#include "model/TimelineProjection.h"

#include <cstdint>

namespace Sonvale::editing
{
TimelineNoteFound findTimelineNote (const NoteStore& store, const std::vector<Track>& tracks, ClipNoteLocator& locator, int id,
                                    Note& note)
{
    // Without an index covering every stored note, a stored note may carry
    // the id unseen.
    if (! store.indexInStep())
        return TimelineNoteFound::unsure;
    int found = 0;
    if (const auto* n = store.findNoteById (id))
    {
        if (n->id != id)
            return TimelineNoteFound::unsure;
        note = *n;
        ++found;
    }
    // Passes after the first carry hashed ids, all in this range.
    const bool laterPassId = id >= projectedRepeatIdMin && id <= projectedRepeatIdMax;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
        {
            if (clip.kind != Clip::kindMidi || clip.notes.empty())
                continue;
            std::size_t at = 0;
            const bool firstPassNote = locator.findIn (clip.notes, id, at);
            if (! firstPassNote && ! laterPassId)
                continue;
            if (firstPassNote && locator.sharesIds (clip.notes))
                return TimelineNoteFound::unsure;
            const auto take = [&] (const ClipNote& clipNote, const ClipLoopPass& pass) {
                ClipLoopPassNoteRange range;
                if (! clipNoteRangeInPass (clip, pass, clipNote.startBeat, clipNote.lengthBeats, range))
                    return true;
                if (++found > 1)
                    return false;
                note = makeTimelineNoteFromClipLoopPassRange (clip, clipNote, pass, range);
                return true;
            };
            for (const auto& pass : getClipLoopPasses (clip))
            {
                if (pass.repeatIndex <= 0)
                {
                    if (firstPassNote && ! take (clip.notes[at], pass))
                        return TimelineNoteFound::unsure;
                }
                else if (laterPassId)
                {
                    // The clip notes this pass could name by the id, through
                    // the id table rather than a walk over the clip's notes.
                    for (const auto candidate : clipNoteIdsNamedBy (clip.id, pass.repeatIndex, id))
                    {
                        std::size_t p = 0;
                        if (! locator.findIn (clip.notes, candidate, p)
                            || projectedClipNoteId (clip.id, candidate, pass.repeatIndex) != id)
                            continue;
                        // Another note with the same id would carry it too.
                        if (locator.sharesIds (clip.notes) || ! take (clip.notes[p], pass))
                            return TimelineNoteFound::unsure;
                    }
                }
            }
        }
    return found == 0 ? TimelineNoteFound::none : TimelineNoteFound::one;
}
} // namespace Sonvale::editing
