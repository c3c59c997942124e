#include "sidebar/GlassKnobLookAndFeel.h"

#include "theme/SkinEngine.h"

void GlassKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float, float, juce::Slider& slider)
{
    zibroskin::SkinManager::get().active().drawKnob (
        g, juce::Rectangle<int> (x, y, width, height).toFloat(),
        slider.findColour (juce::Slider::rotarySliderFillColourId), sliderPosProportional);
}
