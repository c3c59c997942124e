#include "editing/NoteOverlaps.h"

#include "model/ClipLoopPasses.h"
#include "model/PitchBend.h"

#include <algorithm>
#include <cmath>

namespace Sonvale::editing
{
namespace
{
bool isLoopRepeat (const Note& n) noexcept { return n.loopId >= 0 && (n.loopIteration > 0 || n.loopVerticalOctave != 0); }

float bentPitchAt (const Note& n, float beat) noexcept
{
    const float position = (beat - n.startBeat) / n.lengthBeats;
    return static_cast<float> (n.midiNote) + interpolatePitchBend (n.pitchBendPoints, position, 0.0f);
}
} // namespace

std::optional<ClipInsertPlan> planClipInsertByStart (const Track& track, float startBeat, float lengthBeats)
{
    const float S = startBeat;
    const float L = std::max (lengthBeats, 0.0f);
    for (std::size_t i = track.clips.size(); i-- > 0;)
    {
        const auto& clip = track.clips[i];
        if (clip.kind != Clip::kindMidi || ! (clip.lengthBeats > 0.0f))
            continue;
        const auto passes = getClipLoopPasses (clip);
        const auto pass = std::find_if (passes.begin(), passes.end(), [S] (const ClipLoopPass& p) {
            return p.timelineStartBeat <= S && S < p.timelineEndBeat;
        });
        if (pass == passes.end())
            continue;

        ClipInsertPlan plan;
        plan.clipIndex = i;
        plan.repeatIndex = pass->repeatIndex;
        const float R = (S - pass->timelineStartBeat) + pass->sourceStartBeat;
        const float N = clip.lengthBeats;
        float E = S + L;
        plan.clipLength = N;
        plan.loopLength = clip.loopLengthBeats;
        if (passes.size() > 1)
        {
            E = S + std::min (std::max (N - R, 0.0f), L);
        }
        else if (R + L > N)
        {
            const bool loopReachesEnd = clip.loopCount > 1 && clip.loopLengthBeats > 0.0f
                                        && clip.loopStartBeat + clip.loopLengthBeats >= N - beatTolerance;
            plan.clipLength = R + L;
            if (loopReachesEnd)
            {
                const float grown = R + L - clip.loopStartBeat;
                plan.loopLength = grown > 0.001f ? grown : 0.001f;
            }
        }
        if (E <= S)
        {
            const float room = plan.clipLength - R;
            E = room > 0.0f ? S + std::min (room, 0.25f) : S;
        }
        if (! (E > S))
            return std::nullopt;
        plan.localStart = R;
        plan.localLength = E - S;
        return plan;
    }
    return std::nullopt;
}

bool bentPitchesStayApart (const Note& a, const Note& b) noexcept
{
    if (a.pitchBendPoints.empty() && b.pitchBendPoints.empty())
        return false;
    if (! (a.lengthBeats > 0.0f) || ! (b.lengthBeats > 0.0f))
        return false;
    const float from = std::max (a.startBeat, b.startBeat);
    const float to = std::min (a.startBeat + a.lengthBeats, b.startBeat + b.lengthBeats);
    for (int i = 0; i <= 16; ++i)
    {
        const float beat = from + (to - from) * static_cast<float> (i) / 16.0f;
        if (std::abs (bentPitchAt (a, beat) - bentPitchAt (b, beat)) < 0.5f)
            return false;
    }
    return true;
}

OverlapPlan planNoteOverlaps (NoteListView notes, int32_t noteId, const std::set<int>& protectedIds)
{
    OverlapPlan plan;
    const auto a = std::find_if (notes.begin(), notes.end(), [&] (const Note& n) { return n.id == noteId; });
    if (a == notes.end())
        return plan;
    const float s = a->startBeat;
    const float e = s + a->lengthBeats;
    float newEnd = e;
    for (auto b = notes.begin(); b != notes.end(); ++b)
    {
        if (b == a || protectedIds.count (b->id) != 0 || isLoopRepeat (*b) || b->midiNote != a->midiNote
            || b->trackId != a->trackId)
            continue;
        const float bStart = b->startBeat;
        const float bEnd = bStart + b->lengthBeats;
        if (s >= bEnd || e <= bStart)
            continue;
        if (bentPitchesStayApart (*a, *b))
            continue;
        if (std::abs (bStart - s) <= beatTolerance)
            plan.deleteIds.push_back (b->id);
        else if (s > bStart)
            plan.cuts.emplace_back (b->id, s - bStart);
        else
            newEnd = std::min (newEnd, bStart);
    }
    if (newEnd < e)
        plan.editedLength = std::max (newEnd - s, 0.0f);
    return plan;
}
} // namespace Sonvale::editing
