// Automation clips made, copied, deleted and looped on the lane panel: the
// region rules of a drag and a time selection, what moves out of the lane,
// names, ids, the loop window, undo, and what the render copy then holds.

#include "AutomationClipTestRig.h"

#include "processor/DirtyMarks.h"
#include "processor/RenderCopies.h"
#include "playback/RenderAutomation.h"
#include "playback/RenderProject.h"

using lanestest::ClipRig;

namespace
{
// An event's beat counts from its clip's start, not from the start of the timeline.
float eventBeat (const Sonvale::AutomationClip& c, std::size_t i) { return c.ccAutomation[i].beat; }
} // namespace

// A drag may run in either direction. The region is ordered and cut at beat 0, and each value
// stays with the end of the drag it came from.
TEST (AutomationClipModel, ACCDragTakesItsRegionFromEitherEndAndRefusesATinyOne)
{
    struct Case
    {
        // The two ends of the drag and the lane values there, from 0 to 1; first and last below
        // are the same values as controller numbers.
        float a, b, valueA, valueB;
        bool made;
        float start, length;
        int first, last;
    };
    // In the first case the values change places with the beats: 0.8 * 127 is 101.6 and becomes
    // 102 at the start, 0.2 * 127 is 25.4 and becomes 25 at the end.
    const Case cases[] = {
        { 4.0f, 2.0f, 0.2f, 0.8f, true, 2.0f, 2.0f, 102, 25 }, // value B belongs to beat 2, the start
        { -1.0f, 3.0f, 0.0f, 1.0f, true, 0.0f, 3.0f, 0, 127 },  // left of 0 starts at 0
        { 5.0f, 5.001f, 0.5f, 0.5f, false, 0, 0, 0, 0 },
        { 5.0f, 5.0f, 0.5f, 0.5f, false, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        ClipRig r;
        // Listeners are to hear of a clip once when it is made and not at all when the drag is
        // refused.
        int callbacks = 0;
        r.panel().onAutomationClipsChanged = [&] { ++callbacks; };
        EXPECT_EQ (r.panel().makeAutomationClipFromDrag (7, c.a, c.b, c.valueA, c.valueB), c.made) << c.a << " " << c.b;
        if (! c.made)
        {
            EXPECT_TRUE (r.clips().empty());
            EXPECT_EQ (callbacks, 0);
            continue;
        }
        ASSERT_EQ (r.clips().size(), 1u);
        const auto& clip = r.clips()[0];
        EXPECT_FLOAT_EQ (clip.startBeat, c.start);
        EXPECT_FLOAT_EQ (clip.lengthBeats, c.length);
        EXPECT_EQ (clip.name, "CC7 Automation");
        EXPECT_EQ (clip.trackId, r.t0);
        ASSERT_EQ (clip.ccAutomation.size(), 2u);
        EXPECT_EQ (clip.ccAutomation[0].value, c.first);
        EXPECT_EQ (clip.ccAutomation[1].value, c.last);
        // The closing event sits 0.0001 beats before the clip's end, so that it still falls inside
        // the clip: 1.9999 for a length of 2.
        EXPECT_NEAR (eventBeat (clip, 1), c.length - 0.0001f, 1e-5f);
        EXPECT_TRUE (r.panel().isAutomationClipSelected (clip.id, 7));
        EXPECT_EQ (callbacks, 1);
    }
}

// Points inside the region move from the lane into the clip. The two kinds of lane differ at beat
// 0, where a controller lane keeps its point and a store lane gives it up.
TEST (AutomationClipModel, ACCClipKeepsTheLanesAnchorButALaneClipTakesThePointAtZero)
{
    ClipRig r;
    r.setPoints (r.t0, 1, { { 0.0f, 0.2f }, { 1.0f, 0.6f }, { 2.0f, 0.4f }, { 5.0f, 1.0f } });
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (1, 0.0f, 3.0f, 0.0f, 0.0f));
    const auto left = r.points (r.t0, 1);
    // Of the points at 0, 1, 2 and 5, those at 1 and 2 have moved, the one at 5 is outside the
    // region and the one at 0 is kept.
    ASSERT_EQ (left.size(), 2u);
    EXPECT_FLOAT_EQ (left[0].beat, 0.0f) << "the anchor stays";
    EXPECT_FLOAT_EQ (left[1].beat, 5.0f);
    const auto& clip = r.clips()[0];
    ASSERT_EQ (clip.ccAutomation.size(), 4u); // start, the points at 1 and 2, end
    // The lane's 0.6 becomes 0.6 * 127 = 76.2, stored as 76.
    EXPECT_EQ (clip.ccAutomation[1].value, 76);
    EXPECT_FLOAT_EQ (clip.ccAutomation[2].beat, 2.0f);
    const int ccClipId = clip.id; // the next clip may move the list

    const auto volume = lanestest::laneId (0, r.t0);
    auto& lane = r.storeLane (volume);
    // The middle point also has a tension of 0.2 and an S-curve of 0.1, which have to survive the
    // move.
    lane.points = { { 0.0f, 0.3f }, { 1.5f, 0.9f, 0.2f, 0.1f }, { 6.0f, 0.5f } };
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (volume, 0.0f, 3.0f, 0.0f, 0.0f));
    ASSERT_EQ (r.storeLane (volume).points.size(), 1u) << "the point at 0 moved into the clip";
    const auto& laneClip = r.clips().back();
    // The point at 0 and the start of the region are the same place, so they give one point:
    // start, 1.5 and end.
    ASSERT_EQ (laneClip.points.size(), 3u);
    EXPECT_FLOAT_EQ (laneClip.points[1].beat, 1.5f);
    EXPECT_FLOAT_EQ (laneClip.points[1].tension, 0.2f);
    EXPECT_FLOAT_EQ (laneClip.points[1].sCurve, 0.1f);
    EXPECT_EQ (laneClip.name, volume.getDisplayName() + " Automation");
    EXPECT_TRUE (r.panel().isAutomationClipSelected (laneClip.id, volume));
    // Making a clip replaces the selection, so the controller clip made before is no longer in it.
    EXPECT_FALSE (r.panel().isAutomationClipSelected (ccClipId, 1));
}

