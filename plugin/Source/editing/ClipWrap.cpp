/*
 * Computes the note and controller data for turning a track's stored notes into clips. Wrapping
 * yields a clip plus a map from old to new note ids, and that map is what the link remapping then
 * consumes. For a cut, lane points are first copied out as timeline events, then shared between
 * the two clips, and the originals are removed over the same half-open span.
 */
#include "editing/ClipWrap.h"

#include "model/TimelineProjection.h"

#include <algorithm>
#include <cmath>

namespace Sonvale::editing
{
std::optional<WrappedNotes> wrapNotesInClip (const std::vector<Note>& notes, int trackId, int clipId,
                                             const std::vector<int>& newIds)
{
    if (notes.empty() || newIds.size() < notes.size())
        return std::nullopt;

    // Seeded from the first note rather than 0, so notes at beat 4 (length 1) and beat 5 (length
    // 2) give a clip from 4 to 7, not from 0. The end is tracked apart from the start because an
    // early long note may end last.
    float start = notes.front().startBeat;
    float end = notes.front().startBeat + notes.front().lengthBeats;
    for (const auto& n : notes)
    {
        start = std::min (start, n.startBeat);
        end = std::max (end, n.startBeat + n.lengthBeats);
    }

    WrappedNotes out;
    auto& clip = out.clip;
    clip.id = clipId;
    clip.trackId = trackId;
    clip.kind = Clip::kindMidi;
    clip.name = "Clip";
    clip.loopCount = 1;
    clip.startBeat = start;
    clip.lengthBeats = end - start;
    std::vector<ClipNote> clipNotes;
    clipNotes.reserve (notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        const int id = newIds[i];
        out.newIdByOldId.insert_or_assign (n.id, id);
        auto cn = makeClipNoteFromTimelineNote (n, n.startBeat, n.startBeat + n.lengthBeats, start, id);
        // Must follow the conversion, so that no loop tag on the converted note reaches the clip.
        clearLoopTags (cn);
        clipNotes.push_back (std::move (cn));
    }
    clip.notes = std::move (clipNotes);
    return out;
}

void clearLoopTags (ClipNote& note) noexcept
{
    note.loopId = -1;
    note.loopIteration = 0;
    note.loopVerticalOctave = 0;
    note.sourceNoteId = -1;
}

int remapLinkEnds (std::vector<HarmonicLink>& links, const std::vector<std::size_t>& positions,
                   const std::map<int, int>& newIdByOldId)
{
    int rewritten = 0;
    // Each end is looked up once: with 1 -> 2 and 2 -> 3 in the map, an end of 1 becomes 2. A
    // repeated position would send it on to 3, hence the rule against repeats.
    const auto remap = [&] (int32_t& end) {
        const auto it = newIdByOldId.find (end);
        if (it == newIdByOldId.end())
            return;
        end = it->second;
        ++rewritten;
    };
    for (const auto p : positions)
    {
        if (p >= links.size())
            continue;
        remap (links[p].slaveNoteId);
        remap (links[p].masterNoteId);
    }
    return rewritten;
}

int clipCCValueFromLaneValue (float value) noexcept
{
    // Clamping leaves NaN as it is, and converting NaN to int is undefined, so it is caught first;
    // infinities are handled by the clamp.
    if (std::isnan (value))
        return 0;
    const double scaled = std::clamp ((double) value * 127.0, 0.0, 127.0);
    const double below = std::floor (scaled);
    const double rest = scaled - below;
    int rounded = (int) below;
    // Halves go to the even neighbour: 0.5 scales to 63.5, and since 63 is odd the result is 64.
    if (rest > 0.5 || (rest == 0.5 && rounded % 2 != 0))
        ++rounded;
    return std::clamp (rounded, 0, 127);
}

std::vector<ClipCCAutomationEvent> laneEventsOnTimeline (const std::vector<MidiCC::Lane>& lanes)
{
    std::vector<ClipCCAutomationEvent> events;
    for (const auto& lane : lanes)
        for (const auto& point : lane.points)
        {
            ClipCCAutomationEvent e;
            e.cc = lane.cc;
            e.beat = point.beat;
            e.value = clipCCValueFromLaneValue (point.value);
            events.push_back (e);
        }
    return events;
}

CutSpan cutSpanOf (const Clip& left, const Clip& right) noexcept
{
    return { left.startBeat, right.startBeat, right.startBeat + right.lengthBeats };
}

void distributeCCEvents (const std::vector<ClipCCAutomationEvent>& events, const CutSpan& span, Clip& left, Clip& right)
{
    for (const auto& e : events)
    {
        if (span.start <= e.beat && e.beat < span.cut)
        {
            auto moved = e;
            moved.beat = e.beat - left.startBeat;
            left.ccAutomation.push_back (moved);
        }
        // With a span of 4, 6 and 8, an event at 5 goes left at beat 1, one at 6 goes right at
        // beat 0, and one at 8 goes to neither.
        if (span.cut <= e.beat && e.beat < span.end)
        {
            auto moved = e;
            moved.beat = e.beat - right.startBeat;
            right.ccAutomation.push_back (moved);
        }
    }
}

// Run this after laneEventsOnTimeline has copied the points, since they are gone from the lanes
// afterwards. A lane that loses all its points stays in the list.
std::size_t removeLanePointsInSpan (std::vector<MidiCC::Lane>& lanes, const CutSpan& span)
{
    std::size_t removed = 0;
    for (auto& lane : lanes)
    {
        const auto before = lane.points.size();
        lane.points.erase (std::remove_if (lane.points.begin(), lane.points.end(),
                                           [&] (const MidiCC::AutomationPoint& p) {
                                               return span.start <= p.beat && p.beat < span.end;
                                           }),
                           lane.points.end());
        removed += before - lane.points.size();
    }
    return removed;
}
} // namespace Sonvale::editing
