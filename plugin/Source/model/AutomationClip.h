#pragma once

// Records of an automation clip: a block of controller events and automation
// points on a track's timeline, looped like a MIDI clip. Only the records live
// here; tracks hold them by value. Copies are deep, moves leave the source's
// lists empty.

#include "model/Clip.h"
#include "model/ClipLoopPasses.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace Sonvale
{
// The lane an automation point drives. Equality compares every field, the
// name included.
struct AutomationClipLaneId
{
    int32_t laneType = 0;
    int32_t subParam = 0;
    int32_t trackId = -1;
    int32_t effectIndex = -1;
    juce::String vst3Name;

    bool operator== (const AutomationClipLaneId& other) const
    {
        return laneType == other.laneType && subParam == other.subParam && trackId == other.trackId
               && effectIndex == other.effectIndex && vst3Name == other.vst3Name;
    }
    bool operator!= (const AutomationClipLaneId& other) const { return ! (*this == other); }
};

struct AutomationClipPoint
{
    AutomationClipLaneId laneId;
    float beat = 0.0f;
    float value = 0.0f;
    float tension = 0.0f;
    float sCurve = 0.0f;
};

struct AutomationClip
{
    int32_t id = 0;
    int32_t trackId = 0;
    juce::String name;
    float startBeat = 0.0f;
    float lengthBeats = 0.0f;
    int32_t loopCount = 1;
    float loopStartBeat = 0.0f;
    float loopLengthBeats = 0.0f;
    std::vector<ClipCCAutomationEvent> ccAutomation; // beats relative to the clip
    std::vector<AutomationClipPoint> points;
};

// Loop passes of an automation clip (the clip rule applied to its fields).
std::vector<ClipLoopPass> getAutomationClipLoopPasses (const AutomationClip& clip);

// Effective loop length; 0 for a clip of no length.
float getAutomationClipLoopLengthBeats (const AutomationClip& clip) noexcept;

// After trimming the clip's start (startBeat and lengthBeats already changed),
// keeps the loop window at the same timeline position.
void preserveAutomationClipLoopWindowAfterSourceTrim (AutomationClip& clip, float previousStartBeat,
                                                      float previousLoopStartBeat, float previousLoopLengthBeats,
                                                      int loopCount) noexcept;

// Controller `cc` at timeline beat `beat` as 0..1, or -1 when the clip has no
// value for it there. Allocation-free; any thread on its own copy.
float getAutomationClipCCValueAtBeat (const AutomationClip& clip, int cc, float beat) noexcept;
} // namespace Sonvale
