// Freehand strokes and eraser sweeps on a controller lane. Each step copies
// the lane's points out under the track's spin lock, rewrites the copy
// without it and swaps the result in under the lock again, so the audio
// thread's try-lock is kept out for a copy and a swap, never for a re-sort.
// Only this thread writes the lanes, so nothing changes between the two.

#include "lanes/MidiCCLanePanel.h"

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"

namespace
{
MidiCC::Lane* findLane (MidiCC::TrackCCAutomation& automation, int cc)
{
    for (auto& lane : automation.lanes)
        if (lane.cc == cc)
            return &lane;
    return nullptr;
}
} // namespace

void MidiCCLanePanel::handleDraw (juce::Point<int> position, int laneTop, int laneHeightPx)
{
    if (activeCCLane < 0)
        return;
    lanes::StrokeStep step;
    step.value = valueAtY (position.y, laneTop, laneHeightPx);
    step.beat = juce::jmax (0.0f, beatAtX (position.x));
    step.first = lastMousePosition.x < 0;
    step.pixelsPerBeat = pixelsPerBeat;
    if (! step.first)
    {
        step.previousBeat = juce::jmax (0.0f, beatAtX (lastMousePosition.x));
        step.previousValue = valueAtY (lastMousePosition.y, laneTop, laneHeightPx);
    }

    auto& automation = ccAutomation();
    {
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        strokeCopy = automation.getOrCreateLane (activeCCLane).points;
    }
    lanes::applyStroke (strokeCopy, step, strokeScratch);
    {
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        if (auto* lane = findLane (automation, activeCCLane))
            lane->points.swap (strokeCopy);
    }
    lastMousePosition.y = position.y;
    repaint();
}

void MidiCCLanePanel::handleErase (juce::Point<int> position)
{
    if (activeCCLane < 0 || ! (pixelsPerBeat > 0.0f))
        return;
    const float beat = beatAtX (position.x);
    const float radius = 2.0f / pixelsPerBeat;
    const bool first = lastMousePosition.x < 0;
    const float previous = first ? beat : beatAtX (lastMousePosition.x);

    auto& automation = ccAutomation();
    {
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        auto* lane = findLane (automation, activeCCLane);
        if (lane == nullptr)
            return;
        strokeCopy = lane->points;
    }
    if (lanes::applyErase (strokeCopy, first, beat, previous, radius))
    {
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        if (auto* lane = findLane (automation, activeCCLane))
            lane->points.swap (strokeCopy);
        eraseChangedLane = true;
    }
    repaint();
}

void MidiCCLanePanel::finishStroke()
{
    if (activeCCLane >= 0)
    {
        auto& automation = ccAutomation();
        {
            const juce::SpinLock::ScopedLockType lock (automation.lock);
            auto* lane = findLane (automation, activeCCLane);
            strokeCopy.clear();
            if (lane != nullptr)
                strokeCopy = lane->points;
        }
        if (strokeCopy.size() > 2)
        {
            auto simplified = lanes::rdpSimplify (strokeCopy, 0.04f);
            const juce::SpinLock::ScopedLockType lock (automation.lock);
            if (auto* lane = findLane (automation, activeCCLane))
                lane->points.swap (simplified);
        }
        repaint();
    }
    activeCCLane = -1;
    lastMousePosition = { -1, -1 };
}
