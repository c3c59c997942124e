#include "sidebar/GlassKnobLookAndFeel.h"

#include "theme/ColorPalette.h"
#include "theme/SkinEngine.h"

#include <gtest/gtest.h>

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
} // namespace
