/*
 * Checks the value rules of three automation models: lanes of shaped points with their store and
 * XML form, controller clips placed on the timeline, and controller lanes with a smooth curve.
 * Each test builds its objects in place and compares them with numbers worked out by hand, so the
 * tests share no state and can run in any order. An empty AutomationLane answers with its default
 * value, whereas the two controller models answer -1 when they have no value to give.
 */
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/MidiCCAutomation.h"

#include <gtest/gtest.h>

namespace
{
using Automation::AutomationLane;
using Automation::AutomationPoint;
using Automation::LaneId;

// Sets just the two fields most ids need; tests fill in noteId, nodeId and the like on the
// returned copy.
LaneId lane (int type, int sub = 0)
{
    LaneId id;
    id.type = type;
    id.subParam = sub;
    return id;
}

TEST (AutomationLane, InterpolationShapes)
{
    AutomationLane l;
    l.defaultValue = 0.3f;
    EXPECT_FLOAT_EQ (l.interpolate (5), 0.3f);
    l.addPoint ({ 2.0f, 0.7f, 0, 0 });
    EXPECT_FLOAT_EQ (l.interpolate (-10), 0.7f);
    EXPECT_FLOAT_EQ (l.interpolate (10), 0.7f);

    struct Case { float tension, sCurve, beat, expected; };
    // Beat 1 of 4 is a quarter of the way, so the straight line gives 0.25. Tension 1 gives 0.25
    // cubed = 0.015625, tension -1 mirrors it as 1 - 0.75 cubed = 0.578125, and the full S curve
    // gives 1/256.
    for (const auto& c : { Case { 0, 0, 1, 0.25f }, Case { 1, 0, 1, 0.015625f }, Case { 0, 1, 1, 0.00390625f },
                           Case { -1, 0, 1, 1.0f - 0.421875f } })
    {
        AutomationLane shaped;
        // The later point goes in first, so addPoint() has to keep the points in beat order. It
        // also carries the shape: a segment bends by the values of the point that ends it.
        shaped.addPoint ({ 4.0f, 1.0f, c.tension, c.sCurve });
        shaped.addPoint ({ 0.0f, 0.0f, 0, 0 });
        EXPECT_NEAR (shaped.interpolate (c.beat), c.expected, 1e-6f) << c.tension << " " << c.sCurve;
    }

    AutomationLane close;
    close.addPoint ({ 1.0f, 0.2f, 0, 0 });
    close.addPoint ({ 1.00005f, 0.9f, 0, 0 });
    // Points this close count as a step, so the earlier value holds; a straight blend would give
    // about 0.48.
    EXPECT_FLOAT_EQ (close.interpolate (1.00002f), 0.2f);
}

TEST (AutomationLane, StoreIdentityAndDefaults)
{
    Automation::AutomationStore store;
    auto named = lane (6);
    named.vst3Name = "Cutoff";
    auto other = named;
    other.vst3Name = "Drive";
    // Equal addresses mean both ids found one lane.
    EXPECT_EQ (&store.getLane (named), &store.getLane (other)) << "the name is not compared";

    auto note1 = lane (14);
    note1.noteId = 1;
    auto note2 = lane (14);
    note2.noteId = 2;
    // Unlike the name, noteId is part of the identity.
    EXPECT_NE (&store.getLane (note1), &store.getLane (note2));
    EXPECT_FLOAT_EQ (store.getLane (lane (3)).defaultValue, 0.435f);
    EXPECT_FLOAT_EQ (store.getLane (lane (0)).defaultValue, 1.0f);
    EXPECT_FLOAT_EQ (store.getLane (lane (2, 74)).defaultValue, 0.5f);
    // Defaults are stored on a 0 to 1 scale: 0 in the range -1 to 1 becomes (0 + 1) / 2 = 0.5.
    EXPECT_FLOAT_EQ (store.getLane (lane (4, 0)).defaultValue, 0.5f);  // gender -1..1, default 0
    EXPECT_FLOAT_EQ (store.getLane (lane (4, 4)).defaultValue, 1.0f);  // expressiveness default 1
    EXPECT_FLOAT_EQ (store.getLane (lane (5, 1003)).defaultValue, 0.0f);
    EXPECT_FLOAT_EQ (store.getLane (lane (11)).defaultValue, 0.0f);
}

TEST (AutomationLane, DisplayNames)
{
    auto video = lane (9, 2);
    video.effectIndex = 5;
    auto graph = lane (10);
    graph.nodeId = 7;
    graph.portIndex = 1;
    // Sub parameters without a name of their own fall back to a number, and unknown types,
    // negative ones included, read "Unknown". 1003 shows as #3, being 1003 - 1000.
    const std::pair<LaneId, const char*> cases[] = {
        { lane (2, 21), "CC 21" },      { lane (2, 1), "Mod Wheel (CC1)" }, { lane (4, 1003), "DS Spkr #3" },
        { lane (4, 1), "DS Breathiness" }, { lane (4, 42), "DS Expr 42" },  { lane (5, 7), "UTAU Dynamics" },
        { lane (5, 9), "UTAU Expr 9" }, { lane (7, 3), "Sustain" },         { lane (7, 9), "Param 9" },
        { video, "Video clip 5 param 2" }, { graph, "Graph node 7 port 1" }, { lane (19), "Unknown" },
        { lane (-1), "Unknown" },       { lane (18), "Root Note" },
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ (id.getDisplayName(), juce::String (expected));
}

TEST (AutomationLane, XmlRoundTrip)
{
    AutomationLane l;
    l.laneId = lane (10);
    l.laneId.nodeId = 3;
    l.laneId.portIndex = 2;
    l.laneId.trackId = 1;
    l.defaultValue = 0.25f;
    l.points = { { 1.0f, 0.5f, 0.0f, 0.0f }, { 2.0f, 0.75f, 0.5f, 0.2f } };
    const auto xml = l.toXml();
    // Values equal to their default are left out of the XML: effectIndex is unset here and the
    // first point has no tension. The reader must therefore put the same defaults back.
    EXPECT_FALSE (xml->hasAttribute ("effectIndex"));
    EXPECT_FALSE (xml->getChildElement (0)->hasAttribute ("t"));
    const auto back = AutomationLane::fromXml (*xml);
    EXPECT_EQ (back.laneId.nodeId, 3);
    EXPECT_EQ (back.laneId.portIndex, 2);
    EXPECT_EQ (back.laneId.effectIndex, -1);
    EXPECT_FLOAT_EQ (back.defaultValue, 0.25f);
    ASSERT_EQ (back.points.size(), 2u);
    EXPECT_FLOAT_EQ (back.points[1].tension, 0.5f);
    EXPECT_FLOAT_EQ (back.points[1].sCurve, 0.2f);

    const auto bare = AutomationLane::fromXml (juce::XmlElement ("AutomationLane"));
    EXPECT_EQ (bare.laneId.trackId, -1);
    EXPECT_FLOAT_EQ (bare.defaultValue, 0.5f);

    // Numbers that overflowed JUCE's reader (exponent digits summed in an int) read as 0.
    const auto hostile = juce::parseXML (R"(<AutomationLane default="1e99999999999"><P b="-1e99999999999" v="4.9e-324" t="0x10" s="+0.5"/></AutomationLane>)");
    ASSERT_NE (hostile, nullptr);
    const auto read = AutomationLane::fromXml (*hostile);
    // An overflowing exponent gives 0, not the 0.5 that a missing attribute gives.
    EXPECT_EQ (read.defaultValue, 0.0f);
    ASSERT_EQ (read.points.size(), 1u);
    EXPECT_EQ (read.points[0].beat, 0.0f);
    EXPECT_EQ (read.points[0].value, 0.0f); // a denormal double is 0 as a float
    // "0x10" is not taken as hexadecimal 16.
    EXPECT_EQ (read.points[0].tension, 0.0f);
    EXPECT_EQ (read.points[0].sCurve, 0.5f);

    // Finite doubles beyond float (narrowing them is undefined) read as each attribute's default.
    const auto wide = juce::parseXML (R"(<AutomationLane default="1e300"><P b="-1e300" v="3.5e38" t="1e39" s="0.25"/></AutomationLane>)");
    ASSERT_NE (wide, nullptr);
    const auto narrowed = AutomationLane::fromXml (*wide);
    EXPECT_EQ (narrowed.defaultValue, 0.5f);
    ASSERT_EQ (narrowed.points.size(), 1u);
    EXPECT_EQ (narrowed.points[0].beat, 0.0f);
    // 3.5e38 is just above the largest float, about 3.4e38.
    EXPECT_EQ (narrowed.points[0].value, 0.5f);
    EXPECT_EQ (narrowed.points[0].tension, 0.0f);
    // A bad attribute doesn't spoil its neighbours: this one still reads as written.
    EXPECT_EQ (narrowed.points[0].sCurve, 0.25f);
}

TEST (AutomationClip, CCLookupAndTrim)
{
    Sonvale::AutomationClip clip;
    clip.startBeat = 8;
    clip.lengthBeats = 8;
    // Each entry is controller, beat from the clip start, and value 0 to 127. The entries at -1
    // and 8 lie outside the clip's 8 beats.
    clip.ccAutomation = { { 1, 0.0f, 0 }, { 1, 4.0f, 127 }, { 2, 2.0f, 30 }, { 1, -1.0f, 99 }, { 1, 8.0f, 99 } };
    // Project beat 9 is clip beat 1, a quarter of the way from 0 to 127: 31.75 / 127 = 0.25.
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipCCValueAtBeat (clip, 1, 9.0f), 0.25f);
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipCCValueAtBeat (clip, 1, 12.0f), 1.0f);
    // The last point inside the clip holds to its end; if the one at beat 8 counted, the value
    // would already be near 0.79.
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipCCValueAtBeat (clip, 1, 15.9f), 1.0f);
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipCCValueAtBeat (clip, 1, 16.0f), -1.0f) << "at the clip end";
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipCCValueAtBeat (clip, 1, 7.0f), -1.0f);
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipCCValueAtBeat (clip, 7, 9.0f), -1.0f);

    // Loop window [2, 6) of a clip at 10; trim 2 beats off the start.
    Sonvale::AutomationClip trimmed;
    trimmed.startBeat = 12;
    trimmed.lengthBeats = 10;
    // The loop began at project beat 10 + 2 = 12, where the trimmed clip now starts, so its start
    // within the clip becomes 0 and its length stays 4.
    Sonvale::preserveAutomationClipLoopWindowAfterSourceTrim (trimmed, 10.0f, 2.0f, 4.0f, 3);
    EXPECT_EQ (trimmed.loopCount, 3);
    EXPECT_FLOAT_EQ (trimmed.loopStartBeat, 0.0f);
    EXPECT_FLOAT_EQ (trimmed.loopLengthBeats, 4.0f);
    // A count of 1 means no looping, so the loop length is cleared.
    Sonvale::preserveAutomationClipLoopWindowAfterSourceTrim (trimmed, 10.0f, 2.0f, 4.0f, 1);
    EXPECT_EQ (trimmed.loopCount, 1);
    EXPECT_FLOAT_EQ (trimmed.loopLengthBeats, 0.0f);

    Sonvale::AutomationClipLaneId a, b;
    b.vst3Name = "x";
    EXPECT_FALSE (a == b) << "automation-clip lanes compare the name";

    Sonvale::AutomationClip looped;
    looped.lengthBeats = 10;
    looped.loopCount = 2;
    looped.loopLengthBeats = 4;
    // Three passes although loopCount is 2, which fits 4 + 4 + 2 filling the 10 beats.
    EXPECT_EQ (Sonvale::getAutomationClipLoopPasses (looped).size(), 3u);
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipLoopLengthBeats (looped), 4.0f);
    EXPECT_FLOAT_EQ (Sonvale::getAutomationClipLoopLengthBeats (Sonvale::AutomationClip {}), 0.0f);
}

