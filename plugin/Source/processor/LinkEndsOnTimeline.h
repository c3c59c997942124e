#pragma once

// The timeline notes of a few link ends, found one id at a time where each
// id names at most one timeline note (so the first note with it is that
// one), else the whole projected timeline. Either way `find` answers for
// these ids as the whole projection does; with `byId` false, always the
// whole projection (the reference to compare with). Message thread, note
// lock held.

#include "editing/ClipNoteLocator.h"
#include "editing/NoteStore.h"
#include "editing/TimelineNoteLookup.h"
#include "processor/ProjectedTimeline.h"

#include <initializer_list>
#include <vector>

namespace Sonvale
{
inline ProjectedTimeline linkEndsOnTimeline (const editing::NoteStore& store, const std::vector<Track>& tracks,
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
                sure = false;
                break;
            }
            if (r == editing::TimelineNoteFound::one)
                found.push_back (std::move (n));
        }
        if (sure)
            return ProjectedTimeline (std::move (found));
    }
    return ProjectedTimeline (store.notes(), tracks);
}
} // namespace Sonvale
