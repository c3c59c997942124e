/*
 * Checks pitch bend curves against numbers worked out by hand: reading a curve at a position,
 * cutting a range out of it, building one from a row of notes, and turning cents into a signed
 * bend value from -8192 to 8191. Small builders make points and notes, so a case names just the
 * fields it is about. Evaluation and cents conversion run through tables of cases, while slicing
 * and joining compare whole point lists. A slice's added start value is checked against the
 * evaluator itself, so a change there also moves what the slice test expects.
 */
#include "model/PitchBend.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using Sonvale::PitchBendPoint;

// Leaves shape and vibrato at the point's defaults, which the cases rely on to mean a straight
// line with no vibrato.
PitchBendPoint pt (float pos, float semi)
{
    PitchBendPoint p;
    p.pos = pos;
    p.semi = semi;
    return p;
}

// Position is a fraction of the curve and durationSec turns it into time for the vibrato: at 5 Hz
// over one second, position 0.05 is a quarter cycle.
struct CurveCase
{
    const char* what;
    std::vector<PitchBendPoint> points;
    float position;
    float durationSec;
    float expected;
};

// Tension and s-curve act on the segment that ends at this point, so the cases set them on the
// second point to bend the stretch from the first.
PitchBendPoint shaped (float pos, float semi, float tension, float sCurve)
{
    auto p = pt (pos, semi);
    p.tension = tension;
    p.sCurve = sCurve;
    return p;
}

// Takes the point by value and returns the changed copy, so it can wrap either pt or shaped. Depth
// is in cents (50 gives 0.5 semitones) and wave is 0 for sine, 1 for triangle.
PitchBendPoint withVibrato (PitchBendPoint p, float depth, float rate, int wave, float fadeIn = 0.0f, float fadeOut = 0.0f)
{
    p.vibDepth = depth;
    p.vibRate = rate;
    p.vibWave = wave;
    p.vibFade = fadeIn;
    p.vibFadeOut = fadeOut;
    return p;
}

