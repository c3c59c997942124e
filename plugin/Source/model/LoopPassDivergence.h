#pragma once

// Splitting a looped MIDI clip around one pass so that pass can be edited on
// its own: the chosen pass becomes a clip that no longer loops, the passes
// before it stay in a shortened copy, the passes after it move into a second
// copy that keeps looping. Values only; the caller replaces the source clip,
// assigns note ids, remaps links and rebuilds CC automation.

#include "model/Clip.h"

#include <vector>

namespace Sonvale
{
struct LoopRepeatDivergence
{
    Clip divergedClip;
    std::vector<Clip> remainderClips; // the clip before (if any), then the clip after (if any)
};

// `notes`: the content of the diverged pass in the source clip's coordinates.
// `nextClipId` is advanced once per produced clip (diverged, before, after).
LoopRepeatDivergence divergeLoopRepeat (const Clip& clip, int repeatIndex, std::vector<ClipNote> notes, int& nextClipId);
} // namespace Sonvale