// The clip has to begin and end on the values that the lane had at the region's ends, even if no
// point lies there.
TEST (AutomationClipModel, ARegionWithoutInnerPointsStillGetsTheLanesValuesAtBothEnds)
{
    ClipRig r;
    const std::vector<MidiCC::AutomationPoint> pts { { 0.0f, 0.0f }, { 8.0f, 1.0f } };
    r.setPoints (r.t0, 11, pts);
    // A separate lane with the same points supplies the expected values, so the test makes no
    // assumption about the curve between them.
    MidiCC::Lane reference;
    reference.points = pts;
    // The selection is given from right to left and still yields a clip that starts at beat 2.
    r.panel().setTimeSelection (true, 5.0f, 2.0f);
    ASSERT_TRUE (r.panel().makeAutomationClipFromTimeSelection (11));
    const auto& clip = r.clips()[0];
    EXPECT_FLOAT_EQ (clip.startBeat, 2.0f);
    ASSERT_EQ (clip.ccAutomation.size(), 2u);
    EXPECT_EQ (clip.ccAutomation[0].value, (int) std::lround (reference.getValueAtBeat (2.0f) * 127.0f));
    EXPECT_EQ (clip.ccAutomation[1].value, (int) std::lround (reference.getValueAtBeat (5.0f) * 127.0f));
    // The points at 0 and 8 are outside the region 2..5, so nothing is taken out of the lane.
    EXPECT_EQ (r.points (r.t0, 11).size(), 2u) << "no point lay inside";

    // A controller without a lane refuses a time selection, taking no undo step; a tiny one makes nothing.
    const auto undoEntries = lanestest::undoDepth (*r.p);
    // A drag brings its own values and works on an empty lane, but a time selection has only the
    // lane to read from.
    EXPECT_FALSE (r.panel().makeAutomationClipFromTimeSelection (12));
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoEntries);
    // 0.0005 beats is too short a region for a clip.
    r.panel().setTimeSelection (true, 3.0f, 3.0005f);
    EXPECT_FALSE (r.panel().makeAutomationClipFromTimeSelection (11));
    r.panel().setTimeSelection (false, 0.0f, 0.0f);
    EXPECT_FALSE (r.panel().makeAutomationClipFromTimeSelection (11));
    EXPECT_EQ (r.clips().size(), 1u);

    // The lane family sorts by beat and refuses an empty store lane.
    const auto pan = lanestest::laneId (1, r.t0);
    r.panel().setTimeSelection (true, 1.0f, 4.0f);
    EXPECT_FALSE (r.panel().makeAutomationClipFromTimeSelection (pan));
    r.storeLane (pan).points = { { 0.0f, 0.1f }, { 2.0f, 0.7f }, { 9.0f, 0.2f } };
    ASSERT_TRUE (r.panel().makeAutomationClipFromTimeSelection (pan));
    const auto& panClip = r.clips().back();
    // Only the point at beat 2 lies within 1..4. Together with the two ends that makes three, and
    // in the clip it stands at 2 - 1 = 1.
    ASSERT_EQ (panClip.points.size(), 3u);
    EXPECT_FLOAT_EQ (panClip.points[1].beat, 1.0f);
    EXPECT_FLOAT_EQ (panClip.points[1].value, 0.7f);
}

