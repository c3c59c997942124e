/*
 * Builds a roll with a beat ruler attached and gives tests the means to make automation lanes and
 * to read notes and lanes back from the processor. The rig sets the time selection on the ruler
 * itself, which the roll reaches through the pointer it is given.
 */
#pragma once

// What the clipboard tests share.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"
#include "RollRenderCalls.h"

#include "arranger/BeatRulerComponent.h"
#include "model/MidiCCAutomation.h"
#include "processor/Recording.h"


namespace clipboardtest
{
using rolltest::RollRig;
using rolltest::setLane;
using rolltest::pointsOf;
using rolltest::undoCount;
using Point = MidiCC::AutomationPoint;
using Key = PianoRollComponent::ClipboardCCKey;

inline MidiCC::Lane laneOf (int cc, std::vector<Point> points)
{
    MidiCC::Lane lane;
    lane.cc = cc;
    lane.points = std::move (points);
    return lane;
}

inline void expectPoints (const std::vector<Point>& got, const std::vector<Point>& want, const char* what)
{
    // The sizes are settled first so that the loop can index both lists; a mismatch leaves this
    // helper but not the calling test.
    ASSERT_EQ (got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR (got[i].beat, want[i].beat, 1e-5) << what << " point " << i;
        EXPECT_NEAR (got[i].value, want[i].value, 1e-5) << what << " point " << i;
    }
}

inline bool hasLane (ProcessorFacets& p, int trackId, int cc)
{
    auto& automation = p.getRecording().getCCAutomation (trackId);
    // Held until the scan returns, so the lanes can't change under it.
    const juce::SpinLock::ScopedLockType held (automation.lock);
    return std::any_of (automation.lanes.begin(), automation.lanes.end(),
                        [cc] (const MidiCC::Lane& lane) { return lane.cc == cc; });
}

inline std::vector<Sonvale::Note> notesById (RollRig& r, const std::set<int>& ids)
{
    std::vector<Sonvale::Note> found;
    for (const auto& n : r.notes().getNotes())
        if (ids.count (n.id) != 0)
            found.push_back (n);
    // Equal starts come out in no fixed order, so compare by index only when the starts differ.
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
    return found;
}

// A rig with the beat ruler above the roll.
struct ClipboardRig : RollRig
{
    BeatRulerComponent ruler { *p };
    int rulerCallbacks = 0;
    explicit ClipboardRig (int tracks = 1) : RollRig (tracks)
    {
        roll->setBeatRuler (&ruler);
        ruler.onRulerChanged = [this] { ++rulerCallbacks; };
    }
    // The ruler dies before the base rig that holds the roll, so the roll has to let go of it
    // first.
    ~ClipboardRig() { roll->setBeatRuler (nullptr); }
    void timeSelection (float s, float e)
    {
        ruler.selectionStartBeat = s;
        ruler.selectionEndBeat = e;
    }
    std::vector<int> trackIds()
    {
        std::vector<int> ids;
        for (const auto& t : p->getTrackSettings().getTracks())
            ids.push_back (t.id);
        return ids;
    }
};
} // namespace clipboardtest
