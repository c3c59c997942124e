/*
 * Checks the rules by which a controller, a lane, an envelope setting or a pan position becomes a
 * number for rendering. In the lookup tests a clip under the beat answers first, a lane answers
 * elsewhere, and -1 means nothing answers, so callers must tell that apart from a real value of 0
 * to 1. The expected numbers are worked out by hand from small fixtures, and each test builds its
 * own data, so none depends on another having run.
 */
#include "playback/RenderAutomation.h"
#include "playback/RenderMath.h"
#include "playback/TrackOutputStage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Track id 3 holds a clip over beats 4 to 12 whose event beats count from the clip's start, so CC
// 1 climbs from 0 to 127 between song beats 4 and 6.
Sonvale::Track trackWithCcClip()
{
    Sonvale::Track t (3);
    Sonvale::Clip clip;
    clip.kind = Sonvale::Clip::kindMidi;
    clip.startBeat = 4.0f;
    clip.lengthBeats = 8.0f;
    clip.ccAutomation = { { 1, 0.0f, 0 }, { 1, 2.0f, 127 }, { 7, 9.0f, 127 } }; // the CC 7 event lies past the end
    t.clips.push_back (clip);
    return t;
}

MidiCC::Lane ccLane (int cc, float value)
{
    MidiCC::Lane lane;
    lane.cc = cc;
    lane.points = { { 0.0f, value } };
    return lane;
}
} // namespace

TEST (RenderAutomation, ControllerValueFromLaneAndMidiClipEvents)
{
    const std::vector<Sonvale::Track> tracks { trackWithCcClip() };
    const auto lane = ccLane (1, 0.2f);
    struct Case
    {
        float beat;
        float expected;
    };
    // The lane's 0.2 differs from each value the clip gives here, so the source of an answer
    // shows. Beat 5 is halfway up the ramp, 0.5; beat 11.9 holds the last event; beat 12 is
    // already outside the clip, whose end is exclusive.
    for (const auto c : { Case { 2.0f, 0.2f }, Case { 4.0f, 0.0f }, Case { 5.0f, 0.5f }, Case { 6.0f, 1.0f },
                          Case { 11.9f, 1.0f }, Case { 12.0f, 0.2f } })
        EXPECT_NEAR (AutomationEval::ccValueAtBeat (tracks, &lane, 3, 1, c.beat), c.expected, 1e-5) << c.beat;

    EXPECT_EQ (AutomationEval::ccValueAtBeat (tracks, nullptr, 3, 1, 2.0f), -1.0f);
    EXPECT_EQ (AutomationEval::ccValueAtBeat (tracks, nullptr, 3, 7, 5.0f), -1.0f); // event outside the clip
    EXPECT_NEAR (AutomationEval::ccValueAtBeat (tracks, &lane, 99, 1, 5.0f), 0.2f, 1e-6); // no such track: the lane
}

TEST (RenderAutomation, AutomationClipAnswersThroughItsEndThenTheLane)
{
    Sonvale::Track t (0);
    Sonvale::AutomationClip clip;
    clip.trackId = 0;
    clip.startBeat = 4.0f;
    clip.lengthBeats = 4.0f;
    Sonvale::AutomationClipPoint point;
    point.laneId = { 0, 0, 0, -1, {} };
    point.beat = 9.0f; // clamped to the clip's length
    point.value = 0.9f;
    clip.points.push_back (point);
    point.beat = 0.0f;
    point.value = 0.1f;
    clip.points.push_back (point); // out of order on purpose
    t.automationClips.push_back (clip);
    const std::vector<Sonvale::Track> tracks { t };

    Automation::AutomationLane lane;
    lane.laneId.type = 0;
    lane.laneId.trackId = 0;
    lane.addPoint ({ 0.0f, 0.3f, 0.0f, 0.0f });
    const std::vector<Sonvale::AutomationClip> none;

    EXPECT_NEAR (AutomationEval::laneValueAtBeat (tracks, none, &lane, lane.laneId, 3.0f), 0.3f, 1e-6);
    // Sorted and clamped, the points are 0.1 at clip beat 0 and 0.9 at clip beat 4, so clip beat 2
    // gives 0.5.
    EXPECT_NEAR (AutomationEval::laneValueAtBeat (tracks, none, &lane, lane.laneId, 6.0f), 0.5f, 1e-5);
    // At the end the position moves to the loop start (0 here).
    EXPECT_NEAR (AutomationEval::laneValueAtBeat (tracks, none, &lane, lane.laneId, 8.0f), 0.1f, 1e-5);
    EXPECT_NEAR (AutomationEval::laneValueAtBeat (tracks, none, &lane, lane.laneId, 8.01f), 0.3f, 1e-6);

    Automation::LaneId pan = lane.laneId;
    pan.type = 1;
    EXPECT_EQ (AutomationEval::laneValueAtBeat (tracks, none, nullptr, pan, 6.0f), -1.0f); // other identity
    Automation::AutomationLane empty;
    EXPECT_EQ (AutomationEval::laneValueAtBeat (tracks, none, &empty, empty.laneId, 6.0f), -1.0f);
}

