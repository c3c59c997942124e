// The master output strip's meters: the time step, attack, release and peak
// hold, the clip mark, and what it repaints.

#include "EditorStripRig.h"

#include <cmath>

namespace
{
using namespace editortest;

// The strip's rules, in double precision.
struct Reference
{
    double smoothed = 0.0, hold = 0.0;
    void step (double peak, double dt)
    {
        if (peak >= smoothed)
            smoothed += (peak - smoothed) * (1.0 - std::exp (-dt / 0.05));
        else
            smoothed = peak + (smoothed - peak) * std::exp (-dt / 0.6);
        if (smoothed > hold)
            hold = smoothed;
        else
            hold *= std::exp (-dt / 1.5);
    }
};

TEST (MasterStripMeters, FirstTickHasNoTimeStepAndLevelsStay)
{
    StripRig s;
    s.setPeaks (0.8f, 0.4f);
    s.tickAt (5000.0);
    EXPECT_EQ (s.strip.smoothedLeft, 0.0f);
    EXPECT_EQ (s.strip.smoothedRight, 0.0f);
    EXPECT_EQ (s.strip.lastLevelTimeMs, 5000.0);

    s.tickAt (5016.0);
    Reference l, r;
    l.step (0.8, 0.016);
    r.step (0.4, 0.016);
    EXPECT_NEAR (s.strip.smoothedLeft, l.smoothed, 1e-6);
    EXPECT_NEAR (s.strip.smoothedRight, r.smoothed, 1e-6);
}

TEST (MasterStripMeters, AStalledTimerCountsAsHalfASecond)
{
    StripRig stalled, capped;
    for (auto* s : { &stalled, &capped })
    {
        s->setPeaks (0.9f, 0.9f);
        s->tickAt (1000.0);
    }
    stalled.tickAt (1000.0 + 7000.0);
    capped.tickAt (1000.0 + 500.0);
    EXPECT_FLOAT_EQ (stalled.strip.smoothedLeft, capped.strip.smoothedLeft);
    Reference r;
    r.step (0.9, 0.5);
    EXPECT_NEAR (stalled.strip.smoothedLeft, r.smoothed, 1e-6);

    // A clock that went backwards moves nothing.
    const float before = stalled.strip.smoothedLeft;
    stalled.setPeaks (0.0f, 0.0f);
    stalled.tickAt (100.0);
    EXPECT_FLOAT_EQ (stalled.strip.smoothedLeft, before);
}

TEST (MasterStripMeters, AttackReleaseAndPeakHoldFollowTheirFormulas)
{
    StripRig s;
    // (time ms, left peak, right peak): a rise, a hold, a fall, silence, uneven steps.
    struct Step
    {
        double ms;
        float left, right;
    };
    const Step steps[] = {
        { 100, 0.0f, 0.0f },   { 116, 0.7f, 0.2f },  { 132, 0.7f, 0.2f },  { 150, 0.7f, 0.9f },
        { 166, 0.3f, 0.9f },   { 250, 0.3f, 0.1f },  { 400, 0.0f, 0.0f },  { 401, 0.0f, 0.0f },
        { 900, 0.5f, 0.0f },   { 916, 0.5f, 0.5f },  { 1300, 0.0f, 0.5f }, { 2300, 0.0f, 0.0f },
    };
    Reference l, r;
    double last = 0.0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.ms);
        s.setPeaks (step.left, step.right);
        s.tickAt (step.ms);
        const double dt = last > 0.0 ? juce::jlimit (0.0, 0.5, (step.ms - last) * 0.001) : 0.0;
        last = step.ms;
        l.step (step.left, dt);
        r.step (step.right, dt);
        EXPECT_NEAR (s.strip.smoothedLeft, l.smoothed, 1e-5);
        EXPECT_NEAR (s.strip.smoothedRight, r.smoothed, 1e-5);
        EXPECT_NEAR (s.strip.peakHoldLeft, l.hold, 1e-5);
        EXPECT_NEAR (s.strip.peakHoldRight, r.hold, 1e-5);
    }
}

TEST (MasterStripMeters, ClipMarkSetAtFullScaleAndClearedOnlyAfterTheHoldDecays)
{
    StripRig s;
    s.tickAt (1000.0);
    // A long loud stretch brings the level, and so the hold, to 1.0.
    s.setPeaks (0.0f, 1.2f);
    double t = 1000.0;
    while (s.strip.peakHoldRight < 1.0f && t < 3000.0)
        s.tickAt (t += 16.0);
    ASSERT_GE (s.strip.peakHoldRight, 1.0f);
    EXPECT_TRUE (s.strip.clipped);

    // Silence: the level falls at once, the hold decays by e^(-dt/1.5) per
    // tick, and the mark stays exactly as long as the hold is at 1.0 or above.
    s.setPeaks (0.0f, 0.0f);
    int ticksMarked = 0;
    for (int i = 0; i < 100 && s.strip.peakHoldRight >= 1.0f; ++i)
    {
        s.tickAt (t += 16.0);
        EXPECT_EQ (s.strip.clipped, s.strip.peakHoldRight >= 1.0f);
        ticksMarked += s.strip.clipped ? 1 : 0;
    }
    EXPECT_LT (s.strip.peakHoldRight, 1.0f);
    EXPECT_FALSE (s.strip.clipped);
    EXPECT_LT (s.strip.smoothedRight, 1.0f);

    // The left channel alone sets it too.
    StripRig left;
    left.tickAt (10.0);
    left.setPeaks (1.0f, 0.0f);
    for (double u = 10.0; u < 2000.0 && ! left.strip.clipped; u += 100.0)
        left.tickAt (u + 100.0);
    EXPECT_TRUE (left.strip.clipped);
}

TEST (MasterStripMeters, RepaintsOnlyTheMeterAreaAndOnlyOnAHalfPixelChange)
{
    StripRig s (true, 220);
    s.tickAt (1000.0);
    const int start = s.strip.meterRepaints; // the first tick finds no bars yet
    EXPECT_EQ (start, 1);
    EXPECT_EQ (s.strip.lastMeterRepaintArea, juce::Rectangle<int> (220 - 34, 0, 34, 30));
    EXPECT_EQ (s.strip.lastBarPixels, (std::array<int, 2> { 0, 0 }));

    // Silence stays silence: no repaint.
    s.tickAt (1016.0);
    EXPECT_EQ (s.strip.meterRepaints, start);

    // A level below half a pixel (1/68) does not repaint either.
    s.setPeaks (0.012f, 0.0f);
    for (double t = 1032.0; t < 1500.0; t += 16.0)
        s.tickAt (t);
    EXPECT_LT (s.strip.smoothedLeft, 1.0f / 68.0f);
    EXPECT_EQ (s.strip.meterRepaints, start);

    // One that crosses a step does, once per step crossed.
    s.setPeaks (0.5f, 0.0f);
    s.tickAt (1516.0);
    EXPECT_EQ (s.strip.meterRepaints, start + 1);
    EXPECT_EQ (s.strip.lastBarPixels[0], Strip::quantise (s.strip.smoothedLeft));
    EXPECT_EQ (s.strip.lastMeterRepaintArea, juce::Rectangle<int> (186, 0, 34, 30));

    struct Case
    {
        float level;
        int steps;
    };
    const Case cases[] = { { -0.5f, 0 }, { 0.0f, 0 }, { 0.0146f, 0 }, { 0.0148f, 1 }, { 0.5f, 34 },
                           { 0.999f, 67 }, { 1.0f, 68 }, { 3.0f, 68 }, { std::nanf (""), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (Strip::quantise (c.level), c.steps) << c.level;
}
} // namespace
