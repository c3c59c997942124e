// Automation clip selection (toggles, the anchor, lane keys) and the hit
// test's parts: edges by pixel tolerance, loop boundaries and their passes,
// the thin bands and the header column, and overlapping clips.

#include "AutomationClipTestRig.h"

using lanestest::ClipRig;

// A selection key is a clip id with a controller number or a lane. The toggle returns whether the
// clip is selected afterwards, so false means both "taken out" and "refused".
TEST (AutomationClipView, TogglesAndTheAnchor)
{
    ClipRig r;
    auto& p = r.panel();
    EXPECT_TRUE (p.toggleAutomationClipSelection (4, 10));
    EXPECT_FALSE (p.toggleAutomationClipSelection (4, 10));
    EXPECT_TRUE (p.selectedAutomationClips.empty());
    EXPECT_EQ (p.automationClipAnchorId, -1);

    // Clip 5 goes in and out again; the anchor must then name clip 3, the one still selected.
    p.toggleAutomationClipSelection (3, 7);
    p.toggleAutomationClipSelection (5, 7);
    p.toggleAutomationClipSelection (5, 7);
    EXPECT_EQ (p.selectedAutomationClips.size(), 1u);
    EXPECT_TRUE (p.isAutomationClipSelected (3, 7));
    EXPECT_EQ (p.automationClipAnchorId, 3);
    EXPECT_EQ (p.automationClipAnchorCC, 7);

    p.setSingleAutomationClipSelection (4, 10);
    EXPECT_FALSE (p.toggleAutomationClipSelection (4, 10));
    EXPECT_FALSE (p.isAutomationClipSelected (4, 10)) << "the anchor went with the key";

    // A negative clip id or controller is refused, so -1 stays free to mean "no anchor".
    EXPECT_FALSE (p.toggleAutomationClipSelection (-1, 7));
    EXPECT_FALSE (p.toggleAutomationClipSelection (2, -1));
    p.setSingleAutomationClipSelection (6, -1);
    EXPECT_TRUE (p.selectedAutomationClips.empty());

    // A lane selection never sets the anchor and clears the CC one.
    const auto pan = lanestest::laneId (1, r.t0);
    // Sets a controller anchor first, so that the lane toggle has one to clear.
    p.setSingleAutomationClipSelection (3, 7);
    EXPECT_TRUE (p.toggleAutomationClipSelection (8, pan));
    EXPECT_EQ (p.automationClipAnchorId, -1);
    EXPECT_TRUE (p.isAutomationClipSelected (8, pan));
    // Same clip id, but a lane that differs in the last argument: the whole lane identity is part
    // of the key.
    EXPECT_FALSE (p.isAutomationClipSelected (8, lanestest::laneId (1, r.t0, 1)));
    EXPECT_FALSE (p.toggleAutomationClipSelection (8, pan));
    EXPECT_FALSE (p.isAutomationClipSelected (8, pan));
}

// A stale key may stay in the selection; what counts is looked up in the track's clips at the time
// of the call.
TEST (AutomationClipView, SelectedClipsCountOnlyWhileTheyHoldTheirData)
{
    ClipRig r;
    auto& p = r.panel();
    r.clips().push_back (ClipRig::ccClip (1, 0.0f, 2.0f, 7, { { 2.5f, 10 } })); // only past its length
    p.setSingleAutomationClipSelection (1, 7);
    EXPECT_FALSE (p.hasSelectedAutomationClip());
    // Beat 1 lies inside the 2 beat length, so the same key now counts without a new selection.
    r.clips()[0].ccAutomation.push_back ({ 7, 1.0f, 40 });
    EXPECT_TRUE (p.hasSelectedAutomationClip());
    p.selectedAutomationClips.clear(); // the anchor alone still counts
    EXPECT_TRUE (p.hasSelectedAutomationClip());
    p.setSingleAutomationClipSelection (9, 7);
    EXPECT_FALSE (p.hasSelectedAutomationClip()) << "a key of a clip that has gone";
}

// Parts are 0 for a miss, 1 the body, 2 the start edge and 3 the end edge. At 40 px per beat after
// the 60 px header, the clip spans x 140 to 300, so 305 still takes the end edge and 307 misses.
TEST (AutomationClipView, HitPartsByPixelTolerance)
{
    ClipRig r;
    auto& p = r.panel();
    p.setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
    r.clips().push_back (ClipRig::ccClip (1, 2.0f, 4.0f, 7, { { 0.0f, 10 } }));
    const int top = 80, h = 80;
    const auto x = [] (float beat) { return 60 + (int) std::lround (beat * 40.0f); };
    struct Case
    {
        int x, y, part;
    };
    const Case cases[] = {
        { x (6.0f) + 5, top + 40, 3 }, // 5 px right of the end
        { x (6.0f) + 7, top + 40, 0 }, // 7 px right misses
        { x (2.0f) - 5, top + 40, 2 },
        { x (4.0f), top + 40, 1 },
        { x (4.0f), top + 1, 0 },      // the top band
        { x (4.0f), top + 2, 1 },
        { x (4.0f), top + h - 1, 0 },  // the bottom band
        { x (4.0f), top + h - 2, 1 },
        { 59, top + 40, 0 },           // the header column
    };
    for (const auto& c : cases)
    {
        const auto hit = p.hitTestAutomationClip ({ c.x, c.y }, 7, top, h);
        EXPECT_EQ (hit.part, c.part) << c.x << ", " << c.y;
        EXPECT_EQ (hit.hit, c.part != 0);
        // A miss must also reset the id to -1, not leave a clip's id beside part 0.
        EXPECT_EQ (hit.clipId, c.part != 0 ? 1 : -1);
    }
    EXPECT_FALSE (p.hitTestAutomationClip ({ x (4.0f), top + 40 }, 8, top, h).hit) << "another controller";
    // The event at beat 2.0 sits exactly on the clip's length and is already outside: the end is
    // exclusive.
    r.clips().push_back (ClipRig::ccClip (2, 10.0f, 2.0f, 9, { { 2.0f, 10 }, { 3.0f, 10 } }));
    EXPECT_FALSE (p.hitTestAutomationClip ({ x (11.0f), top + 40 }, 9, top, h).hit) << "data only past its length";

    // With scroll the same beat moves left.
    p.setScrollAndZoom (40, 40.0f, 4, 4, 0, 0.0f, true, 4);
    // Beat 6 was at x 300 and is now drawn at 260, still inside the end edge's tolerance.
    EXPECT_EQ (p.hitTestAutomationClip ({ x (6.0f) - 40, top + 40 }, 7, top, h).part, 3);
}

