/*
 * Checks the FM panel's two rotary knobs and its small drag-to-step value box: the text they show,
 * the limits they apply and which changes reach the callback. Values go in either through the
 * control itself, with a flag that decides whether to report, or through the inner slider with a
 * synchronous notification, and the tests watch what is reported. The value box gets hand-built
 * mouse events passed straight to its handlers. Tests on the shared fixture skip without a
 * display, while the plain ones do not ask for one.
 */
#include "FmControlsRig.h"

#include "synthpanels/Dx7Knobs.h"

#include <gtest/gtest.h>

using Dx7KnobGestures = fmtest::FmControlsTest;

TEST (Dx7Knob, PopupTextShowsPercentOnlyForRangesTo99Or100)
{
    struct Case
    {
        int maximum;
        double value;
        const char* text;
    };
    // The percentage is taken of the maximum, from the value after rounding: 50 of 99 is 50.5,
    // shown as 51%. 49.6 gives the same text because it is rounded to 50 first; 49.6 of 99 would
    // be 50.1 and read 50%.
    const Case cases[] = {
        { 31, 17.0, "17" },        { 99, 99.0, "99 (100%)" }, { 99, 50.0, "50 (51%)" }, { 14, 7.0, "7" },
        { 100, 25.0, "25 (25%)" }, { 99, 0.0, "0 (0%)" },     { 99, 49.6, "50 (51%)" },
    };
    for (const auto& c : cases)
    {
        Dx7Knob knob ("K", 0, c.maximum, juce::Colours::red);
        knob.setValue (juce::roundToInt (c.value), false);
        EXPECT_EQ (Dx7Knob::formatValue (c.value, c.maximum), c.text) << c.maximum << " " << c.value;
        // The slider is given the unrounded value, so its text function has to do the same
        // rounding.
        EXPECT_EQ (knob.getSlider().getTextFromValue (c.value), c.text) << "the slider's own text";
    }
}

TEST_F (Dx7KnobGestures, KnobSetSilentlyIsLimitedAndBecomesItsDoubleClickValue)
{
    Dx7Knob knob ("LEVEL", 0, 99, juce::Colours::red);
    int reports = 0;
    knob.onValueChange = [&] (int) { ++reports; };
    knob.setValue (120, false);
    EXPECT_EQ (knob.getValue(), 99);
    EXPECT_EQ (reports, 0);

    // Moving away to 10 gives the double-click something to restore. It comes back to 99, so the
    // limited value was remembered and not the 120 that was asked for.
    knob.getSlider().setValue (10.0, juce::sendNotificationSync);
    EXPECT_EQ (reports, 1);
    knob.getSlider().mouseDoubleClick (fmtest::press (knob.getSlider(), { 5, 5 }));
    EXPECT_EQ (knob.getValue(), 99);
    zibrotest::pumpPending(); // the restore reports asynchronously
    EXPECT_EQ (reports, 2);
}

TEST (Dx7Knob, StartsAtItsMinimumAndReportsWholeNumbers)
{
    // Lives outside the block, so the last report can be checked after the knob is gone.
    int reported = -1;
    {
        Dx7Knob knob ("COARSE", 0, 31, juce::Colours::orange);
        EXPECT_EQ (knob.getValue(), 0) << "starts at the minimum";
        EXPECT_FALSE (knob.getSlider().hasDefaultValue) << "no double-click value before one is set";
        knob.onValueChange = [&] (int v) { reported = v; };
        knob.getSlider().setValue (17.4, juce::sendNotificationSync);
        EXPECT_EQ (knob.getSlider().getValue(), 17.0) << "step 1";
        EXPECT_EQ (knob.getSlider().findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::orange);
    }
    EXPECT_EQ (reported, 17);
}

TEST (Dx7FloatKnob, FormatsByItsRangeAndLimitsSilentValues)
{
    struct Case
    {
        float minimum, maximum, value;
        const char* text;
    };
    // The range picks the format: 0 to 1 reads as a percentage, 20 to 20000 as a whole number and
    // 0 to 10 with two decimals.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.25f, "25%" },
        { 20.0f, 20000.0f, 440.4f, "440" },
        { 0.0f, 10.0f, 2.5f, "2.50" },
    };
    for (const auto& c : cases)
    {
        Dx7FloatKnob knob ("K", c.minimum, c.maximum, juce::Colours::red);
        knob.setValue (c.value, false);
        EXPECT_EQ (knob.getSlider().getTextFromValue (knob.getSlider().getValue()), c.text);
    }
    Dx7FloatKnob glide ("GLIDE", 0.0f, 10.0f, juce::Colours::gold);
    float reported = -1.0f;
    glide.onValueChange = [&] (float v) { reported = v; };
    // A silent set above the range is limited first, so both the value and the double-click value
    // become 10, and the -1 marker shows that no report came.
    glide.setValue (12.0f, false);
    EXPECT_FLOAT_EQ (glide.getValue(), 10.0f);
    EXPECT_EQ (reported, -1.0f);
    EXPECT_DOUBLE_EQ (glide.getSlider().defaultValue, 10.0);
    glide.setValue (3.25f, true);
    EXPECT_FLOAT_EQ (reported, 3.25f);
}

