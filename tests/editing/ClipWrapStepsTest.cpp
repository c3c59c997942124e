// The pure steps of wrapping and cutting a track's notes into clips: the
// wrapped clip's span and ids, link end rewriting, the lane value to clip CC
// value rounding, and which controller points each clip of a cut takes.

#include "editing/ClipWrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Sonvale;
using namespace Sonvale::editing;

namespace
{
Note storedNote (int id, float start, float length, int track = 3)
{
    Note n;
    n.id = id;
    n.startBeat = start;
    n.lengthBeats = length;
    n.trackId = track;
    return n;
}
} // namespace

TEST (ClipWrapSteps, WrappedClipSpansTheNotesAndClearsTheirLoopTags)
{
    auto a = storedNote (11, 2.0f, 1.0f);
    auto b = storedNote (12, 5.0f, 2.0f);
    b.loopId = 4;
    b.loopIteration = 2;
    b.loopVerticalOctave = 1;
    b.sourceNoteId = 11;
    b.edoStep = 7;
    b.velocity = 33;

    const auto wrapped = wrapNotesInClip ({ a, b }, 3, 9, { 40, 41 });
    ASSERT_TRUE (wrapped.has_value());
    const auto& clip = wrapped->clip;
    EXPECT_EQ (clip.id, 9);
    EXPECT_EQ (clip.trackId, 3);
    EXPECT_EQ (clip.kind, Clip::kindMidi);
    EXPECT_EQ (clip.name, juce::String ("Clip"));
    EXPECT_EQ (clip.loopCount, 1);
    EXPECT_FLOAT_EQ (clip.startBeat, 2.0f);
    EXPECT_FLOAT_EQ (clip.lengthBeats, 5.0f);
    EXPECT_TRUE (clip.ccAutomation.empty());
    EXPECT_TRUE (clip.crossLinks.empty());
    ASSERT_EQ (clip.notes.size(), 2u);
    EXPECT_EQ (clip.notes[0].id, 40);
    EXPECT_FLOAT_EQ (clip.notes[0].startBeat, 0.0f);
    EXPECT_FLOAT_EQ (clip.notes[0].lengthBeats, 1.0f);
    EXPECT_EQ (clip.notes[1].id, 41);
    EXPECT_FLOAT_EQ (clip.notes[1].startBeat, 3.0f);
    EXPECT_FLOAT_EQ (clip.notes[1].lengthBeats, 2.0f);
    EXPECT_EQ (clip.notes[1].velocity, 33);
    EXPECT_EQ (clip.notes[1].loopId, -1);
    EXPECT_EQ (clip.notes[1].loopIteration, 0);
    EXPECT_EQ (clip.notes[1].loopVerticalOctave, 0);
    EXPECT_EQ (clip.notes[1].sourceNoteId, -1);
    EXPECT_EQ (clip.notes[1].edoStep, ClipNote().edoStep);
    EXPECT_EQ (wrapped->newIdByOldId, (std::map<int, int> { { 11, 40 }, { 12, 41 } }));

    EXPECT_FALSE (wrapNotesInClip ({}, 3, 9, {}).has_value());
    EXPECT_FALSE (wrapNotesInClip ({ a, b }, 3, 9, { 40 }).has_value());
}

TEST (ClipWrapSteps, RepeatedOldIdKeepsTheLaterNewId)
{
    const auto wrapped = wrapNotesInClip ({ storedNote (5, 0.0f, 1.0f), storedNote (5, 1.0f, 1.0f) }, 0, 1, { 8, 9 });
    ASSERT_TRUE (wrapped.has_value());
    EXPECT_EQ (wrapped->newIdByOldId, (std::map<int, int> { { 5, 9 } }));
}