// A copy goes behind its source and becomes the selection, provided that it contains the
// controller on which the command was given.
TEST (AutomationClipModel, DuplicatesAreNamedAfterTheSourceAndStartAtTheSnappedEnd)
{
    ClipRig r;
    r.clips().push_back (ClipRig::ccClip (3, 1.0f, 3.0f, 7, { { 0.0f, 10 }, { 2.0f, 90 } }, "Swell"));
    r.clips().push_back (ClipRig::ccClip (4, 9.0f, 1.0f, 7, { { 0.5f, 10 } }));
    // This clip has events for controller 3 only and the highest id, so the copies are numbered
    // from 6.
    r.clips().push_back (ClipRig::ccClip (5, 12.0f, 1.0f, 3, { { 0.5f, 10 } }));
    struct Case
    {
        int id;
        const char* name;
    };
    for (const auto& c : { Case { 3, "Swell Copy" }, Case { 4, "Automation Clip Copy" } })
    {
        const auto& source = *r.panel().findAutomationClipById (c.id);
        // The expected start is worked out before the call, because source refers into the list
        // and the copy added to it may move the clips.
        const float expectedStart = r.panel().snapBeat (source.startBeat + source.lengthBeats);
        ASSERT_TRUE (r.panel().duplicateAutomationClip (c.id, 7));
        const auto& copy = r.clips().back();
        EXPECT_EQ (copy.name, c.name);
        EXPECT_FLOAT_EQ (copy.startBeat, expectedStart);
        // The copy of clip 3 gets 6 and the copy of clip 4 gets 7.
        EXPECT_EQ (copy.id, 6 + (c.id - 3));
        EXPECT_TRUE (r.panel().isAutomationClipSelected (copy.id, 7));
    }
    // The first copy follows the three originals at index 3. Its source ends at 1 + 3 = 4.
    EXPECT_FLOAT_EQ (r.clips()[3].startBeat, r.panel().snapBeat (4.0f));
    // A copy without the controller clears the selection; an unknown id refuses.
    ASSERT_TRUE (r.panel().duplicateAutomationClip (5, 7));
    // The copy has no events for controller 7, so there is no key under which it could be
    // selected.
    EXPECT_FALSE (r.panel().hasSelectedAutomationClip());
    EXPECT_FALSE (r.panel().duplicateAutomationClip (42, 7));
    EXPECT_FALSE (r.panel().duplicateAutomationClip (-1, 7));
}

// Deletion goes by id through all the lists, drops the clip's keys from the selection and moves
// the anchor if it was on that clip.
TEST (AutomationClipModel, DeletionPrunesTheSelectionAndAnUnknownIdChangesNothing)
{
    ClipRig r;
    r.clips().push_back (ClipRig::ccClip (3, 0.0f, 2.0f, 7, { { 0.0f, 10 } }));
    r.clips().push_back (ClipRig::ccClip (5, 4.0f, 2.0f, 7, { { 0.0f, 10 } }));
    r.clips (1).push_back (ClipRig::ccClip (5, 8.0f, 2.0f, 7, { { 0.0f, 10 } })); // the same id elsewhere
    r.panel().toggleAutomationClipSelection (3, 7);
    // The clip toggled last becomes the anchor, so deleting clip 5 takes the anchor's clip away.
    r.panel().toggleAutomationClipSelection (5, 7);
    int callbacks = 0;
    r.panel().onAutomationClipsChanged = [&] { ++callbacks; };
    EXPECT_FALSE (r.panel().deleteAutomationClip (9));
    EXPECT_FALSE (r.panel().deleteAutomationClip (-1));
    // A refused deletion leaves the selection alone and makes no callback.
    EXPECT_EQ (r.panel().selectedAutomationClips.size(), 2u);
    EXPECT_EQ (callbacks, 0);
    ASSERT_TRUE (r.panel().deleteAutomationClip (5));
    EXPECT_EQ (r.clips().size(), 1u);
    EXPECT_TRUE (r.clips (1).empty()) << "every list loses the id";
    EXPECT_EQ (r.panel().automationClipAnchorId, 3) << "the anchor moves to the greatest remaining key";
    // Two lists lost a clip, but listeners are told once.
    EXPECT_EQ (callbacks, 1);
}