// Part 4 is a loop boundary, and passIndex tells which one. The boundaries follow the loop length
// through all 8 beats, at 2, 4 and 6, so the pass reaches 3 although loopCount is 2.
TEST (AutomationClipView, LoopBoundariesGiveTheirPassAndOverlapsTheLaterClip)
{
    ClipRig r;
    auto& p = r.panel();
    p.setScrollAndZoom (0, 20.0f, 4, 4, 0, 0.0f, true, 4);
    const auto volume = lanestest::laneId (0, r.t0);
    auto clip = ClipRig::laneClip (1, 0.0f, 8.0f, volume, { { 0.0f, 0.5f } });
    clip.loopCount = 2;
    clip.loopLengthBeats = 2.0f;
    r.clips().push_back (clip);
    const auto x = [] (float beat) { return 60 + (int) std::lround (beat * 20.0f); };
    struct Case
    {
        float beat;
        int part, pass;
    };
    // At 20 px per beat, beat 4.1 is x 142, 2 px from the boundary at 140, and 5.9 is x 178, 2 px
    // before the one at 180. Beat 8 is the clip's end and gives the edge; beat 3 is 20 px from any
    // boundary and gives the body. Both of these report pass 1.
    for (const auto& c : { Case { 2.0f, 4, 1 }, Case { 4.1f, 4, 2 }, Case { 5.9f, 4, 3 }, Case { 8.0f, 3, 1 },
                           Case { 3.0f, 1, 1 } })
    {
        const auto hit = p.hitTestAutomationClip ({ x (c.beat), 40 }, volume, 0, 80);
        EXPECT_EQ (hit.part, c.part) << c.beat;
        EXPECT_EQ (hit.passIndex, c.pass) << c.beat;
    }
    r.clips().push_back (ClipRig::laneClip (2, 3.0f, 2.0f, volume, { { 0.0f, 0.1f } }));
    // Beat 4 is also a loop boundary of clip 1, yet the later clip wins. Beat 6.5 is past clip 2's
    // end at 5, so clip 1 is hit again.
    EXPECT_EQ (p.hitTestAutomationClip ({ x (4.0f), 40 }, volume, 0, 80).clipId, 2);
    EXPECT_EQ (p.hitTestAutomationClip ({ x (6.5f), 40 }, volume, 0, 80).clipId, 1);
}

// Floats near 300,000 are 1/32 beat apart, so adding 0.01 rounds back to the same beat. A curve
// stepped that way would stall at its left end.
TEST (AutomationClipView, ClipCurvesAreDrawnFarFromBeatZeroAtTheWidestZoom)
{
    // 300,000 beats in, a float sum of the 0.01 beat step no longer advances.
    ClipRig r;
    auto& p = r.panel();
    const auto volume = lanestest::laneId (0, r.t0);
    p.addVST3Lane (volume);
    // Value 64 of 127 and the lane's 0.5 both lie near mid-height, so one pixel check serves both
    // kinds of clip.
    r.clips().push_back (ClipRig::ccClip (1, 300000.0f, 10.0f, 1, { { 0.0f, 64 }, { 9.0f, 64 } }));
    r.clips().push_back (ClipRig::laneClip (2, 300000.0f, 10.0f, volume, { { 0.0f, 0.5f }, { 9.0f, 0.5f } }));
    p.setScrollAndZoom (300000 * 100, 100.0f, 4, 4, 0, 0.0f, true, 4);
    for (const bool laneFamily : { false, true })
    {
        // 340 px of body show 3.4 beats, and x 390 is 3.3 beats into the clip, well before the
        // second point at beat 9.
        juce::Image image (juce::Image::ARGB, 400, 80, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            if (laneFamily)
                p.paintAutomationClipBlocks (g, { 60, 0, 340, 80 }, volume);
            else
                p.paintAutomationClipBlocks (g, { 60, 0, 340, 80 }, 1);
        }
        // The level line at mid-height reaches the body's right side, brighter than the block above it.
        const auto line = image.getPixelAt (390, 40).getBrightness(), above = image.getPixelAt (390, 20).getBrightness();
        // The margin of 0.2 tells the line from the block's own tint, which covers both pixels.
        EXPECT_GT (line, above + 0.2f) << laneFamily;
    }
}