TEST (PitchBend, CurveEvaluation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<PitchBendPoint> straight { pt (0.0f, 0.0f), pt (1.0f, 2.0f) };

    // Some values worked out: tension 1 leaves the middle of a rise of 2 semitones at an eighth
    // (0.25), tension -1 at seven eighths (1.75). The half-faded vibratos are read at 0.5 and 1.5
    // cycles, where the triangle is at -0.4, and half of that is -0.2. At a zero-width segment the
    // earlier of the two points gives the value.
    const CurveCase cases[] = {
        { "empty curve", {}, 0.5f, 1.0f, 0.0f },
        { "straight midpoint", straight, 0.5f, 1.0f, 1.0f },
        { "straight quarter", straight, 0.25f, 1.0f, 0.5f },
        { "below 0 counts as 0", straight, -3.0f, 1.0f, 0.0f },
        { "NaN position counts as 0", straight, nan, 1.0f, 0.0f },
        { "above 1 counts as 1", straight, 5.0f, 1.0f, 2.0f },
        { "s-curve 1 at 0.25", { pt (0.0f, 0.0f), shaped (1.0f, 2.0f, 0.0f, 1.0f) }, 0.25f, 1.0f, 0.0078125f },
        { "s-curve is symmetric", { pt (0.0f, 0.0f), shaped (1.0f, 2.0f, 0.0f, 1.0f) }, 0.75f, 1.0f, 2.0f - 0.0078125f },
        { "tension 1 at 0.5", { pt (0.0f, 0.0f), shaped (1.0f, 2.0f, 1.0f, 0.0f) }, 0.5f, 1.0f, 0.25f },
        { "tension -1 at 0.5", { pt (0.0f, 0.0f), shaped (1.0f, 2.0f, -1.0f, 0.0f) }, 0.5f, 1.0f, 1.75f },
        { "past the last point holds it", { pt (0.0f, 0.0f), pt (0.5f, 3.0f) }, 0.8f, 1.0f, 3.0f },
        { "past the last point has no vibrato",
          { pt (0.0f, 0.0f), withVibrato (pt (0.5f, 3.0f), 50.0f, 5.0f, 0) }, 0.8f, 1.0f, 3.0f },
        { "before the first point uses its value", { pt (0.5f, 1.0f), pt (1.0f, 3.0f) }, 0.25f, 1.0f, 1.0f },
        { "middle segment", { pt (0.0f, 0.0f), pt (0.5f, 2.0f), pt (1.0f, -2.0f) }, 0.75f, 1.0f, 0.0f },
        { "zero-width segment jumps", { pt (0.0f, 0.0f), pt (0.5f, 1.0f), pt (0.5f, 4.0f) }, 0.5f, 1.0f, 1.0f },
        // Sine vibrato of 50 cents at 5 Hz over a one-second segment: crest after 0.05 s.
        { "sine vibrato crest", { pt (0.0f, 0.0f), withVibrato (pt (1.0f, 0.0f), 50.0f, 5.0f, 0) }, 0.05f, 1.0f, 0.5f },
        { "sine vibrato trough", { pt (0.0f, 0.0f), withVibrato (pt (1.0f, 0.0f), 50.0f, 5.0f, 0) }, 0.15f, 1.0f, -0.5f },
        { "no vibrato without a duration", { pt (0.0f, 0.0f), withVibrato (pt (1.0f, 0.0f), 50.0f, 5.0f, 0) }, 0.05f, 0.0f, 0.0f },
        { "shallow vibrato ignored", { pt (0.0f, 0.0f), withVibrato (pt (1.0f, 0.0f), 0.005f, 5.0f, 0) }, 0.05f, 1.0f, 0.0f },
        { "triangle starts at +depth", { withVibrato (pt (1.0f, 1.0f), 40.0f, 2.0f, 1) }, 0.0f, 1.0f, 1.4f },
        { "triangle at a quarter cycle", { withVibrato (pt (1.0f, 1.0f), 40.0f, 2.0f, 1) }, 0.125f, 1.0f, 1.0f },
        { "triangle at half a cycle", { withVibrato (pt (1.0f, 1.0f), 40.0f, 2.0f, 1) }, 0.25f, 1.0f, 0.6f },
        { "vibrato fade-in", { withVibrato (pt (1.0f, 0.0f), 40.0f, 2.0f, 1, 0.5f) }, 0.0f, 1.0f, 0.0f },
        { "vibrato half faded in", { withVibrato (pt (1.0f, 0.0f), 40.0f, 2.0f, 1, 0.5f) }, 0.25f, 1.0f, -0.2f },
        { "vibrato fade-out at the end", { withVibrato (pt (1.0f, 0.0f), 40.0f, 1.0f, 1, 0.0f, 0.5f) }, 1.0f, 1.0f, 0.0f },
        { "vibrato half faded out", { withVibrato (pt (1.0f, 0.0f), 40.0f, 2.0f, 1, 0.0f, 0.5f) }, 0.75f, 1.0f, -0.2f },
    };
    // The tolerance has to stay below 0.00005 semitones, the crest of the 0.005 cent vibrato, or
    // the case that expects it to be ignored would pass either way.
    for (const auto& c : cases)
        EXPECT_NEAR (Sonvale::interpolatePitchBend (c.points, c.position, c.durationSec), c.expected, 1e-5f) << c.what;
}

TEST (PitchBend, EvaluationDoesNotAllocate)
{
    const std::vector<PitchBendPoint> points { pt (0.0f, 0.0f), withVibrato (shaped (1.0f, 2.0f, 0.5f, 0.5f), 30.0f, 6.0f, 0, 0.1f, 0.1f) };
    float sum = 0.0f;
    // Starts after the points are built, so the vector's own allocation is not counted.
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i <= 64; ++i)
        sum += Sonvale::interpolatePitchBend (points, static_cast<float> (i) / 64.0f, 2.0f);
    // Feeds the sum in as cents, so the conversion is held to the same no-allocation rule as the
    // evaluation.
    sum += static_cast<float> (Sonvale::centsToPitchBend (sum, 200.0f));
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

// Compares position and semitones alone; callers check shape and vibrato themselves. A size
// mismatch returns before the loop, so no index runs past either list.
void expectPoints (const std::vector<PitchBendPoint>& actual, const std::vector<std::pair<float, float>>& expected, const char* what)
{
    ASSERT_EQ (actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (actual[i].pos, expected[i].first, 1e-5f) << what << " point " << i;
        EXPECT_NEAR (actual[i].semi, expected[i].second, 1e-5f) << what << " point " << i;
    }
}

