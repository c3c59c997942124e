#pragma once

// Breakpoint automation lanes: one normalised 0..1 curve over beats per
// driven parameter (track volume or pan, a MIDI controller, tempo, a sung
// expression, a synth/plug-in/effect/video parameter, a graph port, or a
// per-note value). The project keeps them in one AutomationStore; each lane
// saves to and loads from its own XML element.
//
// Plain values. The store is edited on the message thread; the render-time
// evaluation reads lanes through the processor's snapshot.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Automation
{
struct LaneId
{
    int32_t type = 0;
    int32_t subParam = 0;
    int32_t trackId = -1;
    int32_t effectIndex = -1;
    int32_t nodeId = -1;
    int32_t portIndex = -1;
    int32_t noteId = -1;
    juce::String vst3Name;

    juce::String getDisplayName() const;

    // Same lane for the store: the name is not compared, graph and per-note
    // lanes also compare their node/port or note.
    bool sameLaneAs (const LaneId& other) const noexcept;
};

struct AutomationPoint
{
    float beat = 0.0f;
    float value = 0.0f; // 0..1
    float tension = 0.0f;
    float sCurve = 0.0f;
};

struct AutomationLane
{
    LaneId laneId;
    std::vector<AutomationPoint> points; // sorted by beat through addPoint
    float defaultValue = 0.5f;

    // Any thread on its own copy; allocation-free.
    float interpolate (float beat) const noexcept;
    void addPoint (const AutomationPoint& point);

    std::unique_ptr<juce::XmlElement> toXml() const;
    static AutomationLane fromXml (const juce::XmlElement& element);
};

struct AutomationStore
{
    std::vector<AutomationLane> lanes; // creation order

    // The lane of that identity, created (with its type's default) when
    // absent. The reference stays valid until the next lane is created.
    AutomationLane& getLane (const LaneId& id);

    // Default value of a new lane of that identity.
    static float defaultValueFor (const LaneId& id) noexcept;
};
} // namespace Automation
