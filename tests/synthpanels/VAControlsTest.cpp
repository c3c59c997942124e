/*
 * Checks the synth panel's knob and selector: how a value becomes text, the geometry of the
 * modulation ring, which drags the knob takes and what both controls report. Formatting and ring
 * geometry are static functions called with plain numbers, and the drop tests call the target's
 * methods directly without a real drag. Only the double-click test opens a window, and it skips
 * without a display. The last test paints a sheet of controls into an image and samples two of its
 * pixels.
 */
#include "ControlRig.h"

#include "synthpanels/VAControls.h"
#include "synthpanels/VAModulation.h"
#include "theme/ColorPalette.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using controltest::Report;

// The two UTF-8 bytes are the cent sign, spelled out so that the text does not depend on how the
// source file is encoded.
juce::String cent (const juce::String& number)
{
    return number + juce::String (juce::CharPointer_UTF8 ("\xc2\xa2"));
}

// Carries no source component and a fixed position, so the description is the only thing that
// differs between these drags.
juce::DragAndDropTarget::SourceDetails drag (const juce::String& description)
{
    return { juce::var (description), nullptr, { 10, 10 } };
}
} // namespace

TEST (VAKnobFormat, TheIdAndRangePickTheValueText)
{
    struct Case
    {
        const char* id;
        double minimum, maximum, value;
        juce::String text;
    };
    // Where the id matches nothing, the range decides: 0 to 1 gives a percentage, -1 to 1 a signed
    // percentage, 0 to 100 a whole number, and other ranges such as 0 to 2 two decimals. That is
    // why 12 in the range of osc1_Coarse reads 12.00.
    const Case cases[] = {
        { "osc1_coarse", -24, 24, 0, "0 st" },
        { "osc1_coarse", -24, 24, 12, "+12 st" },
        { "osc1_coarse", -24, 24, -12, "-12 st" },
        { "osc1_coarse", -24, 24, 0.4, "0 st" },
        // juce::roundToInt: halves go to the even neighbour.
        { "osc1_coarse", -24, 24, 2.5, "+2 st" },
        { "osc1_coarse", -24, 24, 3.5, "+4 st" },
        { "osc1_fine", -100, 100, 3, cent ("+3") },
        { "osc2_fine", -100, 100, -7, cent ("-7") },
        { "filter1_cutoff", 20, 20000, 1500, "1.50 kHz" },
        { "filter1_cutoff", 20, 20000, 440, "440 Hz" },
        { "lfo1_rate", 0.01, 20, 0.5, "0.50 Hz" },
        { "lfo1_rate", 0.01, 20, 5, "5.0 Hz" },
        // A rate whose range starts at 1 is no frequency: the later rows decide.
        { "lfo1_rate", 1, 16, 5, "5.00" },
        { "glide_time", 0, 20, 0.005, "5.0 ms" },
        { "glide_time", 0, 20, 0.25, "250 ms" },
        { "delay_time", 0, 20, 2.5, "2.50 s" },
        { "delay_time", 0, 20, 12, "12.0 s" },
        { "unison_voices", 1, 8, 3, "3" },
        // Substrings are case-sensitive: "Coarse" is not "coarse".
        { "osc1_Coarse", -24, 24, 12, "12.00" },
        { "osc_mix", 0, 1, 0.25, "25%" },
        { "pan", -1, 1, 0.5, "+50%" },
        { "pan", -1, 1, -0.5, "-50%" },
        { "drive", 0, 100, 42.4, "42" },
        { "width", 0, 2, 1.5, "1.50" },
    };
    // The formatter is picked once from the id and range and returned as a function, which is then
    // called with the value.
    for (const auto& c : cases)
        EXPECT_EQ (VAKnob::pickFormatter (c.id, c.minimum, c.maximum) (c.value), c.text)
            << c.id << " " << c.value;
}

