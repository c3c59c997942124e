/*
 * Tries a cheap lookup per link end first, and projects the whole store when that is switched off
 * or one id cannot be settled.
 */
#include "processor/LinkEndsOnTimeline.h"

#include "editing/ClipNoteLocator.h"
#include "editing/NoteStore.h"
#include "editing/TimelineNoteLookup.h"
#include "processor/ProjectedTimeline.h"

namespace Sonvale
{
ProjectedTimeline linkEndsOnTimeline (const editing::NoteStore& store, const std::vector<Track>& tracks,
                                      editing::ClipNoteLocator& locator, std::initializer_list<int> ids, bool byId)
{
    if (byId)
    {
        std::vector<Note> found;
        bool sure = true;
        for (const int id : ids)
        {
            Note n;
            const auto r = editing::findTimelineNote (store, tracks, locator, id, n);
            if (r == editing::TimelineNoteFound::unsure)
            {
                // One unsure id discards the notes already found, since a partial list could
                // answer differently from the full projection.
                sure = false;
                break;
            }
            // An id without a timeline note adds nothing yet keeps the short path: two ids with
            // one found give a one-note timeline.
            if (r == editing::TimelineNoteFound::one)
                found.push_back (std::move (n));
        }
        if (sure)
            return ProjectedTimeline (std::move (found));
    }
    return ProjectedTimeline (store.notes(), tracks);
}
} // namespace Sonvale
