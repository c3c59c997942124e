#pragma once

// A processor in a temporary home with tracks and a lane panel on it.

#include "lanes/MidiCCLanePanel.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace lanestest
{
// In LanesRig.cpp, so that a test need not see the undo history, its
// snapshots or the project session to read them.
std::size_t undoDepth (ProcessorFacets& p);
void undo (ProcessorFacets& p);
bool projectModified (ProcessorFacets& p);
void setProjectModified (ProcessorFacets& p, bool modified);
void clearProjectModified (ProcessorFacets& p);
bool autosavePending (ProcessorFacets& p);
void flushAutosaveIfPending (ProcessorFacets& p);
// The vocal expression curves: that many empty phrases set, and how many are stored.
void setEmptyExpressionPhrases (ProcessorFacets& p, int count);
std::size_t expressionPhraseCount (ProcessorFacets& p);

inline std::unique_ptr<ProcessorFacets> makeProcessor()
{
    return createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
}

struct LanesRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p = makeProcessor();
    std::unique_ptr<MidiCCLanePanel> panel;
    int layoutCalls = 0;

    explicit LanesRig (int tracks = 2, bool aux = false)
    {
        p->getTrackSettings().initializeTracks (tracks);
        remake (aux);
    }

    void remake (bool aux = false)
    {
        panel = std::make_unique<MidiCCLanePanel> (*p, aux);
        panel->stopTimer(); // tests call timerCallback themselves
        panel->setSize (1000, 400);
        panel->onLayoutChanged = [this] { ++layoutCalls; };
    }

    int trackId (int position) const { return p->getTrackSettings().getTracks()[(std::size_t) position].id; }

    MidiCC::TrackCCAutomation& cc (int id) { return p->getRecording().getCCAutomation (id); }

    // The lane's points, read under its lock.
    std::vector<MidiCC::AutomationPoint> points (int id, int controller)
    {
        auto& a = cc (id);
        const juce::SpinLock::ScopedLockType lock (a.lock);
        for (const auto& lane : a.lanes)
            if (lane.cc == controller)
                return lane.points;
        return {};
    }

    void setPoints (int id, int controller, std::vector<MidiCC::AutomationPoint> pts)
    {
        auto& a = cc (id);
        const juce::SpinLock::ScopedLockType lock (a.lock);
        a.getOrCreateLane (controller).points = std::move (pts);
    }
};

inline Automation::LaneId laneId (int type, int trackId, int subParam = 0)
{
    Automation::LaneId id;
    id.type = type;
    id.trackId = trackId;
    id.subParam = subParam;
    return id;
}
} // namespace lanestest
