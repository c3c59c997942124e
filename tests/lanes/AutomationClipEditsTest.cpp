// Split, consolidation and dissolution of automation clips: their limits and
// names, looped material written out as plain data, overlaps, and what goes
// back into the lanes; and a render thread reading lanes and clips while the
// panel rewrites them.

#include "AutomationClipTestRig.h"

#include "processor/RenderCopies.h"
#include "playback/RenderProject.h"

#include <atomic>
#include <thread>

using lanestest::ClipRig;

// A split needs a minimum of material on both sides. It replaces the source with two pieces that
// have new ids and names ending in A and B.
TEST (AutomationClipEdits, SplitLimitsNamesAndIds)
{
    struct Case
    {
        float beat;
        bool split;
    };
    // The clip spans beats 2 to 6. A split at 2.001 would leave 0.001 beats on the left and one at
    // 5.9995 would leave 0.0005 on the right, so both are refused, while 2.01 leaves enough. Beat
    // 9 lies outside the clip.
    for (const auto& c : { Case { 2.001f, false }, Case { 2.0f, false }, Case { 5.9995f, false }, Case { 9.0f, false },
                           Case { 2.01f, true }, Case { 4.0f, true } })
    {
        ClipRig r;
        r.clips().push_back (ClipRig::ccClip (4, 2.0f, 4.0f, 7, { { 0.0f, 0 }, { 3.9999f, 127 } }, "Swell"));
        EXPECT_EQ (r.panel().splitAutomationClip (4, c.beat), c.split) << c.beat;
        EXPECT_EQ (r.clips().size(), c.split ? 2u : 1u);
    }
    ClipRig r;
    r.clips().push_back (ClipRig::ccClip (4, 2.0f, 4.0f, 7, { { 0.0f, 0 }, { 3.9999f, 127 } }, "Swell"));
    // This clip has the highest id, so new ids start at 10, and it is given no name, so its pieces
    // need a fallback.
    r.clips().push_back (ClipRig::ccClip (9, 8.0f, 4.0f, 7, { { 0.0f, 0 }, { 2.0f, 127 } }));
    r.panel().setSingleAutomationClipSelection (4, 7);
    ASSERT_TRUE (r.panel().splitAutomationClip (4, 4.0f));
    ASSERT_EQ (r.clips().size(), 3u);
    // The pieces take the source's place in the list, with clip 9 after them at index 2. Neither
    // piece keeps the id 4.
    EXPECT_EQ (r.clips()[0].id, 10);
    EXPECT_EQ (r.clips()[0].name, "Swell A");
    EXPECT_EQ (r.clips()[1].id, 11);
    EXPECT_EQ (r.clips()[1].name, "Swell B");
    EXPECT_FLOAT_EQ (r.clips()[1].startBeat, 4.0f);
    EXPECT_FLOAT_EQ (r.clips()[1].lengthBeats, 2.0f);
    EXPECT_TRUE (r.panel().isAutomationClipSelected (11, 7)) << "piece B on the anchor's controller";
    // Both pieces meet at the split with the source's value there.
    const float mid = Sonvale::getAutomationClipCCValueAtBeat (r.clips()[1], 7, 4.0f);
    // The source climbs from 0 to 127 over almost four beats, so two beats in it stands at about
    // 63.5, or 0.5. The tolerance leaves room for rounding to a whole controller value.
    EXPECT_NEAR (mid, 0.5f, 0.02f);
    // The split position is a beat on the timeline: 10 is two beats into the clip that starts at
    // 8.
    ASSERT_TRUE (r.panel().splitAutomationClip (9, 10.0f));
    EXPECT_EQ (r.clips()[2].name, "Automation Clip A");
    EXPECT_EQ (r.clips()[3].name, "Automation Clip B");
}

// The pieces of a looped clip hold each pass as ordinary events, so neither piece needs the loop
// any more.
TEST (AutomationClipEdits, SplittingALoopedClipWritesItsPassesOut)
{
    ClipRig r;
    auto clip = ClipRig::ccClip (1, 0.0f, 8.0f, 7, { { 0.0f, 0 }, { 1.0f, 100 }, { 1.9f, 0 } });
    // The clip's length decides how many passes are written out, not this count: eight beats hold
    // four passes of the two-beat window, which puts the peak at beats 1, 3, 5 and 7.
    clip.loopCount = 2;
    clip.loopLengthBeats = 2.0f;
    r.clips().push_back (clip);
    ASSERT_TRUE (r.panel().splitAutomationClip (1, 4.0f));
    for (const auto& piece : r.clips())
    {
        // A piece that kept a higher loop count would repeat passes that are already written out.
        EXPECT_EQ (piece.loopCount, 1);
        const auto peak = std::count_if (piece.ccAutomation.begin(), piece.ccAutomation.end(),
                                         [] (const auto& e) { return e.value == 100; });
        EXPECT_EQ (peak, 2) << "two passes of the window in each half";
    }

    // A lane clip whose points all lie past its length gives no piece points: refused.
    const auto pan = lanestest::laneId (1, r.t0);
    // The clip is four beats long, so points at local beats 4 and 5 are both outside it.
    r.clips().push_back (ClipRig::laneClip (5, 10.0f, 4.0f, pan, { { 4.0f, 0.3f }, { 5.0f, 0.8f } }));
    EXPECT_FALSE (r.panel().splitAutomationClip (5, pan, 12.0f));
    // The refusal leaves the two pieces from the first split and the untouched lane clip.
    EXPECT_EQ (r.clips().size(), 3u);
    // One point inside the length, at local beat 1, is enough for the same split to succeed.
    r.clips().back().points.push_back ({ { 1, 0, r.t0, -1, {} }, 1.0f, 0.6f });
    ASSERT_TRUE (r.panel().splitAutomationClip (5, pan, 12.0f));
    // Given no name, a lane clip's pieces are called after the lane, where a controller clip's are
    // called "Automation Clip".
    EXPECT_EQ (r.clips()[2].name, pan.getDisplayName() + " A");
    EXPECT_TRUE (r.panel().isAutomationClipSelected (r.clips()[3].id, pan));
}

