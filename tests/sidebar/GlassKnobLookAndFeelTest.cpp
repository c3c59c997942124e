#include "sidebar/GlassKnobLookAndFeel.h"

#include "theme/ColorPalette.h"
#include "theme/SkinEngine.h"

#include "support/ImageCompare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Records what the look-and-feel hands the active skin.
struct RecordingSkin : zibroskin::ISkin
{
    struct Call
    {
        juce::Rectangle<float> bounds;
        juce::Colour colour;
        float value;
    };
    std::vector<Call>* calls;

    explicit RecordingSkin (std::vector<Call>& c) : calls (&c) {}
    juce::String name() const override { return "Recorder"; }
    void drawKnob (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour colour, float value) override
    {
        calls->push_back ({ bounds, colour, value });
    }
};

class GlassKnobLook : public ::testing::Test
{
protected:
    void TearDown() override { zibroskin::SkinManager::get().useDefault(); }

    GlassKnobLookAndFeel look;
    juce::Image image { juce::Image::ARGB, 120, 100, true };
};

TEST_F (GlassKnobLook, HandsTheSliderToTheActiveSkin)
{
    std::vector<RecordingSkin::Call> calls;
    zibroskin::SkinManager::get().setActiveSkin (std::make_unique<RecordingSkin> (calls));

    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::orange);
    // Angles of its own are ignored: the skin decides the sweep.
    slider.setRotaryParameters (0.0f, 1.0f, true);
    juce::Graphics g (image);
    look.drawRotarySlider (g, 10, 20, 60, 40, 0.25f, 0.0f, 1.0f, slider);
    look.drawRotarySlider (g, 0, 0, 30, 30, 1.0f, 2.0f, 3.0f, slider);

    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].bounds, juce::Rectangle<float> (10.0f, 20.0f, 60.0f, 40.0f));
    EXPECT_EQ (calls[0].colour, juce::Colours::orange);
    EXPECT_FLOAT_EQ (calls[0].value, 0.25f);
    EXPECT_FLOAT_EQ (calls[1].value, 1.0f);
}

TEST_F (GlassKnobLook, BuiltInSkinDrawsTheGlassKnob)
{
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    {
        juce::Graphics g (image);
        look.drawRotarySlider (g, 20, 10, 80, 80, 0.6f, -2.0f, 2.0f, slider);
    }
    juce::Image expected (juce::Image::ARGB, 120, 100, true);
    {
        juce::Graphics g (expected);
        ColorPalette::paintGlassKnob (g, { 20.0f, 10.0f, 80.0f, 80.0f }, juce::Colours::red, 0.6f);
    }
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << "," << y;
}

// A real slider whose own rotary angles lie in the skin's gap (150 to 210
// degrees, around 6 o'clock): the skin's sweep from 225 to 495 degrees holds.
TEST_F (GlassKnobLook, ASliderWithOtherAnglesFollowsTheSkinsSweep)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setRotaryParameters (pi * 5.0f / 6.0f, pi * 7.0f / 6.0f, true);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (255, 0, 0));
    slider.setLookAndFeel (&look);
    slider.setBounds (0, 0, 80, 80);
    slider.setRange (0.0, 1.0);
    slider.setValue (1.0, juce::dontSendNotification);
    juce::Image shot (juce::Image::ARGB, 80, 80, true);
    {
        juce::Graphics g (shot);
        slider.paintEntireComponent (g, false);
    }
    slider.setLookAndFeel (nullptr);

    // On the value arc's centre line (the knob's radius less 4), clockwise from
    // 12 o'clock. The arc's very end carries the white value dot, so the probe
    // at 495 degrees sits just inside it.
    const auto at = [&] (float degrees) {
        const float a = degrees * pi / 180.0f, r = 40.0f - 4.0f;
        return shot.getPixelAt ((int) std::round (40.0f + r * std::sin (a)), (int) std::round (40.0f - r * std::cos (a)));
    };
    const auto isRed = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60; };
    for (float degrees : { 225.0f, 300.0f, 360.0f, 450.0f, 490.0f })
        EXPECT_TRUE (isRed (at (degrees))) << degrees << " " << at (degrees).toString();
    for (float degrees : { 150.0f, 180.0f, 210.0f })
        EXPECT_FALSE (isRed (at (degrees))) << degrees << ": the slider's own angles, the skin's gap";
}