TEST (ClipWrapSteps, LinkEndsAreRewrittenOnlyAtTheGivenPositions)
{
    std::vector<HarmonicLink> links (3);
    links[0].slaveNoteId = 2; // both ends absorbed
    links[0].masterNoteId = 1;
    links[1].slaveNoteId = 1; // one end absorbed
    links[1].masterNoteId = 50;
    links[2].slaveNoteId = 60; // not named by the positions
    links[2].masterNoteId = 2;
    const std::map<int, int> ids { { 1, 101 }, { 2, 102 } };

    EXPECT_EQ (remapLinkEnds (links, { 0, 1, 7 }, ids), 3);
    EXPECT_EQ (links[0].slaveNoteId, 102);
    EXPECT_EQ (links[0].masterNoteId, 101);
    EXPECT_EQ (links[1].slaveNoteId, 101);
    EXPECT_EQ (links[1].masterNoteId, 50);
    EXPECT_EQ (links[2].masterNoteId, 2);
}

TEST (ClipWrapSteps, LaneValuesBecomeClipValuesRoundingHalvesToEven)
{
    const struct
    {
        float value;
        int expected;
    } cases[] = {
        { 0.0f, 0 },    { 0.5f, 64 },  // 63.5 goes to the even 64
        { 1.0f, 127 },  { 0.25f, 32 }, // 31.75
        { 0.1f, 13 },   { 0.004f, 1 }, // 12.7, 0.508
        { -0.3f, 0 },   { 1.7f, 127 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 127 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (clipCCValueFromLaneValue (c.value), c.expected) << c.value;
    // The float nearest half a step scales to just below 0.5 and the next
    // float to just above it: each goes to its nearest integer, not to a tie.
    const float halfStep = 0.5f / 127.0f;
    EXPECT_EQ (clipCCValueFromLaneValue (halfStep), 0);
    EXPECT_EQ (clipCCValueFromLaneValue (std::nextafter (halfStep, 1.0f)), 1);
}

TEST (ClipWrapSteps, CutSpanGivesEachPointToOneClipAndRemovesExactlyThose)
{
    Clip left, right;
    left.startBeat = 0.0f;
    left.lengthBeats = 2.5f;
    right.startBeat = 2.5f;
    right.lengthBeats = 2.5f;
    const auto span = cutSpanOf (left, right);

    std::vector<MidiCC::Lane> lanes (2);
    lanes[0].cc = 1;
    lanes[0].points = { { -1.0f, 0.2f }, { 0.0f, 0.5f }, { 1.0f, 1.0f }, { 2.5f, 0.25f }, { 5.0f, 0.1f } };
    lanes[1].cc = 7;
    lanes[1].points = { { 3.5f, 0.0f }, { 4.999f, 1.0f } };

    const auto events = laneEventsOnTimeline (lanes);
    ASSERT_EQ (events.size(), 7u);
    EXPECT_EQ (events[1].cc, 1);
    EXPECT_EQ (events[1].value, 64);
    EXPECT_EQ (events[5].cc, 7);

    distributeCCEvents (events, span, left, right);
    ASSERT_EQ (left.ccAutomation.size(), 2u);
    EXPECT_FLOAT_EQ (left.ccAutomation[0].beat, 0.0f); // at the left start
    EXPECT_EQ (left.ccAutomation[0].value, 64);
    EXPECT_FLOAT_EQ (left.ccAutomation[1].beat, 1.0f);
    EXPECT_EQ (left.ccAutomation[1].value, 127);
    ASSERT_EQ (right.ccAutomation.size(), 3u);
    EXPECT_FLOAT_EQ (right.ccAutomation[0].beat, 0.0f); // at the cut: the right clip only
    EXPECT_EQ (right.ccAutomation[0].value, 32);
    EXPECT_EQ (right.ccAutomation[1].cc, 7);
    EXPECT_FLOAT_EQ (right.ccAutomation[1].beat, 1.0f);
    EXPECT_NEAR (right.ccAutomation[2].beat, 2.499f, 1e-5);

    EXPECT_EQ (removeLanePointsInSpan (lanes, span), left.ccAutomation.size() + right.ccAutomation.size());
    ASSERT_EQ (lanes[0].points.size(), 2u); // before the left start and at the right end stay
    EXPECT_FLOAT_EQ (lanes[0].points[0].beat, -1.0f);
    EXPECT_FLOAT_EQ (lanes[0].points[1].beat, 5.0f);
    EXPECT_TRUE (lanes[1].points.empty());
}
