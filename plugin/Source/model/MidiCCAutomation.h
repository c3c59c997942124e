#pragma once

// Per-track MIDI controller curves: one lane per controller number, a list of
// (beat, value) points evaluated as a uniform Catmull-Rom spline. The lanes
// panel writes them, the render-time evaluation reads them every block, the
// state serializer saves them per track.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace MidiCC
{
struct AutomationPoint
{
    float beat = 0.0f;
    float value = 0.0f; // 0..1
};

struct Lane
{
    int32_t cc = 0;
    std::vector<AutomationPoint> points; // sorted by beat

    // -1 for a lane without points. Allocation-free; any thread on its own copy.
    float getValueAtBeat (float beat) const noexcept;
    // Replaces the value of a point within 0.001 beat, else adds one.
    void setPoint (float beat, float value);
};

struct TrackCCAutomation
{
    std::vector<Lane> lanes; // creation order, at most one per controller

    // Guards `lanes` between the message thread and the render, which only
    // tries it. A copy takes the lanes, never the lock's state.
    mutable juce::SpinLock lock;

    TrackCCAutomation() = default;
    TrackCCAutomation (const TrackCCAutomation& other) : lanes (other.lanes) {}
    TrackCCAutomation& operator= (const TrackCCAutomation& other)
    {
        if (this != &other)
            lanes = other.lanes;
        return *this;
    }

    // The lane of `cc`, created with one point at beat 0 (1.0 for CC 7 and
    // 11, 0.5 for CC 10, 0 otherwise). Valid until the next lane is created.
    Lane& getOrCreateLane (int cc);
};

// "Mod Wheel (CC1)" for named controllers, "CC21" for the others.
juce::String getCCName (int cc);
} // namespace MidiCC
