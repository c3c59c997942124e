/*
 * Paints buttons and knobs from the palette and skin as they are at the moment of painting.
 * Nothing is cached between calls, so a repaint is enough to show a new theme. JUCE calls the
 * background and text methods separately for a text button, and the knob method hands all its
 * drawing to the active skin.
 */
#include "sidebar/GlassKnobLookAndFeel.h"

#include "theme/ColorPalette.h"
#include "theme/SkinEngine.h"
#include "ui/UiFont.h"

#include <algorithm>

void GlassKnobLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto local = button.getLocalBounds().toFloat();
    // The half-pixel inset leaves room for the outline inside the button; a 60 x 20 button gives
    // 59 x 19 at (0.5, 0.5). The floor of 0 keeps a tiny button from getting a negative size.
    const juce::Rectangle<float> r (local.getX() + 0.5f, local.getY() + 0.5f, std::max (0.0f, local.getWidth() - 1.0f),
                                    std::max (0.0f, local.getHeight() - 1.0f));
    juce::Colour top = ColorPalette::surfaceBtnTop, bottom = ColorPalette::surfaceBtnBottom;
    // Swapping the gradient ends makes a pressed button look sunken; it also loses the shine line
    // below.
    if (shouldDrawButtonAsDown)
        std::swap (top, bottom);
    else if (shouldDrawButtonAsHighlighted)
        top = ColorPalette::surfaceHover;
    g.setGradientFill (juce::ColourGradient (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 4.0f);

    g.setColour (ColorPalette::glassBorder);
    g.drawRoundedRectangle (r, 4.0f, 0.7f);

    if (! shouldDrawButtonAsDown)
    {
        g.setColour (ColorPalette::glassTopShine);
        // Starts and ends 4 pixels in, the corner radius, so the shine stays on the straight part
        // of the top edge.
        g.drawLine (r.getX() + 4.0f, r.getY() + 0.5f, r.getRight() - 4.0f, r.getY() + 0.5f, 1.0f);
    }
}

void GlassKnobLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (ColorPalette::textSecondary);
    g.setFont (ui::font (9.5f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void GlassKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float, float, juce::Slider& slider)
{
    zibroskin::SkinManager::get().active().drawKnob (
        g, juce::Rectangle<int> (x, y, width, height).toFloat(),
        slider.findColour (juce::Slider::rotarySliderFillColourId), sliderPosProportional);
}