namespace
{
// One value box with a record of its reports. The start value is set before the callback is
// attached, so the record holds only what the gestures cause. The callback keeps the rig's
// address, so a rig has to stay where it was built.
struct DragValueRig
{
    explicit DragValueRig (int start, int maximum = 7) : value ("RS", 0, maximum, "tip")
    {
        value.setBounds (0, 0, 40, 14);
        value.setValue (start, false);
        value.onChange = [this] (int v) { reports.push_back (v); };
    }

    // Presses at (10, 7), drags by dy in 1 px steps and releases there.
    void dragAndRelease (float dy, juce::ModifierKeys mods = uitest::left())
    {
        const juce::Point<float> down (10, 7);
        value.mouseDown (uitest::mouse (value, down, down, mods, false));
        auto at = down;
        // Single-pixel steps let the box pass through values in between, which is how one gesture
        // can report more than once.
        for (int i = 0; i < (int) std::abs (dy); ++i)
        {
            at.y += dy > 0 ? 1.0f : -1.0f;
            value.mouseDrag (uitest::mouse (value, at, down, mods));
        }
        value.mouseUp (uitest::mouse (value, at, down, mods, dy != 0.0f));
    }

    MiniDragValue value;
    std::vector<int> reports;
};
} // namespace

TEST_F (Dx7KnobGestures, DragValueStepsByDragClickAndWheel)
{
    struct Case
    {
        const char* what;
        int start, maximum;
        float dy;
        bool shift;
        int expected;
        std::vector<int> reports;
    };
    // A short move still counts as a click, so 2 px down raises 2 to 3 where a real downward drag
    // would lower it. Clicks wrap at the top, drags stop there: 100 px up from 6 reports 7 once,
    // as later steps change nothing.
    const Case cases[] = {
        { "2 px and release is a click", 2, 7, 2.0f, false, 3, { 3 } },
        { "a click at the top wraps (AMS at 3)", 3, 3, 0.0f, false, 0, { 0 } },
        { "10 px up is +1", 2, 7, -10.0f, false, 3, { 3 } },
        { "10 px up with Shift is 0", 2, 7, -10.0f, true, 2, {} },
        { "down lowers, limited to the minimum", 1, 7, 40.0f, false, 0, { 0 } },
        { "48 px up with Shift is +2", 0, 7, -48.0f, true, 2, { 1, 2 } },
        { "up past the top stops at the maximum", 6, 7, -100.0f, false, 7, { 7 } },
    };
    for (const auto& c : cases)
    {
        DragValueRig rig (c.start, c.maximum);
        rig.dragAndRelease (c.dy, c.shift ? uitest::shiftLeft() : uitest::left());
        EXPECT_EQ (rig.value.getValue(), c.expected) << c.what;
        EXPECT_EQ (rig.reports, c.reports) << c.what;
        EXPECT_FALSE (rig.value.isPressed()) << c.what;
    }

    DragValueRig wheelRig (2);
    const auto at = fmtest::press (wheelRig.value, { 5, 5 });
    wheelRig.value.mouseWheelMove (at, fmtest::wheel (0.0f));
    EXPECT_EQ (wheelRig.value.getValue(), 1) << "no vertical delta steps down";
    wheelRig.value.mouseWheelMove (at, fmtest::wheel (0.1f));
    wheelRig.value.mouseWheelMove (at, fmtest::wheel (0.1f));
    EXPECT_EQ (wheelRig.value.getValue(), 3);
    EXPECT_EQ (wheelRig.reports, (std::vector<int> { 1, 2, 3 }));

    DragValueRig bottom (0);
    // The box is already at 0, so the step down is limited to the same value.
    bottom.value.mouseWheelMove (at, fmtest::wheel (-0.1f));
    EXPECT_TRUE (bottom.reports.empty()) << "an unchanged value reports nothing";
    EXPECT_EQ (bottom.value.displayText(), "RS:0");
}