TEST (VAKnobRing, SweepAndSquare)
{
    const float pi = juce::MathConstants<float>::pi;
    struct Case
    {
        float amount, sweep;
    };
    // A full ring is 1.5 pi, or 270 degrees, and larger amounts stop there. 0.001 would be about
    // 0.005 radians, far above the tolerance, so the expected zero means that tiny amounts draw no
    // ring at all. Negative amounts draw none either.
    const Case cases[] = { { 0.5f, 0.75f * pi }, { 1.0f, 1.5f * pi }, { 3.0f, 1.5f * pi }, { 0.001f, 0.0f },
                           { 0.0f, 0.0f },       { -0.5f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (VAKnob::ringSweep (c.amount), c.sweep, 1e-6f) << c.amount;
    EXPECT_NEAR (juce::radiansToDegrees (VAKnob::ringSweep (0.5f)), 135.0f, 1e-4f);

    // 1.5 px comes off each side and the largest square is centred in the rest: 50 by 40 leaves 47
    // by 37, so the side is 37 and x is 1.5 + 5 = 6.5.
    EXPECT_EQ (VAKnob::ringSquare ({ 0, 0, 50, 40 }), juce::Rectangle<float> (6.5f, 1.5f, 37, 37));
    // A width of 2 is used up by the margins, so the side is 0 and not negative; y is the middle
    // of the height, 1.5 + 18.5 = 20.
    EXPECT_EQ (VAKnob::ringSquare ({ 0, 0, 2, 40 }), juce::Rectangle<float> (1.5f, 20.0f, 0, 0));
}

TEST (VAKnobDrop, TheTargetTakesOnlyNumberedSourcesAndOnlyWithADestination)
{
    // The knob takes a drag only when three things hold: a destination other than 0, a drop
    // callback and the exact lower-case prefix. The checks below take them away one at a time.
    VAKnob knob ("Cutoff", "filter1_cutoff", 20, 20000, 1000, 1);
    std::vector<std::pair<int, int>> drops;
    knob.onModDrop = [&] (int s, int d) { drops.push_back ({ s, d }); };

    EXPECT_FALSE (knob.isInterestedInDragSource (drag ("vamod:src:1"))) << "destination 0 is no target";
    knob.modDestination = 7;
    EXPECT_TRUE (knob.isInterestedInDragSource (drag ("vamod:src:1")));
    EXPECT_FALSE (knob.isInterestedInDragSource (drag ("zibro-track:main:3:ab")));
    EXPECT_FALSE (knob.isInterestedInDragSource (drag ("VAMOD:src:1")));
    {
        VAKnob unbound ("Res", "filter1_res", 0, 1, 0, 0.01f);
        unbound.modDestination = 8;
        EXPECT_FALSE (unbound.isInterestedInDragSource (drag ("vamod:src:1"))) << "no drop callback";
    }

    // These have the right prefix but no source number above 0. Entering still lights the hover,
    // so the drop has to clear it even though it reports nothing.
    for (const char* nothing : { "vamod:src:0", "vamod:src:", "vamod:src:lfo" })
    {
        knob.itemDragEnter (drag (nothing));
        EXPECT_TRUE (knob.dragHover);
        knob.itemDropped (drag (nothing));
        EXPECT_FALSE (knob.dragHover) << nothing;
    }
    EXPECT_TRUE (drops.empty());

    // Leaving without a drop clears the hover as well and must add no entry; the single drop
    // recorded below confirms it.
    knob.itemDragEnter (drag ("vamod:src:6"));
    knob.itemDragExit (drag ("vamod:src:6"));
    EXPECT_FALSE (knob.dragHover);
    const auto before = knob.slider.getValue();
    knob.itemDropped (drag ("vamod:src:6"));
    ASSERT_EQ (drops.size(), 1u);
    EXPECT_EQ (drops[0], std::make_pair (6, 7));
    EXPECT_EQ (knob.slider.getValue(), before) << "a drop changes no parameter";
}

TEST (VASelectorControl, ReportsItemPositionsAndLaysOutItsCaption)
{
    VASelector sel ("Wave", "osc1_wave", { "Saw", "Square", "Sine" });
    std::vector<Report> reports;
    sel.onChange = [&] (const juce::String& id, float v) { reports.push_back ({ id, v }); };
    EXPECT_EQ (sel.combo.getSelectedId(), 1);
    EXPECT_EQ (sel.combo.getNumItems(), 3);
    // The box starts on id 1, and choosing the current item is no change, so 3 comes first to make
    // each of the three selections report. Item ids count from 1 and reports from 0: id 3 is
    // reported as 2.
    for (int id : { 3, 1, 2 })
        sel.combo.setSelectedId (id, juce::sendNotificationSync);
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports[0].id, "osc1_wave");
    EXPECT_EQ (reports[0].value, 2.0f);
    EXPECT_EQ (reports[1].value, 0.0f);
    EXPECT_EQ (reports[2].value, 1.0f);

    sel.setSize (80, 30);
    EXPECT_EQ (sel.combo.getBounds(), juce::Rectangle<int> (0, 0, 80, 30));
    sel.setCaption (true);
    // The caption takes the top 12 px, which leaves 18 of 30. Switching it lays the selector out
    // again without a change of size.
    EXPECT_EQ (sel.combo.getBounds(), juce::Rectangle<int> (0, 12, 80, 18));
    sel.setSize (80, 10);
    // A height of 10 is less than the caption needs, so the box gets 0 and not -2.
    EXPECT_EQ (sel.combo.getHeight(), 0);
    sel.setCaption (false);
    EXPECT_EQ (sel.combo.getBounds(), juce::Rectangle<int> (0, 0, 80, 10));
}

TEST (VAKnobControl, ReportsEveryValueAndADoubleClickRestoresTheDefault)
{
    if (! uitest::haveDisplay())
        GTEST_SKIP() << "no display";
    prepareXServerForWindows();
    uitest::DesktopWindow window ({ 100, 100, 200, 200 });
    VAKnob knob ("Res", "filter1_res", 0, 1, 0.2f, 0.01f);
    knob.setBounds (20, 20, 60, 60);
    window.addAndMakeVisible (knob);
    std::vector<Report> reports;
    knob.onValueChange = [&] (const juce::String& id, float v) { reports.push_back ({ id, v }); };

    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.slider.getBounds(), knob.getLocalBounds());
    knob.slider.setValue (0.7, juce::sendNotificationSync);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].id, "filter1_res");
    EXPECT_FLOAT_EQ (reports[0].value, 0.7f);

    // The default is the 0.2 passed to the constructor. The restored value is reported after the
    // handler returns, so the test waits for the second report.
    knob.slider.mouseDoubleClick (uitest::mouse (knob.slider, { 30, 30 }, { 30, 30 }, uitest::left(), false, 2));
    ASSERT_TRUE (uitest::pumpUntil ([&] { return reports.size() == 2; }));
    EXPECT_FLOAT_EQ (reports[1].value, 0.2f);

    // At the default already, a double-click reports nothing.
    knob.slider.mouseDoubleClick (uitest::mouse (knob.slider, { 30, 30 }, { 30, 30 }, uitest::left(), false, 2));
    // Lets a delayed report arrive, so the unchanged count really means that none was sent.
    zibrotest::pumpPending();
    EXPECT_EQ (reports.size(), 2u);
}

