#pragma once

// What every edit of notes, clips and links must leave true: note ids unique
// over stored notes and clip notes, clip ids unique over all tracks, link ids
// unique, and every link end naming a note of the timeline (a stored note, a
// clip note, or a clip note's copy in a later loop pass).

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/TimelineProjection.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace zibro::testing
{
inline std::vector<std::string> projectInvariantViolations (const std::vector<Sonvale::Note>& notes,
                                                            const std::vector<Sonvale::Track>& tracks,
                                                            const std::vector<Sonvale::HarmonicLink>& links)
{
    std::vector<std::string> problems;
    std::unordered_set<int> noteIds, clipIds, linkIds;
    for (const auto& n : notes)
        if (! noteIds.insert (n.id).second)
            problems.push_back ("note id " + std::to_string (n.id) + " repeated");
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
        {
            if (! clipIds.insert (clip.id).second)
                problems.push_back ("clip id " + std::to_string (clip.id) + " repeated");
            if (clip.trackId != track.id)
                problems.push_back ("clip " + std::to_string (clip.id) + " names track " + std::to_string (clip.trackId)
                                    + " but sits on track " + std::to_string (track.id));
            for (const auto& cn : clip.notes)
                if (! noteIds.insert (cn.id).second)
                    problems.push_back ("clip note id " + std::to_string (cn.id) + " in clip " + std::to_string (clip.id)
                                        + " repeated");
        }

    std::unordered_set<int> timelineIds (noteIds.begin(), noteIds.end());
    for (const auto& t : Sonvale::buildTimelineNotesWithClips (notes, tracks))
        timelineIds.insert (t.id);
    for (const auto& l : links)
    {
        if (! linkIds.insert (l.id).second)
            problems.push_back ("link id " + std::to_string (l.id) + " repeated");
        if (l.slaveNoteId == l.masterNoteId)
            problems.push_back ("link " + std::to_string (l.id) + " ties a note to itself");
        for (const int end : { l.slaveNoteId, l.masterNoteId })
            if (timelineIds.count (end) == 0)
                problems.push_back ("link " + std::to_string (l.id) + " names missing note " + std::to_string (end));
    }
    return problems;
}
} // namespace zibro::testing

// EXPECT_PROJECT_SOUND (notes, tracks, links): every violation as one failure line.
#define EXPECT_PROJECT_SOUND(notes, tracks, links)                                                   \
    for (const auto& zibroProblem : zibro::testing::projectInvariantViolations (notes, tracks, links)) \
    ADD_FAILURE() << zibroProblem
