/*
 * Two bare components that hold the processor and a call record, with no painting or layout of
 * their own.
 */
#pragma once

// Stand-ins for the vocal expression lane and its panel. Message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ProcessorFacets;

class ExpressionLaneComponent : public juce::Component
{
public:
    static constexpr int laneHeight = 54;
    explicit ExpressionLaneComponent (ProcessorFacets& p) : processor (p) {}
    // Held by reference, so the processor must outlive the component.
    ProcessorFacets& processor;

    CallRecord calls;
};

class ExpressionLanePanel : public juce::Component
{
public:
    explicit ExpressionLanePanel (ProcessorFacets& p) : processor (p) {}
    // Not owned; the same lifetime rule applies here.
    ProcessorFacets& processor;
    bool showsVocalTrack = false;
    std::function<void()> onLayoutChanged;

    CallRecord calls;
};
