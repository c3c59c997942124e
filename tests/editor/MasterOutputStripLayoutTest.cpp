// The master output strip's layout and clicks: meters off, the label alone
// under its width, the decibel text, clicks selecting the master, and the
// fader and the host's master volume.

#include "EditorStripRig.h"

#include "editor/EditorProjectState.h"

#include "support/HostParameters.h"

#include <cmath>

namespace
{
using namespace editortest;

TEST (MasterStripLayout, MetersOffGiveTheSliderTheRoomAndDrawNoBars)
{
    StripRig s (true, 220);
    s.strip.resized();
    // The slider starts after the 42 px label and leaves 72 px on the right with the meters on, so
    // it is 106 wide. With them off it leaves 38 and is 140 wide: the 34 px gained are the meter
    // area.
    EXPECT_EQ (s.strip.volumeSlider.getBounds(), juce::Rectangle<int> (42, 3, 220 - 42 - 72, 24));

    // Loud levels and a clip mark, then the switch goes off.
    s.setPeaks (1.5f, 1.5f);
    // The first tick only sets the starting time. The 16 ms ticks after it raise the level towards
    // 1.5, past the 1.0 that sets the clip mark.
    s.tickAt (100.0);
    for (double t = 116.0; t < 2000.0; t += 16.0)
        s.tickAt (t);
    ASSERT_TRUE (s.strip.clipped);

    // Counts reddish pixels in the 34 px meter area at the right end. The strip is painted into an
    // image of its own, so it needs no window.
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
    // -1 is no bar length that quantise gives, as it returns 0 to 68, so the first tick with the
    // meters back on sees a change.
    EXPECT_EQ (s.strip.lastBarPixels, (std::array<int, 2> { -1, -1 }));
    EXPECT_EQ (s.strip.volumeSlider.getBounds(), juce::Rectangle<int> (42, 3, 220 - 42 - 38, 24));
    EXPECT_EQ (meterPixels(), 0);

    // The timer now only keeps the slider in step: the levels stay put.
    s.tickAt (2032.0);
    // The peaks are still at 1.5, so the level would rise here if the timer went on measuring.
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
        // The slider's left edge is held at the strip's width: in a strip 41 wide it sits at 41,
        // not at 42, and has no width.
        EXPECT_EQ (s.strip.volumeSlider.getX(), width);
        // An image must be at least one pixel wide, even for the strip of width 0.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, width), 30, true);
        juce::Graphics g (image);
        s.strip.paintEntireComponent (g, true); // nothing of zero width is drawn, nothing fails
    }
    // At exactly 42 the label fits and nothing is left for the slider.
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
    // The text is 20 * log10 of the volume with one decimal: 0.5 gives -6.02, shown as -6.0.
    // 0.9945 gives -0.05 and must show as 0.0 without a minus sign. From 0.0001, which is -80 dB,
    // downwards the text is -inf.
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
    // -1 means the master is selected. A track has to be selected at first, or the checks for -1
    // further down would prove nothing.
    ASSERT_NE (selectedTrackId (s.p()), -1);
    const int selected = selectedTrackId (s.p());
    setProjectModified (s.p(), false);
    const float dirtyBefore = zibrotest::rawParameter (s.p(), "stateDirty");

    // Hands a made-up event straight to mouseDown, so neither a window nor a real pointer is
    // involved.
    auto press = [&s] (juce::ModifierKeys mods) {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, mods, 1.0f,
                                  0.0f, 0.0f, 0.0f, 0.0f, &s.strip, &s.strip, now, { 10.0f, 10.0f }, now, 1, false);
        s.strip.mouseDown (e);
    };
    press (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (selectedTrackId (s.p()), selected);
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (EditorProjectState (s.p()).isProjectModified());

    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (selectedTrackId (s.p()), -1);
    EXPECT_EQ (clicks, 1);
    // The two flavours record the change differently: the standalone sets the project's modified
    // flag, the plug-in changes its stateDirty parameter. For the latter the test asks only that
    // the value differs, not which way it went.
    if (standalone)
        EXPECT_TRUE (EditorProjectState (s.p()).isProjectModified());
    else
        EXPECT_NE (zibrotest::rawParameter (s.p(), "stateDirty"), dirtyBefore);

    // Already the master: only the click callback.
    setProjectModified (s.p(), false);
    // Read again because the click before may have changed it.
    const float dirtyNow = zibrotest::rawParameter (s.p(), "stateDirty");
    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (clicks, 2);
    EXPECT_FALSE (EditorProjectState (s.p()).isProjectModified());
    EXPECT_EQ (zibrotest::rawParameter (s.p(), "stateDirty"), dirtyNow);
}

TEST_P (MasterStripClicks, TheFaderSetsTheMasterVolumeAndFollowsTheHost)
{
    StripRig s (GetParam());

    // Sent synchronously, so the new volume has reached the processor before the next line reads
    // it.
    s.strip.volumeSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (s.masterVolumeTarget(), 0.5f);
    EXPECT_NEAR (zibrotest::rawParameter (s.p(), "masterVolume"), 0.5f, 1e-3f);

    // The host moves the parameter: the next tick moves the fader, and only the fader.
    zibrotest::setRawParameter (s.p(), "masterVolume", 0.25f);
    EXPECT_FLOAT_EQ (s.masterVolumeTarget(), 0.25f);
    s.tickAt (100.0);
    // The fader moves in steps of 0.01, so it can be up to 0.005 away from the host's value.
    EXPECT_NEAR (s.strip.volumeSlider.getValue(), 0.25, 0.006);
    EXPECT_FLOAT_EQ (s.masterVolumeTarget(), 0.25f);

    // A change within the fader's dead band leaves it where it is.
    zibrotest::setRawParameter (s.p(), "masterVolume", 0.253f);
    // Read after the parameter has changed but before the tick, because the fader follows only on
    // a tick. 0.253 is just 0.003 away from it, less than one step.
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
    // Calls the callback and not mouseDown, so this tests the editor's own wiring: the callback
    // alone has to leave both the processor and the piano roll at -1.
    editor->masterOutputStrip->onClick();
    EXPECT_EQ (selectedTrackId (*rig.p), -1);
    EXPECT_EQ (rollSelectedTrackId (*editor), -1);
    // The editor is closed while its processor still exists; rig is declared first and so is
    // destroyed last.
    closeEditor (*rig.p, editor);
}
} // namespace