TEST (PitchBend, Slice)
{
    const std::vector<PitchBendPoint> straight { pt (0.0f, 0.0f), pt (1.0f, 2.0f) };

    EXPECT_TRUE (Sonvale::sliceBendPointsToRange ({}, 0.0f, 1.0f).empty());
    expectPoints (Sonvale::sliceBendPointsToRange (straight, 0.25f, 0.75f), { { 0.0f, 0.5f }, { 1.0f, 1.5f } }, "middle half");
    // A range this narrow collapses to one point holding the value at its start, and so does a
    // reversed one: 0.8 on this line gives 1.6.
    expectPoints (Sonvale::sliceBendPointsToRange (straight, 0.5f, 0.50005f), { { 0.0f, 1.0f } }, "narrow range");
    expectPoints (Sonvale::sliceBendPointsToRange (straight, 0.8f, 0.2f), { { 0.0f, 1.6f } }, "reversed range");
    expectPoints (Sonvale::sliceBendPointsToRange (straight, -1.0f, 2.0f), { { 0.0f, 0.0f }, { 1.0f, 2.0f } }, "clamped range");

    // Inner points are kept with their shape and re-based; vibrato never enters the end values.
    auto inner = withVibrato (shaped (0.5f, 4.0f, 0.3f, 0.2f), 50.0f, 5.0f, 1);
    const std::vector<PitchBendPoint> peaked { pt (0.0f, 0.0f), inner, pt (1.0f, 0.0f) };
    const auto slice = Sonvale::sliceBendPointsToRange (peaked, 0.25f, 1.0f);
    ASSERT_EQ (slice.size(), 3u);
    EXPECT_EQ (slice[0].pos, 0.0f);
    // A duration of 0 switches vibrato off in the evaluator, which leaves the bare curve value the
    // slice should start with.
    EXPECT_NEAR (slice[0].semi, Sonvale::interpolatePitchBend (peaked, 0.25f, 0.0f), 1e-6f);
    EXPECT_EQ (slice[0].vibDepth, 0.0f);
    // Re-based into the range: (0.5 - 0.25) / 0.75 is a third.
    EXPECT_NEAR (slice[1].pos, 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ (slice[1].semi, 4.0f);
    EXPECT_EQ (slice[1].tension, 0.3f);
    EXPECT_EQ (slice[1].vibDepth, 50.0f);
    EXPECT_EQ (slice[2].pos, 1.0f);
    EXPECT_EQ (slice[2].semi, 0.0f);

    // An inner point at the very start is not doubled by an added start point.
    const std::vector<PitchBendPoint> nearStart { pt (0.0f, 0.0f), pt (0.5002f, 1.0f), pt (1.0f, 1.0f) };
    const auto s2 = Sonvale::sliceBendPointsToRange (nearStart, 0.5f, 1.0f);
    ASSERT_EQ (s2.size(), 2u);
    // (0.5002 - 0.5) / 0.5 is 0.0004, close enough to 0 for this point to serve as the start.
    EXPECT_NEAR (s2[0].pos, 0.0004f, 1e-5f);
    EXPECT_EQ (s2[1].pos, 1.0f);
}

Sonvale::Note note (float start, float length, int key, float cents = 0.0f)
{
    Sonvale::Note n;
    n.startBeat = start;
    n.lengthBeats = length;
    n.midiNote = key;
    n.centsOffset = cents;
    return n;
}

TEST (PitchBend, JoinCurve)
{
    // Starts at a value no result can have, to show that the length is written even when no curve
    // comes back.
    float length = -1.0f;

    EXPECT_TRUE (Sonvale::buildJoinBendCurve ({}, length).empty());
    EXPECT_EQ (length, 0.0f);
    EXPECT_TRUE (Sonvale::buildJoinBendCurve ({ note (2.0f, 3.0f, 60) }, length).empty());
    // Length counts from the first note's start, so a note at beat 2 gives 3 and not 5.
    EXPECT_EQ (length, 3.0f);

    auto curve = Sonvale::buildJoinBendCurve ({ note (0.0f, 1.0f, 60), note (1.0f, 1.0f, 64) }, length);
    EXPECT_EQ (length, 2.0f);
    // Positions are fractions of the length and semitones are relative to the first note. Over 2
    // beats, 0.4375 is beat 0.875, so the glide takes the last 0.125 beat before the second note.
    expectPoints (curve, { { 0.4375f, 0.0f }, { 0.5f, 4.0f } }, "two adjacent notes");
    EXPECT_EQ (curve[0].sCurve, 0.0f);
    EXPECT_EQ (curve[1].sCurve, 0.6f);
    EXPECT_EQ (curve[1].tension, 0.0f);

    // A note starting within 0.001 beat of the previous one is ignored.
    curve = Sonvale::buildJoinBendCurve ({ note (0.0f, 1.0f, 60), note (0.0005f, 3.0f, 72) }, length);
    EXPECT_TRUE (curve.empty());
    // The ignored note still extends the length: 0.0005 + 3.
    EXPECT_NEAR (length, 3.0005f, 1e-6f);

    // Gap before the next note: hold until the first note ends, then glide.
    curve = Sonvale::buildJoinBendCurve ({ note (0.0f, 1.0f, 60, 10.0f), note (2.0f, 2.0f, 57, -40.0f) }, length);
    EXPECT_EQ (length, 4.0f);
    // The hold ends at beat 1 of 4 and the glide lands at beat 2. Three keys down and 50 cents
    // lower make -3.5.
    expectPoints (curve, { { 0.25f, 0.0f }, { 0.5f, -3.5f } }, "gap and cents");

    // Overlapping notes: the glide starts at the running end, three notes in a row.
    curve = Sonvale::buildJoinBendCurve ({ note (0.0f, 2.0f, 60), note (1.0f, 1.0f, 62), note (1.5f, 2.5f, 67) }, length);
    EXPECT_EQ (length, 4.0f);
    // Both glides last 0.125 beat, from 0.875 to 1 and from 1.375 to 1.5, and the middle pitch is
    // held between them.
    expectPoints (curve, { { 0.21875f, 0.0f }, { 0.25f, 2.0f }, { 0.34375f, 2.0f }, { 0.375f, 7.0f } }, "overlaps");

    // Notes that start very close together: the hold point sits just after the previous start.
    curve = Sonvale::buildJoinBendCurve ({ note (0.0f, 1.0f, 60), note (0.05f, 1.0f, 61) }, length);
    ASSERT_EQ (curve.size(), 2u);
    // A glide of 0.125 beat would begin before beat 0 here, so the hold point goes 0.001 beat
    // after the previous start, divided by the length of 1.05.
    EXPECT_NEAR (curve[0].pos, 0.001f / 1.05f, 1e-6f);

    // Zero overall length gives no curve.
    curve = Sonvale::buildJoinBendCurve ({ note (1.0f, 0.0f, 60), note (1.0f, 0.0f, 62) }, length);
    EXPECT_TRUE (curve.empty());
    EXPECT_EQ (length, 0.0f);
}

struct CentsCase
{
    float cents, range;
    int32_t expected;
};

// The result is cents / range * 8192, rounded and then clamped. For example, 0.06 of 100 gives
// 4.9152 and so 5, where cutting off the fraction would give 4. A full bend up would be 8192, one
// more than the top value, while a full bend down fits exactly.
TEST (PitchBend, CentsToPitchBend)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const CentsCase cases[] = {
        { 100.0f, 200.0f, 4096 },
        { 200.0f, 200.0f, 8191 },    // top clamps to 8191
        { -200.0f, 200.0f, -8192 },
        { 0.06f, 100.0f, 5 },
        { 0.0f, 200.0f, 0 },
        { 1000.0f, 200.0f, 8191 },
        { -1000.0f, 200.0f, -8192 },
        { inf, 200.0f, 8191 },
        { -inf, 200.0f, -8192 },
        // Exactly 2.5 and -2.5 steps: halves round away from zero.
        { 200.0f * 2.5f / 8192.0f, 200.0f, 3 },
        { -200.0f * 2.5f / 8192.0f, 200.0f, -3 },
        // A range of 0, a negative range or NaN has no meaningful bend: centre.
        { 100.0f, 0.0f, 0 },
        { -100.0f, 0.0f, 0 },
        { 100.0f, -200.0f, 0 },
        { 100.0f, nan, 0 },
        { nan, 200.0f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Sonvale::centsToPitchBend (c.cents, c.range), c.expected) << c.cents << " / " << c.range;
}
} // namespace
