#pragma once

// ProjectedTimeline: the timeline's notes (stored notes and every clip
// pass's projected notes) with an id lookup, for edits that need to know
// where a note sits without a solve. Plain value; built under noteLock.

#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/TimelineProjection.h"
#include "model/Track.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Sonvale
{
struct ProjectedTimeline
{
    std::vector<Note> notes;
    std::unordered_map<int, std::size_t> index;

    explicit ProjectedTimeline (std::vector<Note> timeline) : notes (std::move (timeline))
    {
        index.reserve (notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            index.emplace (notes[i].id, i); // the first note with an id wins
    }
    ProjectedTimeline (NoteListView stored, const std::vector<Track>& tracks)
        : ProjectedTimeline (buildTimelineNotesWithClips (stored, tracks))
    {
    }

    // The first note with the id, or null.
    const Note* find (int id) const
    {
        const auto it = index.find (id);
        return it == index.end() ? nullptr : &notes[it->second];
    }
};
} // namespace Sonvale
