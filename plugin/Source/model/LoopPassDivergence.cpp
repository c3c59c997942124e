/*
 * Cuts a looped clip into at most three clips around one chosen pass, working on copies so that
 * the source stays as it was. The pass list gives the timeline bounds of the pieces, and
 * notesOfPass turns source notes into notes counted from the start of a pass. The diverged clip
 * takes its notes from the list handed in, while the clips on either side keep the source's own.
 */
#include "model/LoopPassDivergence.h"

#include "model/ClipLoopPasses.h"

#include <algorithm>

namespace Sonvale
{
namespace
{
// `source`: the clip's notes or a list standing for them.
template <typename Notes>
std::vector<ClipNote> notesOfPass (const Clip& clip, const ClipLoopPass& pass, const Notes& source)
{
    std::vector<ClipNote> result;
    for (const auto& note : source)
    {
        ClipLoopPassNoteRange range;
        if (! clipNoteRangeInPass (clip, pass, note.startBeat, note.lengthBeats, range))
            continue;
        auto copy = note;
        // Beats count from the pass start from here on: a range starting at 6 in a pass whose
        // source starts at 4 lands at 2.
        copy.startBeat = range.startBeat - pass.sourceStartBeat;
        copy.lengthBeats = std::max (range.endBeat - range.startBeat, 0.0f);
        rebaseClipLoopSegmentNoteData (copy, note.startBeat, note.lengthBeats, range);
        result.push_back (std::move (copy));
    }
    return result;
}

void stopLooping (Clip& clip)
{
    clip.loopStartBeat = 0.0f;
    clip.loopLengthBeats = 0.0f;
    clip.crossLinks.clear();
}
} // namespace

LoopRepeatDivergence divergeLoopRepeat (const Clip& clip, int repeatIndex, std::vector<ClipNote> notes, int& nextClipId)
{
    LoopRepeatDivergence result;
    const auto passes = getClipLoopPasses (clip);
    if (passes.empty())
        return result;

    const auto n = static_cast<int> (passes.size());
    // A negative index picks the first pass and one past the end the last: with 4 passes, 9
    // becomes 3.
    const int i = repeatIndex >= 0 ? std::min (repeatIndex, n - 1) : 0;
    const auto window = computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats);
    const auto& pass = passes[static_cast<std::size_t> (i)];

    auto& diverged = result.divergedClip;
    diverged = clip;
    diverged.id = nextClipId++;
    diverged.startBeat = pass.timelineStartBeat;
    diverged.lengthBeats = std::max (pass.timelineEndBeat - pass.timelineStartBeat, 0.0f);
    diverged.loopCount = 1;
    stopLooping (diverged);
    diverged.notes = notesOfPass (clip, pass, notes);

    if (i > 0)
    {
        // Begins where the source begins, so its notes and loop window still fit as copied; only
        // the end moves.
        auto before = clip;
        before.id = nextClipId++;
        before.lengthBeats = std::max (passes[static_cast<std::size_t> (i - 1)].timelineEndBeat - clip.startBeat, 0.0f);
        before.loopCount = i;
        if (i == 1)
            stopLooping (before);
        result.remainderClips.push_back (std::move (before));
    }

    const int m = n - 1 - i;
    if (m > 0)
    {
        const auto& nextPass = passes[static_cast<std::size_t> (i + 1)];
        auto after = clip;
        after.id = nextClipId++;
        after.startBeat = nextPass.timelineStartBeat;
        after.lengthBeats = std::max (passes.back().timelineEndBeat - after.startBeat, 0.0f);
        after.loopCount = m;
        // Cut from the clip's own notes, so edits in `notes` stay in the diverged clip. Beat 0 is
        // now the start of the next pass, so the loop window below restarts at 0.
        after.notes = notesOfPass (clip, nextPass, clip.notes);
        if (m != 1 && window.loopLen > 0.0f)
        {
            after.loopStartBeat = 0.0f;
            after.loopLengthBeats = window.loopLen;
        }
        else
        {
            stopLooping (after);
        }
        result.remainderClips.push_back (std::move (after));
    }
    return result;
}
} // namespace Sonvale
