#pragma once

// Stand-ins for the arranger and its viewport: the fields and callbacks the
// main editor uses, calls recorded for tests. Message thread.

#include "arranger/SharedTimelineState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

class ProcessorFacets;

class ArrangerViewComponent : public juce::Component
{
public:
    ArrangerViewComponent (ProcessorFacets& p, SharedTimelineState& timeline) : processor (p), sharedTimeline (timeline) {}

    ProcessorFacets& processor;
    SharedTimelineState& sharedTimeline;
    int laneHeight = 38;
    int rowCount = 4; // rows the content holds
    bool dragInProgress = false;
    int tool = 0;     // 0 pointer, 1 time select, 2 pen, 3 eraser, 4 knife
    int trimMode = 0; // 0 none, 1 ripple, 2 roll, 3 slip, 4 slide
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 0.0f;
    std::vector<std::pair<int, int>> selection; // (track id, clip id)
    double playheadBeat = 0.0;
    bool playheadPlaying = false;
    int playheadCentreX = -1;

    std::function<int (int arrangerMaxScroll)> onQueryExtraContentHeight;
    std::function<void()> onContentChanged, onTrackHeightsChanged;
    std::function<void (bool on, float startBeat, float endBeat)> onTimeSelectionChanged;
    std::function<void (int trackId)> onTrackSelected;
    std::function<void (const juce::String&)> onHoverHint;
    std::function<void (int clipId)> onOpenVideoClip;
    std::function<int (int trackId, int clipId)> onConvertAudioClipToNotes;

    void updateContentSize()
    {
        calls.push_back ("updateContentSize");
        setSize (juce::jmax (1, juce::roundToInt (64.0f * sharedTimeline.beatWidth)), juce::jmax (1, laneHeight * rowCount));
    }
    void setGridSwingSettings (bool enabled, float amount, int division)
    {
        juce::ignoreUnused (enabled, amount, division);
        calls.push_back ("setGridSwingSettings");
    }
    void panHorizontallyByWheel (const juce::MouseWheelDetails& wheel)
    {
        juce::ignoreUnused (wheel);
        calls.push_back ("panHorizontallyByWheel");
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e2026)); }

    std::vector<juce::String> calls;
};

class ArrangerViewport : public juce::Viewport
{
public:
    std::function<void (int x, int y)> onVisibleAreaChanged;
    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;

    void visibleAreaChanged (const juce::Rectangle<int>& area) override
    {
        if (onVisibleAreaChanged)
            onVisibleAreaChanged (area.getX(), area.getY());
    }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        if (onWheel)
            onWheel (e, wheel);
        else
            juce::Viewport::mouseWheelMove (e, wheel);
    }
};
