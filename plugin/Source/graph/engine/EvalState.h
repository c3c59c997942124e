#pragma once

// Transport and score snapshot read by every evaluation, and the records a
// control evaluation produces for parameter sinks. Filled by the caller before
// an evaluation and read-only during it.

#include "graph/GraphDoc.h"

#include <cstdint>
#include <vector>

namespace Sonvale::grid
{
struct NoteObs
{
    std::int32_t trackId = 0;
    std::int32_t midiNote = 0;
    float velocity = 0.0f;
    double startBeat = 0.0;
    double frequency = 0.0;
};

struct LinkObs
{
    std::int32_t linkId = 0;
    double numerator = 1.0;
    double denominator = 1.0;
};

struct EvalState
{
    double bpm = 120.0;
    double beat = 0.0;
    double rootFrequency = 0.0;
    std::vector<NoteObs> notes;
    std::vector<LinkObs> links;
    // Indexed by node id of the "control.param.source" node.
    std::vector<float> paramSources;
};

struct SinkTarget
{
    bool isVideo = false;
    std::int32_t laneType = 0;
    std::int32_t subParam = 0;
    std::int32_t trackId = -1;
    std::int32_t effectIndex = -1;
    std::int32_t effectId = -1;
    std::int32_t nodeId = -1;
    std::int32_t portIndex = -1;
    juce::String destination;
    juce::String curve { "Linear" };
    juce::String mode { "Add" };
    float smoothing = 0.0f;
};

struct SinkValue
{
    NodeId node;
    SinkTarget target;
    float value = 0.0f;
};
} // namespace Sonvale::grid