TEST (VAControlsLook, RendersOfKnobsAndSelectors)
{
    // A sheet to look at: plain, half ring, full ring, drop hover with a ring;
    // a selector with and without its caption.
    juce::Component sheet;
    // Declared before the knobs and selectors, so it is destroyed after them and each can detach
    // itself from a parent that still exists.
    sheet.setSize (360, 120);
    juce::OwnedArray<VAKnob> knobs;
    // 1.4 is above the limit of 1 and so draws the full ring.
    const float amounts[] = { 0.0f, 0.5f, 1.4f, 0.25f };
    for (int i = 0; i < 4; ++i)
    {
        auto* k = knobs.add (new VAKnob ("Cutoff", "filter1_cutoff", 20, 20000, 2000, 1));
        // Set before painting, as the picture is taken only once, after all controls are in place.
        k->modAmount = amounts[i];
        k->dragHover = i == 3;
        k->setBounds (10 + i * 70, 10, 56, 56);
        sheet.addAndMakeVisible (k);
    }
    VASelector plain ("Mode", "filter1_mode", { "LP 24", "HP 12" });
    VASelector captioned ("Mode", "filter2_mode", { "LP 24", "HP 12" });
    captioned.setCaption (true);
    plain.setBounds (10, 80, 80, 20);
    captioned.setBounds (110, 74, 80, 30);
    sheet.addAndMakeVisible (plain);
    sheet.addAndMakeVisible (captioned);

    const auto image = controltest::render (sheet);
    uitest::savePng (image, "va_knobs_and_selectors");

    // The full ring is teal round the top of the third knob; the plain knob has none there.
    const auto ringTop = [&] (int i) { return image.getPixelAt (10 + i * 70 + 28, 10 + 1); };
    const auto teal = ColorPalette::accentTeal;
    // Allows each channel to be off by 0.2, since the sampled pixel lies at the edge of the ring,
    // where smoothing mixes in the background.
    const auto nearTeal = [&] (juce::Colour c) {
        return std::abs (c.getFloatRed() - teal.getFloatRed()) < 0.2f
               && std::abs (c.getFloatGreen() - teal.getFloatGreen()) < 0.2f
               && std::abs (c.getFloatBlue() - teal.getFloatBlue()) < 0.2f;
    };
    EXPECT_TRUE (nearTeal (ringTop (2)));
    EXPECT_FALSE (nearTeal (ringTop (0)));
}
