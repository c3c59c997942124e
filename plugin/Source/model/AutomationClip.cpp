/*
 * Answers where an automation clip loops and what a controller's value is at a beat, working only
 * on the clip passed in. The loop queries hand the clip's fields to the shared clip loop rules,
 * the trim helper rewrites the three loop fields in place, and the controller lookup scans the
 * event list without changing it. Event beats count from the clip's start, so timeline beats are
 * shifted by startBeat before any comparison.
 */
#include "model/AutomationClip.h"

#include <algorithm>
#include <cmath>

namespace Sonvale
{
std::vector<ClipLoopPass> getAutomationClipLoopPasses (const AutomationClip& clip)
{
    return getLoopPasses (clip.startBeat, clip.lengthBeats, clip.loopCount, clip.loopStartBeat, clip.loopLengthBeats);
}

float getAutomationClipLoopLengthBeats (const AutomationClip& clip) noexcept
{
    // Written as a negated comparison so that a NaN length also gives 0.
    if (! (clip.lengthBeats > 0.0f))
        return 0.0f;
    return computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats).loopLen;
}

void preserveAutomationClipLoopWindowAfterSourceTrim (AutomationClip& clip, float previousStartBeat,
                                                      float previousLoopStartBeat, float previousLoopLengthBeats,
                                                      int loopCount) noexcept
{
    const float l = clip.lengthBeats;
    const float s = clip.startBeat;
    if (loopCount <= 1 || ! (l > 0.0f))
    {
        // A clip that plays once keeps no window; the loop fields return to their record defaults.
        clip.loopCount = 1;
        clip.loopStartBeat = 0.0f;
        clip.loopLengthBeats = 0.0f;
        return;
    }

    // The old window start as a timeline beat; e and r below are the window's end and start
    // measured from the new clip start. Old start 4, window at 1 for 2 beats, new start 6: a = 5,
    // r = -1, e = 1, so the window becomes 0 to 1.
    const float a = previousStartBeat + std::max (previousLoopStartBeat, 0.0f);
    const float e = std::max (previousLoopLengthBeats, 0.001f) + a - s;
    const float r = a - s;

    float start = 0.0f;
    float end = 0.0f;
    if (r < 0.0f)
    {
        // The trim removed the whole window, so a minimal one is left at the clip's start.
        if (e < 0.001f)
        {
            clip.loopCount = loopCount;
            clip.loopStartBeat = 0.0f;
            clip.loopLengthBeats = 0.001f;
            return;
        }
        start = 0.0f;
        end = std::min (l, e);
    }
    else
    {
        // Leaves room for the 0.001 minimum length before the clip's end.
        start = std::min (r, std::max (l - 0.001f, 0.0f));
        end = std::min (l, e);
        if (end < start + 0.001f)
            end = start + 0.001f;
    }
    clip.loopCount = loopCount;
    clip.loopStartBeat = start;
    clip.loopLengthBeats = std::max (end - start, 0.001f);
}

float getAutomationClipCCValueAtBeat (const AutomationClip& clip, int cc, float beat) noexcept
{
    // The span is half-open: a clip at 4 lasting 4 beats answers beat 4 but not beat 8. NaN beats
    // fail here too.
    if (! (clip.lengthBeats > 0.0f) || ! (beat >= clip.startBeat) || beat >= clip.startBeat + clip.lengthBeats)
        return -1.0f;

    const float r = beat - clip.startBeat;
    const ClipCCAutomationEvent* first = nullptr;
    const ClipCCAutomationEvent* last = nullptr;
    const ClipCCAutomationEvent* previous = nullptr;
    const ClipCCAutomationEvent* next = nullptr;
    for (const auto& event : clip.ccAutomation)
    {
        if (event.cc != cc || ! (event.beat >= 0.0f) || event.beat >= clip.lengthBeats)
            continue;
        // Among equal beats the earliest in list order counts.
        if (first == nullptr || event.beat < first->beat)
            first = &event;
        if (last == nullptr || event.beat > last->beat)
            last = &event;
        if (event.beat <= r && (previous == nullptr || event.beat > previous->beat))
            previous = &event;
        if (event.beat >= r && (next == nullptr || event.beat < next->beat))
            next = &event;
    }
    if (first == nullptr)
        return -1.0f;

    auto norm = [] (const ClipCCAutomationEvent* e) { return static_cast<float> (std::clamp (e->value, 0, 127)) / 127.0f; };
    if (r <= first->beat)
        return norm (first);
    if (r >= last->beat)
        return norm (last);
    // An event exactly at r is both previous and next; returning here avoids dividing by zero.
    if (next->beat - previous->beat <= 0.0001f)
        return norm (next);
    const float t = (r - previous->beat) / (next->beat - previous->beat);
    return norm (previous) + t * (norm (next) - norm (previous));
}
} // namespace Sonvale