// Consolidation starts at one clip and takes in every clip that it reaches through touching or
// overlapping neighbours.
TEST (AutomationClipEdits, ConsolidationJoinsTouchingChainsAndTheLaterClipWins)
{
    struct Case
    {
        const char* what;
        float gap;
        bool joins;
    };
    for (const auto& c : { Case { "touching", 0.0001f, true }, Case { "meeting", 0.0f, true },
                           Case { "apart", 0.01f, false } })
    {
        ClipRig r;
        r.clips().push_back (ClipRig::ccClip (3, 0.0f, 2.0f, 7, { { 0.0f, 10 }, { 1.0f, 20 } }, "Pad"));
        // The first clip ends at beat 2. A gap of 0.0001 beats still counts as touching, whereas
        // 0.01 does not.
        r.clips().push_back (ClipRig::ccClip (5, 2.0f + c.gap, 2.0f, 7, { { 0.0f, 30 }, { 1.0f, 40 } }));
        EXPECT_EQ (r.panel().consolidateAutomationClips (3, 7), c.joins) << c.what;
        EXPECT_EQ (r.clips().size(), c.joins ? 1u : 2u) << c.what;
    }
    // The chain from clip 8 covers 0..2, 2..4, 4..6 and the overlapping 1..3. Clip 6 does not
    // touch clip 8 and joins by way of clip 2.
    ClipRig r;
    r.clips().push_back (ClipRig::ccClip (8, 0.0f, 2.0f, 7, { { 0.0f, 10 } }, "Pad"));
    r.clips().push_back (ClipRig::ccClip (2, 2.0f, 2.0f, 7, { { 0.0f, 60 }, { 1.9f, 60 } }));
    r.clips().push_back (ClipRig::ccClip (6, 4.0f, 2.0f, 7, { { 0.0f, 90 } }));       // touches only the second
    r.clips().push_back (ClipRig::ccClip (7, 1.0f, 2.0f, 7, { { 0.0f, 120 }, { 1.5f, 120 } })); // overlaps, later
    // This one is far from the chain, so it survives, and it serves below as the clip with nothing
    // to join.
    r.clips().push_back (ClipRig::ccClip (9, 20.0f, 2.0f, 7, { { 0.0f, 10 } }));
    ASSERT_TRUE (r.panel().consolidateAutomationClips (8, 7));
    ASSERT_EQ (r.clips().size(), 2u);
    const auto& merged = r.clips()[0];
    // The id need not be that of the clip on which the operation was called, which is 8 here, so
    // callers have to read it from the merged clip.
    EXPECT_EQ (merged.id, 2) << "the smallest id";
    EXPECT_EQ (merged.name, "Pad Consolidated");
    EXPECT_FLOAT_EQ (merged.startBeat, 0.0f);
    EXPECT_FLOAT_EQ (merged.lengthBeats, 6.0f);
    // At beat 2 clip 2 has 60 and clip 7 has 120. Clip 7 comes later in the list, although it
    // starts earlier in time.
    EXPECT_NEAR (Sonvale::getAutomationClipCCValueAtBeat (merged, 7, 2.0f) * 127.0f, 120.0f, 0.5f)
        << "the later clip in the list wins the overlap";
    EXPECT_TRUE (r.panel().isAutomationClipSelected (2, 7));
    EXPECT_FALSE (r.panel().consolidateAutomationClips (9, 7)) << "a lone clip";
}

