// The master output strip on an injected clock: the meters' time step,
// smoothing, peak hold and clip mark against their formulas, what it
// repaints, its layout with and without meters, the readout, and its clicks
// and volume in both flavours.

#include "EditorRig.h"

#include "editor/EditorProjectState.h"

#include "editor/MasterOutputStrip.h"
#include "processor/BlockRenderContext.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "support/HostParameters.h"

#include <cmath>

namespace
{
using namespace editortest;
using Strip = SonvaleEditor::MasterOutputStrip;

// The strip on a processor with a clock the test moves.
struct StripRig
{
    ProcessorRig rig;
    double nowMs = 0.0;
    Strip strip;

    explicit StripRig (bool standalone = true, int width = 220)
        : rig (standalone), strip (*rig.p, [this] { return nowMs; })
    {
        strip.stopTimer(); // the test ticks it
        strip.setSize (width, Strip::stripHeight);
    }

    void setPeaks (float l, float r)
    {
        auto& m = rig.p->getRenderContext().getOutputMeters().getMasterMeasurements();
        m.peakL.store (l);
        m.peakR.store (r);
    }
    void tickAt (double ms)
    {
        nowMs = ms;
        strip.timerCallback();
    }
    void setMeters (bool on) { rig.p->getUserSettings().getUserPreferences().setTrackMetersEnabled (on); }
    ProcessorFacets& p() { return *rig.p; }
};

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

TEST (MasterStripLayout, MetersOffGiveTheSliderTheRoomAndDrawNoBars)
{
    StripRig s (true, 220);
    s.strip.resized();
    EXPECT_EQ (s.strip.volumeSlider.getBounds(), juce::Rectangle<int> (42, 3, 220 - 42 - 72, 24));

    // Loud levels and a clip mark, then the switch goes off.
    s.setPeaks (1.5f, 1.5f);
    s.tickAt (100.0);
    for (double t = 116.0; t < 2000.0; t += 16.0)
        s.tickAt (t);
    ASSERT_TRUE (s.strip.clipped);

    auto meterPixels = [&s] {
        juce::Image image (juce::Image::ARGB, 220, 30, true);
        juce::Graphics g (image);
        s.strip.paintEntireComponent (g, true);
        int red = 0;
        for (int y = 3; y < 27; ++y)
            for (int x = 220 - 34; x < 220; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                red += (c.getRed() > 150 && c.getGreen() < 120) ? 1 : 0;
            }
        return red;
    };
    EXPECT_GT (meterPixels(), 20);

    s.setMeters (false);
    const int repaintsBefore = s.strip.meterRepaints;
    s.tickAt (2016.0);
    EXPECT_FALSE (s.strip.clipped);
    EXPECT_EQ (s.strip.smoothedLeft, 0.0f);
    EXPECT_EQ (s.strip.peakHoldRight, 0.0f);
    EXPECT_EQ (s.strip.lastBarPixels, (std::array<int, 2> { -1, -1 }));
    EXPECT_EQ (s.strip.volumeSlider.getBounds(), juce::Rectangle<int> (42, 3, 220 - 42 - 38, 24));
    EXPECT_EQ (meterPixels(), 0);

    // The timer now only keeps the slider in step: the levels stay put.
    s.tickAt (2032.0);
    s.tickAt (2048.0);
    EXPECT_EQ (s.strip.smoothedLeft, 0.0f);
    EXPECT_EQ (s.strip.meterRepaints, repaintsBefore);

    // Back on: a fresh start (no time step on the first tick after).
    s.setMeters (true);
    s.tickAt (2064.0);
    EXPECT_EQ (s.strip.volumeSlider.getWidth(), 220 - 42 - 72);
}

TEST (MasterStripLayout, UnderTheLabelWidthOnlyTheLabelRemains)
{
    for (int width : { 41, 30, 1, 0 })
    {
        SCOPED_TRACE (width);
        StripRig s (true, width);
        s.strip.resized();
        EXPECT_EQ (s.strip.volumeSlider.getWidth(), 0);
        EXPECT_EQ (s.strip.volumeSlider.getX(), width);
        juce::Image image (juce::Image::ARGB, juce::jmax (1, width), 30, true);
        juce::Graphics g (image);
        s.strip.paintEntireComponent (g, true); // nothing of zero width is drawn, nothing fails
    }
    StripRig exact (true, 42);
    exact.strip.resized();
    EXPECT_EQ (exact.strip.volumeSlider.getWidth(), 0);
}

TEST (MasterStripReadout, DecibelsWithTheirEnds)
{
    struct Case
    {
        float volume;
        const char* text;
    };
    const Case cases[] = {
        { 0.0f, "-inf dB" },    { 0.0001f, "-inf dB" }, { 0.00001f, "-inf dB" }, { 1.0f, "0.0 dB" },
        { 0.9945f, "0.0 dB" },  { 0.5f, "-6.0 dB" },    { 0.1f, "-20.0 dB" },   { 0.9f, "-0.9 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Strip::formatReadout (c.volume), juce::String (c.text)) << c.volume;
}

class MasterStripClicks : public ::testing::TestWithParam<bool>
{
};
INSTANTIATE_TEST_SUITE_P (Flavours, MasterStripClicks, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Standalone" : "PlugIn"; });

TEST_P (MasterStripClicks, RightClickDoesNothingLeftClickSelectsTheMaster)
{
    const bool standalone = GetParam();
    StripRig s (standalone);
    int clicks = 0;
    s.strip.onClick = [&clicks] { ++clicks; };
    auto& tracks = s.p().getTrackSettings();
    ASSERT_NE (tracks.getSelectedTrackId(), -1);
    const int selected = tracks.getSelectedTrackId();
    setProjectModified (s.p(), false);
    const float dirtyBefore = zibrotest::rawParameter (s.p(), "stateDirty");

    auto press = [&s] (juce::ModifierKeys mods) {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, mods, 1.0f,
                                  0.0f, 0.0f, 0.0f, 0.0f, &s.strip, &s.strip, now, { 10.0f, 10.0f }, now, 1, false);
        s.strip.mouseDown (e);
    };
    press (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (tracks.getSelectedTrackId(), selected);
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (EditorProjectState (s.p()).isProjectModified());

    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (tracks.getSelectedTrackId(), -1);
    EXPECT_EQ (clicks, 1);
    if (standalone)
        EXPECT_TRUE (EditorProjectState (s.p()).isProjectModified());
    else
        EXPECT_NE (zibrotest::rawParameter (s.p(), "stateDirty"), dirtyBefore);

    // Already the master: only the click callback.
    setProjectModified (s.p(), false);
    const float dirtyNow = zibrotest::rawParameter (s.p(), "stateDirty");
    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (clicks, 2);
    EXPECT_FALSE (EditorProjectState (s.p()).isProjectModified());
    EXPECT_EQ (zibrotest::rawParameter (s.p(), "stateDirty"), dirtyNow);
}

TEST_P (MasterStripClicks, TheFaderSetsTheMasterVolumeAndFollowsTheHost)
{
    StripRig s (GetParam());
    auto& context = s.p().getRenderContext();

    s.strip.volumeSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (context.getMasterVolumeTarget(), 0.5f);
    EXPECT_NEAR (zibrotest::rawParameter (s.p(), "masterVolume"), 0.5f, 1e-3f);

    // The host moves the parameter: the next tick moves the fader, and only the fader.
    zibrotest::setRawParameter (s.p(), "masterVolume", 0.25f);
    EXPECT_FLOAT_EQ (context.getMasterVolumeTarget(), 0.25f);
    s.tickAt (100.0);
    EXPECT_NEAR (s.strip.volumeSlider.getValue(), 0.25, 0.006);
    EXPECT_FLOAT_EQ (context.getMasterVolumeTarget(), 0.25f);

    // A change within the fader's dead band leaves it where it is.
    zibrotest::setRawParameter (s.p(), "masterVolume", 0.253f);
    const double before = s.strip.volumeSlider.getValue();
    s.tickAt (116.0);
    EXPECT_EQ (s.strip.volumeSlider.getValue(), before);

    // The fader's default is 0.8 and its steps are 0.01.
    EXPECT_DOUBLE_EQ (s.strip.volumeSlider.defaultValue, 0.8);
    EXPECT_DOUBLE_EQ (s.strip.volumeSlider.getInterval(), 0.01);
}

TEST (MasterStripInEditor, ClickSelectsTheMasterInEveryView)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    auto editor = openEditor (*rig.p);
    ASSERT_NE (editor->masterOutputStrip, nullptr);
    EXPECT_EQ (editor->masterOutputStrip->getBounds(), editor->regions.masterStrip);
    EXPECT_EQ (editor->masterOutputStrip->getHeight(), 30);
    editor->masterOutputStrip->onClick();
    EXPECT_EQ (rig.p->getTrackSettings().getSelectedTrackId(), -1);
    EXPECT_EQ (rollSelectedTrackId (*editor), -1);
    closeEditor (*rig.p, editor);
}
} // namespace