// Ids are shared by the master list and all the tracks, so a new one has to be greater than those
// in every list.
TEST (AutomationClipModel, NextIdsCountOverTheMasterListAndEveryTrack)
{
    ClipRig r;
    EXPECT_EQ (getNextAutomationClipId (*r.p), 1);
    r.master().push_back (ClipRig::ccClip (3, 0.0f, 1.0f, 7, {}));
    r.clips (1).push_back (ClipRig::ccClip (7, 0.0f, 1.0f, 7, {}));
    // The greatest id in use is 7, on the second track. The unused numbers between 3 and 7 are not
    // filled.
    EXPECT_EQ (getNextAutomationClipId (*r.p), 8);
    // The search by id goes beyond the current track as well.
    EXPECT_EQ (r.panel().findAutomationClipById (7)->startBeat, 0.0f);
    EXPECT_EQ (r.panel().findAutomationClipById (-3), nullptr);
}

// The loop window comes from the time selection where one overlaps the clip, otherwise from the
// span of the events, and otherwise from the whole clip.
TEST (AutomationClipModel, LoopActivationSpansTheContentOrTheTimeSelectionOnce)
{
    ClipRig r;
    // The clip is eight beats long, so the event at local beat 9 does not count. The content runs
    // from 1 to 3, which gives a window of two beats.
    r.clips().push_back (ClipRig::ccClip (1, 10.0f, 8.0f, 7, { { 1.0f, 10 }, { 3.0f, 90 }, { 9.0f, 5 } }));
    ASSERT_TRUE (r.panel().activateAutomationClipLoopAtCurrentLength (1));
    auto& clip = r.clips()[0];
    EXPECT_FLOAT_EQ (clip.loopStartBeat, 1.0f);
    EXPECT_FLOAT_EQ (clip.loopLengthBeats, 2.0f);
    // A clip that played once is raised to two passes, so that the loop can be heard.
    EXPECT_EQ (clip.loopCount, 2);
    EXPECT_FALSE (r.panel().activateAutomationClipLoopAtCurrentLength (1)) << "again: nothing changes";

    r.panel().setTimeSelection (true, 20.0f, 14.0f); // overlaps 14..18
    ASSERT_TRUE (r.panel().activateAutomationClipLoopAtCurrentLength (1));
    // The clip covers 10..18 and the selection 14..20. They share 14..18, which is local beat 4
    // with a length of 4.
    EXPECT_FLOAT_EQ (clip.loopStartBeat, 4.0f);
    EXPECT_FLOAT_EQ (clip.loopLengthBeats, 4.0f);

    // Adding a clip may move the list, so the reference taken above is not read after this.
    r.clips().push_back (ClipRig::ccClip (2, 0.0f, 3.0f, 7, {}));
    r.panel().setTimeSelection (false, 0.0f, 0.0f);
    ASSERT_TRUE (r.panel().activateAutomationClipLoopAtCurrentLength (2)) << "no content: the whole clip";
    EXPECT_FLOAT_EQ (r.clips()[1].loopLengthBeats, 3.0f);
    EXPECT_FALSE (r.panel().activateAutomationClipLoopAtCurrentLength (99));
}

// Where a clip goes depends on the lane's track for a store lane and on the panel's current track
// for a controller.
TEST (AutomationClipModel, ALaneOfNoTrackUsesTheMasterListAndAnUnknownTrackTheFirst)
{
    ClipRig r;
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (lanestest::laneId (3, -1), 0.0f, 2.0f, 0.5f, 0.5f));
    EXPECT_EQ (r.master().size(), 1u);
    // No track has the id 999, so the clip falls back to the first track instead of being lost.
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (lanestest::laneId (0, 999), 0.0f, 2.0f, 0.5f, 0.5f));
    EXPECT_EQ (r.clips (0).size(), 1u);
    // A controller number names no track, so the fallback is tested here through the panel's own
    // track id.
    r.panel().currentTrackId = 999;
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (7, 0.0f, 2.0f, 0.5f, 0.5f));
    EXPECT_EQ (r.clips (0).size(), 2u);
    EXPECT_TRUE (r.clips (1).empty());
}