class GlassButtonLook : public ::testing::Test
{
protected:
    juce::Image background (bool highlighted, bool down, juce::Colour asked = juce::Colours::red)
    {
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, asked, highlighted, down);
        return image;
    }
    juce::Image text (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        look.drawButtonText (g, button, highlighted, down);
        return image;
    }
    static int brightness (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); }

    GlassKnobLookAndFeel look;
    juce::TextButton button { "Reset" };

public:
    GlassButtonLook() { button.setSize (60, 20); }
};

TEST_F (GlassButtonLook, PressedRunsTheGradientTheOtherWayWithoutTheShine)
{
    const auto normal = background (false, false), pressed = background (false, true),
               highlighted = background (true, false);
    // The gradient spans the body from y 0.5 to 19.5; away from the rim, row k
    // of the pressed button shows what row 19 - k of the normal one shows.
    for (int k : { 4, 8, 12 })
        EXPECT_LE (std::abs (brightness (pressed.getPixelAt (30, k)) - brightness (normal.getPixelAt (30, 19 - k))), 6) << k;
    EXPECT_NE (normal.getPixelAt (30, 4), pressed.getPixelAt (30, 4));
    // The shine lies on row 1: far above the gradient's step between rows 1 and 2, and only when not pressed.
    EXPECT_GT (brightness (normal.getPixelAt (30, 1)) - brightness (normal.getPixelAt (30, 2)), 10);
    EXPECT_LE (std::abs (brightness (pressed.getPixelAt (30, 1)) - brightness (pressed.getPixelAt (30, 2))), 3);
    // Highlighted starts from the hover colour and keeps the shine.
    EXPECT_NE (highlighted.getPixelAt (30, 4), normal.getPixelAt (30, 4));
    EXPECT_GT (brightness (highlighted.getPixelAt (30, 1)) - brightness (highlighted.getPixelAt (30, 2)), 10);
}

TEST_F (GlassButtonLook, PressedWinsOverHighlightedAndTheAskedColourIsIgnored)
{
    EXPECT_TRUE (zibrotest::sameImage (background (true, true), background (false, true)));
    EXPECT_TRUE (zibrotest::sameImage (background (false, false, juce::Colours::red),
                                       background (false, false, juce::Colours::blue)));
    EXPECT_TRUE (zibrotest::sameImage (background (true, true, juce::Colours::green),
                                       background (false, true, juce::Colours::yellow)));
}

TEST_F (GlassButtonLook, TextIsOneColourInEveryState)
{
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::blue);
    const auto plain = text (false, false);
    EXPECT_TRUE (zibrotest::sameImage (plain, text (true, false)));
    EXPECT_TRUE (zibrotest::sameImage (plain, text (true, true)));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (zibrotest::sameImage (plain, text (false, true)));

    // Drawn in the secondary text colour, centred: the strongest pixel is that
    // colour and the ink is balanced about the middle column.
    juce::Colour strongest;
    int left = 0, right = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
        {
            const auto c = plain.getPixelAt (x, y);
            if (c.getAlpha() > strongest.getAlpha())
                strongest = c;
            (x < 30 ? left : right) += c.getAlpha();
        }
    const auto expected = ColorPalette::textSecondary;
    EXPECT_LE (std::abs (strongest.getRed() - expected.getRed()), 3);
    EXPECT_LE (std::abs (strongest.getGreen() - expected.getGreen()), 3);
    EXPECT_LE (std::abs (strongest.getBlue() - expected.getBlue()), 3);
    EXPECT_NEAR ((double) left / (double) (left + right), 0.5, 0.1);
}
} // namespace
