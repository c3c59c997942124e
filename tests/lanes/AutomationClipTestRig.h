/*
 * Builds clips in the model's own form and hands out references into the processor, so a test
 * seeds the same data the panel works on. Beats of events and points count from their clip's
 * start, not from beat zero. The scroll and zoom set on construction are a starting state, 40 px
 * per beat, which a test can replace before it reckons pixels.
 */
#pragma once

// A lane panel on two tracks, the first current, with helpers to seed and
// read automation clips.

#include "LanesRig.h"

#include "model/MidiCCAutomation.h"
#include "processor/Transport.h"

namespace lanestest
{
struct ClipRig : LanesRig
{
    // Hides the base's member of the same name, hence the qualified access.
    MidiCCLanePanel& panel() { return *LanesRig::panel; }
    int t0 = 0;

    ClipRig()
    {
        t0 = trackId (0);
        panel().currentTrackId = t0;
        panel().setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
    }

    std::vector<Sonvale::AutomationClip>& clips (int position = 0)
    {
        return p->getTrackSettings().getTracksForEdit()[(std::size_t) position].automationClips;
    }
    std::vector<Sonvale::AutomationClip>& master() { return p->getTransport().getMasterAutomationClips(); }

    // The clip's trackId keeps its default; the track is settled by which clips() list it is
    // pushed to.
    static Sonvale::AutomationClip ccClip (int id, float start, float length, int cc,
                                           std::vector<std::pair<float, int>> events, juce::String name = {})
    {
        Sonvale::AutomationClip c;
        c.id = id;
        c.startBeat = start;
        c.lengthBeats = length;
        c.name = name;
        for (auto [beat, value] : events)
            c.ccAutomation.push_back ({ cc, beat, value });
        return c;
    }

    // Each point repeats the lane's whole identity, and the clip takes its track from the lane.
    static Sonvale::AutomationClip laneClip (int id, float start, float length, const Automation::LaneId& lane,
                                             std::vector<std::pair<float, float>> points, juce::String name = {})
    {
        Sonvale::AutomationClip c;
        c.id = id;
        c.trackId = lane.trackId;
        c.startBeat = start;
        c.lengthBeats = length;
        c.name = name;
        for (auto [beat, value] : points)
            c.points.push_back ({ { lane.type, lane.subParam, lane.trackId, lane.effectIndex, lane.vst3Name }, beat, value });
        return c;
    }

    Automation::AutomationLane& storeLane (const Automation::LaneId& id)
    {
        return p->getRecording().getAutomationStore().getLane (id);
    }
};
} // namespace lanestest
