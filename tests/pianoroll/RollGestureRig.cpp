#include "RollEditRig.h"
#include "RollGestureRig.h"

#include "processor/NotePreviews.h"
#include "processor/Recording.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "support/EditingFixtures.h"

size_t rolltest::undoCount (ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoStack().size(); }

size_t rolltest::pendingPreviews (ProcessorFacets& p)
{
    return p.getNotePreviews().getQueues().withRequests ([] (auto& pending, auto&) { return pending.size(); });
}

int rolltest::addLoopingClip (ProcessorFacets& p, int index, int clipId, float start, float passLength, int passes,
                              std::vector<int> keys, std::vector<int>* ids)
{
    auto& track = p.getTrackSettings().getTracksForEdit()[(size_t) index];
    editingtest::addMidiClip (p.getNotesAndLinks(), track, clipId, start, passLength * (float) passes, passes,
                              passLength, std::move (keys), ids);
    return track.id;
}

void rolltest::setLane (ProcessorFacets& p, int trackId, int cc, std::vector<MidiCC::AutomationPoint> points)
{
    auto& automation = p.getRecording().getCCAutomation (trackId);
    const juce::SpinLock::ScopedLockType held (automation.lock);
    automation.getOrCreateLane (cc).points = std::move (points);
}

std::vector<MidiCC::AutomationPoint> rolltest::pointsOf (ProcessorFacets& p, int trackId, int cc)
{
    auto& automation = p.getRecording().getCCAutomation (trackId);
    const juce::SpinLock::ScopedLockType held (automation.lock);
    for (const auto& lane : automation.lanes)
        if (lane.cc == cc)
            return lane.points;
    return {};
}
