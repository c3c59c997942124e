#pragma once

// Records the processor's parameter-sink operations hand out: one entry of
// the list of everything a sink can drive, how a sink node stands, and one
// session-graph routing found for an automation lane. Plain values, made on
// the message thread and not kept by the processor.

#include "graph/engine/EvalState.h"

#include <juce_core/juce_core.h>

// One choice of the sink target list.
struct GridSinkTargetOption
{
    juce::String section; // the track's name, " · " and the device's name
    juce::String label;   // the entry's text within its section
    Sonvale::grid::SinkTarget target;
};

// The words the command server reports are the enumerator names.
enum class GridSinkState : int
{
    resolved = 0,
    notASink = 1,
    targetNotFound = 2,
    unsupportedSinkKind = 3
};

struct ModulationOnTarget
{
    int sinkNodeId = -1;
    juce::String sourceLabel; // the name of the node feeding the sink, empty when none
};