TEST (MidiCCLanes, CatmullRomAndPoints)
{
    MidiCC::Lane l;
    EXPECT_FLOAT_EQ (l.getValueAtBeat (1), -1.0f);
    l.setPoint (0, 0);
    l.setPoint (1, 1);
    // With the end points repeated as outer neighbours, the midpoint is (9 * (0 + 1) - 0 - 1) / 16
    // = 0.5.
    EXPECT_NEAR (l.getValueAtBeat (0.5f), 0.5f, 1e-6f);
    l.setPoint (2, 0);
    // The new point replaces the repeated neighbour 1 with 0, so the same beat gives 9 / 16 =
    // 0.5625: adding a point also changes the segment before it.
    EXPECT_NEAR (l.getValueAtBeat (0.5f), 0.5625f, 1e-6f);
    for (float x = 0.0f; x <= 2.0f; x += 0.01f)
    {
        const float v = l.getValueAtBeat (x);
        ASSERT_GE (v, 0.0f);
        ASSERT_LE (v, 1.0f);
    }

    MidiCC::Lane m;
    m.setPoint (4, 0.2f);
    // 0.0005 beats away counts as the same point: the value is replaced and the old beat stays.
    m.setPoint (4.0005f, 0.7f);
    ASSERT_EQ (m.points.size(), 1u);
    EXPECT_FLOAT_EQ (m.points[0].beat, 4.0f);
    EXPECT_FLOAT_EQ (m.points[0].value, 0.7f);
    // The value is clamped to 1, and the earlier beat puts the point at the front.
    m.setPoint (3, 1.5f);
    EXPECT_FLOAT_EQ (m.points[0].value, 1.0f);

    MidiCC::TrackCCAutomation track;
    // A new lane starts with one point at a level that suits its controller: full for volume (7),
    // centre for pan (10), and zero for 74.
    EXPECT_FLOAT_EQ (track.getOrCreateLane (7).points[0].value, 1.0f);
    EXPECT_FLOAT_EQ (track.getOrCreateLane (74).points[0].value, 0.0f);
    EXPECT_FLOAT_EQ (track.getOrCreateLane (10).points[0].value, 0.5f);
    // Asking again finds the lane made first and adds no second one.
    EXPECT_EQ (&track.getOrCreateLane (7), &track.lanes[0]);

    EXPECT_EQ (MidiCC::getCCName (1), juce::String ("Mod Wheel (CC1)"));
    EXPECT_EQ (MidiCC::getCCName (21), juce::String ("CC21"));
    // A number outside the controller range must not index a name table; it is printed as it is.
    EXPECT_EQ (MidiCC::getCCName (-1), juce::String ("CC-1"));
}
} // namespace