TEST (RenderAutomation, EnvelopeMappingsAndLaneLookup)
{
    // The scale is geometric between 0.001 and 5 seconds: the middle is the square root of 0.001 *
    // 5, about 0.0707.
    EXPECT_NEAR (AutomationEval::attackOrDecaySeconds (0.5f), 0.0707107f, 1e-5);
    EXPECT_NEAR (AutomationEval::attackOrDecaySeconds (0.0f), 0.001f, 1e-7);
    EXPECT_NEAR (AutomationEval::attackOrDecaySeconds (1.0f), 5.0f, 1e-4);
    EXPECT_NEAR (AutomationEval::releaseSeconds (0.5f), 0.5f, 1e-5);
    EXPECT_NEAR (AutomationEval::releaseSeconds (1.0f), 5.0f, 1e-4);

    Automation::AutomationStore store;
    Automation::LaneId a;
    a.type = 8;
    a.trackId = 2;
    a.effectIndex = 1;
    a.vst3Name = "first";
    store.lanes.push_back ({ a, {}, 0.5f });
    Automation::LaneId b = a;
    b.vst3Name = "second"; // names are not compared
    // Compares addresses: the result must point into the store, so adding lanes later could leave
    // it dangling.
    EXPECT_EQ (AutomationEval::findLane (store, b), &store.lanes[0]);
    b.effectIndex = 2;
    EXPECT_EQ (AutomationEval::findLane (store, b), nullptr);
}

TEST (RenderAutomation, ControllerPanAndGainOfTheOutputStage)
{
    const std::vector<Sonvale::Track> tracks { Sonvale::Track (0) };
    MidiCC::TrackCCAutomation cc;
    // CC 7 and CC 11 multiply, 0.5 * 0.5 = 0.25, while CC 10 at 0 replaces the incoming pan with
    // hard left, -1.
    cc.lanes = { ccLane (7, 0.5f), ccLane (11, 0.5f), ccLane (10, 0.0f) };
    float pan = 0.3f;
    EXPECT_NEAR (Playback::controllerGainAndPan (tracks, cc, 0, 1.0f, pan), 0.25f, 1e-6);
    EXPECT_NEAR (pan, -1.0f, 1e-6);

    MidiCC::TrackCCAutomation none;
    pan = 0.3f;
    // With no controller data the gain is exactly 1 and the caller's pan is left as it was.
    EXPECT_EQ (Playback::controllerGainAndPan (tracks, none, 0, 1.0f, pan), 1.0f);
    EXPECT_EQ (pan, 0.3f);
}

TEST (RenderMath, PanLawSoftClipAndCents)
{
    float l = 0.0f, r = 0.0f;
    // Equal power: at the centre the squares of both gains add up to 1.
    RenderMath::panGains (0.0f, 1.0f, l, r);
    EXPECT_NEAR (l, 0.70710677f, 1e-6);
    EXPECT_NEAR (r, 0.70710677f, 1e-6);
    RenderMath::panGains (-1.0f, 0.5f, l, r);
    EXPECT_NEAR (l, 0.5f, 1e-6);
    EXPECT_NEAR (r, 0.0f, 1e-6);
    RenderMath::panGains (1.0f, 1.0f, l, r);
    EXPECT_NEAR (l, 0.0f, 1e-6);
    EXPECT_NEAR (r, 1.0f, 1e-6);

    EXPECT_EQ (RenderMath::vaSoftClip (0.5f), 0.5f);
    EXPECT_EQ (RenderMath::vaSoftClip (-0.8f), -0.8f);
    // Up to 0.8 the signal passes unchanged; above it the excess is divided by 0.2 and bent by
    // tanh, so 1.0 gives tanh (1).
    EXPECT_NEAR (RenderMath::vaSoftClip (1.0f), 0.8f + 0.2f * std::tanh (1.0f), 1e-6);
    EXPECT_NEAR (RenderMath::vaSoftClip (-1.0f), -(0.8f + 0.2f * std::tanh (1.0f)), 1e-6);
    // At 100 tanh rounds to 1 in float, so the limit itself may be reached.
    EXPECT_LE (RenderMath::vaSoftClip (100.0f), 1.0f);
    EXPECT_LT (RenderMath::vaSoftClip (1.2f), 1.0f);
    EXPECT_NEAR (RenderMath::vaSoftClip (0.8001f), 0.8001f, 1e-5); // continuous at the knee

    // Key 76 lies 700 cents above 440 Hz and 660 Hz about 702, leaving roughly 2 cents.
    EXPECT_NEAR (RenderMath::centsFromKey (660.0f, 0.0f, 76), 1200.0f * std::log2 (660.0f / 440.0f) - 700.0f, 1e-2);
    EXPECT_NEAR (RenderMath::centsFromKey (440.0f, 1.0f, 69), 100.0f, 1e-3);
}
