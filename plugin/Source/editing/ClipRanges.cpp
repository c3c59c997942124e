/*
 * Cuts notes, controller events, loop windows and video markers to a part of the timeline. The
 * append functions and clipSourceOffsetAtBeat go through the clip's loop passes, so one source
 * note can be written several times, under a new id each time. The keep functions look only at the
 * clip's start and yield a note or event at most once, notes with their old id. Note and event
 * ranges are half open, so two ranges that meet at a beat never both take an event lying on it.
 */
#include "editing/ClipRanges.h"

#include "model/TimelineProjection.h"

#include <algorithm>

namespace Sonvale::editing
{
void appendClipNotesInTimelineRange (Clip& destination, const Clip& source, const ClipNotes& sourceNotes,
                                     float rangeStart, float rangeEnd, int& nextId,
                                     std::vector<ClipNoteOrigin>* origins, int32_t segment)
{
    // Written as a negation so that a NaN bound also returns here.
    if (! (rangeStart < rangeEnd))
        return;

    // The passes depend only on the clip's placement and loop fields, so the
    // source's own notes need not be copied to compute them.
    const auto passes = getClipLoopPasses (source);
    for (const auto& pass : passes)
    {
        // A pass that only touches the range at an edge has nothing to give.
        if (pass.timelineEndBeat <= rangeStart || pass.timelineStartBeat >= rangeEnd)
            continue;
        for (const auto& clipNote : sourceNotes)
        {
            ClipLoopPassNoteRange range;
            if (! clipNoteRangeInPass (source, pass, clipNote.startBeat, clipNote.lengthBeats, range))
                continue;

            const auto projected = makeTimelineNoteFromClipLoopPassRange (source, clipNote, pass, range);
            const float a = std::max (rangeStart, projected.startBeat);
            const float b = std::min (rangeEnd, projected.startBeat + projected.lengthBeats);
            // Keeps only a real overlap: in the range [4, 8) a note sounding from 3 to 5 is cut to
            // 4 to 5, while one ending at 4 is dropped.
            if (! (a < b))
                continue;

            auto written = makeClipNoteFromTimelineNote (projected, a, b, destination.startBeat, nextId);
            // Plain content: no memory of the loop or note the segment was cut from.
            written.loopId = -1;
            written.loopIteration = 0;
            written.loopVerticalOctave = 0;
            written.sourceNoteId = -1;
            written.edoStep = edoStepUnset;
            written.edoMicroCents = 0.0f;
            // The loop is still walking sourceNotes, so destination.notes must be a different
            // list.
            destination.notes.edit().push_back (std::move (written));
            // Records nextId before it advances, which is the id the note was just written with.
            // Notes that were skipped above use up no id.
            if (origins != nullptr)
                origins->push_back ({ source.id, clipNote.id, pass.repeatIndex, segment, nextId });
            ++nextId;
        }
    }
}

void appendClipCCAutomationInTimelineRange (Clip& destination, const Clip& source, float rangeStart, float rangeEnd)
{
    appendClipCCAutomationInTimelineRange (destination, source, source.ccAutomation, rangeStart, rangeEnd);
}

// A pass showing source beats 0 to 4 at timeline beats 12 to 16 puts an event at beat 1 on beat
// 13, written as 3 into a clip starting at 10. The vector `events` must not be
// destination.ccAutomation, since appending could move the storage being walked.
void appendClipCCAutomationInTimelineRange (Clip& destination, const Clip& source,
                                            const std::vector<ClipCCAutomationEvent>& events, float rangeStart,
                                            float rangeEnd)
{
    if (! (rangeStart < rangeEnd))
        return;
    for (const auto& pass : getClipLoopPasses (source))
        for (const auto& event : events)
        {
            // The window's end is excluded: an event exactly there is not played by this pass.
            if (! (pass.sourceStartBeat <= event.beat && event.beat < pass.sourceEndBeat))
                continue;
            const float t = event.beat - pass.sourceStartBeat + pass.timelineStartBeat;
            if (rangeStart <= t && t < rangeEnd)
                destination.ccAutomation.push_back ({ event.cc, t - destination.startBeat, event.value });
        }
}

// With a pass that shows source beat 2 at timeline beat 8, beat 9.5 gives 3.5. Where no pass holds
// the beat, the result can be negative for a beat before the clip.
float clipSourceOffsetAtBeat (const Clip& clip, float beat)
{
    for (const auto& pass : getClipLoopPasses (clip))
        if (pass.timelineStartBeat <= beat && beat < pass.timelineEndBeat)
            return beat - pass.timelineStartBeat + pass.sourceStartBeat;
    return beat - clip.startBeat;
}

std::vector<ClipNote> keepClipNotesInTimelineRange (float clipStart, const ClipNotes& sourceNotes, float s,
                                                    float e)
{
    std::vector<ClipNote> kept;
    for (const auto& note : sourceNotes)
    {
        const float ts = clipStart + note.startBeat;
        // A negative length counts as zero, and a note of zero length never passes the check
        // below.
        const float te = ts + std::max (note.lengthBeats, 0.0f);
        const float cs = std::max (s, ts);
        const float ce = std::min (e, te);
        if (! (cs + 0.0001f < ce))
            continue;
        auto copy = note;
        copy.startBeat = cs - s;
        copy.lengthBeats = ce - cs;
        // The kept part in the old clip's beats. For a clip at 8, a note at 1 of length 2 sounds
        // from 9 to 11; cut at s = 10 the copy starts at 0 with length 1, while keptStart is 2.
        // The rebase therefore gets the old start and length from note, as those in copy are
        // already overwritten.
        const float keptStart = note.startBeat + (cs - ts);
        rebaseClipLoopSegmentNoteData (copy, note.startBeat, note.lengthBeats, { keptStart, keptStart + (ce - cs) });
        kept.push_back (std::move (copy));
    }
    return kept;
}

std::vector<ClipCCAutomationEvent> keepClipEventsInTimelineRange (float clipStart,
                                                                  const std::vector<ClipCCAutomationEvent>& events,
                                                                  float s, float e)
{
    std::vector<ClipCCAutomationEvent> kept;
    for (const auto& event : events)
    {
        const float t = event.beat + clipStart;
        if (s <= t && t < e)
            kept.push_back ({ event.cc, t - s, event.value });
    }
    return kept;
}

// A window from 10 to 14 trimmed at s = 12 to length 8 becomes start 0, length 2; trimmed at s = 9
// to length 3 it becomes start 1, length 2, cut by the clip's end.
TrimmedLoopWindow trimmedLoopWindow (const Clip& before, float s, float length) noexcept
{
    float windowStart = 0.0f, windowLength = 0.0f;
    if (before.lengthBeats > 0.0f)
    {
        const auto window = computeEffectiveLoopWindow (before.lengthBeats, before.loopStartBeat, before.loopLengthBeats);
        windowStart = window.loopStart;
        windowLength = window.loopLen;
    }

    const float a = before.startBeat + std::max (windowStart, 0.0f);
    const float e = a + (windowLength > 0.001f ? windowLength : 0.001f);
    const float sr = a - s;
    const float er = e - s;
    // The latest start that still leaves 0.001 beat inside the new clip, or 0 for a clip shorter
    // than that. A window lying wholly behind the new end is pulled back to it.
    const float m = std::max (length - 0.001f, 0.0f);

    float newStart = 0.0f, newEnd = 0.0f;
    if (sr < 0.0f)
        newEnd = er < 0.001f ? 0.001f : std::min (length, er);
    else
    {
        newStart = std::min (sr, m);
        newEnd = newStart + 0.001f > er ? newStart + 0.001f : std::min (length, er);
    }

    TrimmedLoopWindow result;
    result.loopStartBeat = newStart;
    const float newLength = newEnd - newStart;
    // Applied once more at the end, because a very short clip or rounding in the subtraction can
    // bring the length below the minimum.
    result.loopLengthBeats = newLength > 0.001f ? newLength : 0.001f;
    return result;
}

void splitVideoMarkers (const std::vector<VideoBeatMarker>& markers, double offset, double inPointShiftSec,
                        std::vector<VideoBeatMarker>& left, std::vector<VideoBeatMarker>& right)
{
    // The outputs are emptied before markers is read, so neither may be the same vector as
    // markers.
    left.clear();
    right.clear();
    for (const auto& marker : markers)
    {
        // With offset 4 and a shift of 2, a marker { 3, 6 } goes right as { 1, 2 }, and one at
        // beat 4 exactly stays left unchanged.
        if (marker.b <= offset)
            left.push_back (marker);
        else
            right.push_back ({ marker.s - inPointShiftSec, marker.b - offset });
    }
}
} // namespace Sonvale::editing