// Each making operation is one undo step that gives back the lane and the
// clip list, and the published render copy holds the new clip.
TEST (AutomationClipModel, MakingIsOneUndoStepAndReachesTheRenderCopy)
{
    ClipRig r;
    r.setPoints (r.t0, 1, { { 0.0f, 0.2f }, { 1.0f, 0.6f }, { 2.0f, 0.4f } });
    const auto volume = lanestest::laneId (0, r.t0);
    r.storeLane (volume).points = { { 0.5f, 0.3f }, { 1.5f, 0.9f } };
    // This publishes the state before the edits, so the clips found later must have come with the
    // second publication.
    r.p->getRenderCopies().publishRenderState();

    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (1, 0.5f, 3.0f, 0.0f, 0.0f));
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (volume, 0.0f, 3.0f, 0.0f, 0.0f));
    r.p->getRenderCopies().publishRenderState();
    {
        // The inner scope lets the published copy go before the undo steps begin.
        const auto published = r.p->getRenderCopies().readPublishedRenderProject();
        const auto& track = published->records[0]->track;
        ASSERT_EQ (track.automationClips.size(), 2u);
        // The point at beat 1 had 0.6, stored as 76, so the clip gives back 76 / 127, about 0.598,
        // and not 0.6 exactly.
        EXPECT_NEAR (Sonvale::getAutomationClipCCValueAtBeat (track.automationClips[0], 1, 1.0f), 76.0f / 127.0f, 1e-4f);
        // The flag stays false if the lane is missing from the copy, so the lane has to be there
        // and be empty: its points at 0.5 and 1.5 both moved into the clip.
        bool laneEmptied = false;
        for (const auto& lane : published->automation->lanes)
            if (lane.laneId.sameLaneAs (volume))
                laneEmptied = lane.points.empty();
        EXPECT_TRUE (laneEmptied);
    }

    // The volume clip was made last, so the first undo removes it and puts its two points back,
    // while the controller clip stays.
    lanestest::undo (*r.p);
    EXPECT_EQ (r.clips().size(), 1u);
    EXPECT_EQ (r.storeLane (volume).points.size(), 2u);
    lanestest::undo (*r.p);
    EXPECT_TRUE (r.clips().empty());
    EXPECT_EQ (r.points (r.t0, 1).size(), 3u) << "the lane's points are back";
}

// What a block evaluates on the published copy: the new clip's value inside
// it, for a controller and for a track-less tempo lane.
TEST (AutomationClipModel, ABlockInsideANewClipPlaysItsValue)
{
    ClipRig r;
    // The lane holds 0 throughout, so any other value at a beat has to come from the clip.
    r.setPoints (r.t0, 1, { { 0.0f, 0.0f } });
    const auto tempo = lanestest::laneId (3, -1);
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (1, 2.0f, 6.0f, 0.0f, 0.0f));
    // The events are replaced by a flat 127, which differs from the lane as much as possible.
    r.clips()[0].ccAutomation = { { 1, 0.0f, 127 }, { 1, 3.9999f, 127 } };
    // The line above changes the clip without going through the panel, so the track has to be
    // marked by hand for publication to take up the new events.
    r.p->getDirtyMarks().markTrackStateDirty (r.t0);
    ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (tempo, 0.0f, 4.0f, 0.6f, 0.6f));
    r.p->getRenderCopies().publishRenderState();
    const auto copy = r.p->getRenderCopies().readPublishedRenderProject();
    const auto* lane = AutomationEval::findCCLane (r.cc (r.t0), 1);
    // Beat 3 lies inside the clip at 2..6, whose 127 / 127 goes before the lane's 0.
    EXPECT_NEAR (AutomationEval::ccValueAtBeat (copy->tracks(), lane, r.t0, 1, 3.0f), 1.0f, 1e-4f);
    // At beat 8 the clip is over and the lane's own value applies again.
    EXPECT_NEAR (AutomationEval::ccValueAtBeat (copy->tracks(), lane, r.t0, 1, 8.0f), 0.0f, 1e-4f);
    // The tempo clip belongs to no track, so it is looked up among the trackless clips. Both ends
    // of the drag had 0.6, which makes it 0.6 at beat 2 as well.
    EXPECT_NEAR (AutomationEval::laneValueAtBeat (copy->tracks(), *copy->tracklessClips,
                                                        AutomationEval::findLane (*copy->automation, tempo), tempo,
                                                        2.0f),
                 0.6f, 1e-4f);
}