// Dissolving turns clip-local beats back into timeline beats, writes them into the lane and
// removes the clip.
TEST (AutomationClipEdits, DissolvingWritesEachPassIntoTheLane)
{
    ClipRig r;
    r.setPoints (r.t0, 7, { { 0.0f, 0.0f }, { 3.0f, 0.5f } });
    // Local beat 1 in a clip that starts at 2 lands on beat 3, where the lane already has a point.
    // Its value becomes 127 / 127, or 1.0.
    auto clip = ClipRig::ccClip (1, 2.0f, 4.0f, 7, { { 1.0f, 127 } });
    // An event of a second controller, to show that only the controller asked for is written back.
    clip.ccAutomation.push_back ({ 11, 0.5f, 64 });
    r.clips().push_back (clip);
    ASSERT_TRUE (r.panel().dissolveAutomationClip (1, 7));
    EXPECT_TRUE (r.clips().empty());
    const auto pts = r.points (r.t0, 7);
    ASSERT_EQ (pts.size(), 2u) << "the event at beat 3 replaced the lane's point";
    EXPECT_FLOAT_EQ (pts[1].value, 1.0f);
    EXPECT_TRUE (r.points (r.t0, 11).empty()) << "other controllers go with the clip";

    const auto pan = lanestest::laneId (1, r.t0);
    auto looped = ClipRig::laneClip (2, 0.0f, 6.0f, pan, { { 0.0f, 0.2f }, { 1.0f, 0.8f } });
    looped.loopCount = 3;
    looped.loopLengthBeats = 2.0f;
    r.clips().push_back (looped);
    ASSERT_TRUE (r.panel().dissolveAutomationClip (2, pan));
    const auto& lane = r.storeLane (pan).points;
    // The passes start at beats 0, 2 and 4, so the six points fall on 0, 1, 2, 3, 4 and 5.
    ASSERT_EQ (lane.size(), 6u) << "two points per pass, three passes";
    EXPECT_FLOAT_EQ (lane[2].beat, 2.0f);
    EXPECT_FLOAT_EQ (lane[5].beat, 5.0f);
    // The clip went with the first call, so a second one finds nothing to dissolve.
    EXPECT_FALSE (r.panel().dissolveAutomationClip (2, pan));
}

// Built with ZIBRO_SANITIZE=thread this is the race check: a render thread
// evaluates the published lanes and clips, and tries the controller lock,
// while the panel makes, splits and dissolves clips and publishes.
TEST (AutomationClipEdits, EditsRaceARenderThreadReadingTheCopies)
{
    ClipRig r;
    const auto volume = lanestest::laneId (0, r.t0);
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    // A copy has to be published before the thread starts, because its first act is to read one.
    r.p->getRenderCopies().publishRenderState();
    std::thread render ([&] {
        // The sum gives the evaluated values a use, so that the reads are not idle.
        float sink = 0.0f;
        while (! stop.load())
        {
            {
                // The copy is held for this inner scope and let go before the controller lock is
                // tried.
                const auto copy = r.p->getRenderCopies().readPublishedRenderProject();
                for (const auto& record : copy->records)
                    for (const auto& clip : record->track.automationClips)
                        sink += Sonvale::getAutomationClipCCValueAtBeat (clip, 7, 1.0f);
                for (const auto& lane : copy->automation->lanes)
                    sink += lane.interpolate (1.0f);
            }
            auto& cc = r.cc (r.t0);
            // The thread tries the lock without waiting; if the panel holds it, this round skips
            // the live lanes.
            if (cc.lock.tryEnter())
            {
                for (const auto& lane : cc.lanes)
                    sink += lane.getValueAtBeat (1.0f);
                cc.lock.exit();
            }
            reads.fetch_add (1);
        }
        juce::ignoreUnused (sink);
    });
    // The edits wait for one complete round of reading, so that they overlap a thread that is
    // already running.
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 40; ++i)
    {
        // Making a clip moves points out of the lane, so both lanes are filled again in each
        // round.
        r.setPoints (r.t0, 7, { { 0.0f, 0.1f }, { 1.0f, 0.9f }, { 3.0f, 0.2f } });
        r.storeLane (volume).points = { { 0.5f, 0.1f }, { 2.0f, 0.7f } };
        ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (7, 0.5f, 4.0f, 0.0f, 0.0f));
        ASSERT_TRUE (r.panel().makeAutomationClipFromDrag (volume, 0.0f, 3.0f, 0.0f, 0.0f));
        // The two clips just made are the last in the list. Their ids are copied out because the
        // split and the dissolution below rearrange it.
        const int ccClip = r.clips()[r.clips().size() - 2].id, laneClip = r.clips().back().id;
        r.p->getRenderCopies().publishRenderState();
        ASSERT_TRUE (r.panel().splitAutomationClip (ccClip, 2.0f));
        r.p->getRenderCopies().publishRenderState();
        ASSERT_TRUE (r.panel().dissolveAutomationClip (laneClip, volume));
        // The loop runs over a copy of the list, since each dissolution removes a clip from the
        // original.
        for (const auto& c : std::vector<Sonvale::AutomationClip> (r.clips()))
            r.panel().dissolveAutomationClip (c.id, 7);
        r.p->getRenderCopies().publishRenderState();
    }
    stop = true;
    // The thread uses the rig by reference, so it has to finish before the rig goes out of scope.
    render.join();
    EXPECT_TRUE (r.clips().empty());
}
