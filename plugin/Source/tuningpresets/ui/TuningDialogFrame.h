/*
 * Draws into the caller's graphics context and configures the caller's controls, keeping no state
 * of its own. The frame belongs at the start of a dialog's paint, since it covers the whole area;
 * the row styling is done once per slider, and the caller still has to add and place both
 * controls.
 */
#pragma once

// What both tuning dialogs share: the frame they draw (a glass panel with its
// border and a tinted title band) and the look of their slider rows.

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tuningdialog
{
// Paints from back to front: panel, outline, tinted band, the band's lower and upper lines, then
// the title. Another order would let the band cover the lines or the text.
inline void paintFrame (juce::Graphics& g, const juce::Component& dialog, const juce::String& title)
{
    const auto bounds = dialog.getLocalBounds().toFloat();
    const int width = dialog.getWidth();
    ColorPalette::paintGlassPanel (g, bounds, 6.0f);
    g.setColour (ColorPalette::glassBorder);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    // A dialog lower than 32 px gets a band of its own height, so nothing is drawn past its edge.
    const int bandHeight = juce::jmin (dialog.getHeight(), 32);
    const juce::Colour tint (0xff6a8eff);
    // Both points have x = 0, so the tint fades straight down.
    g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.16f), 0.0f, 0.0f, tint.withAlpha (0.04f), 0.0f,
                                             (float) bandHeight, false));
    g.fillRect (0, 0, width, bandHeight);
    g.setColour (tint.withAlpha (0.18f));
    g.fillRect (0, bandHeight - 1, width, 1);
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (0, 0, width, 1);

    g.setColour (juce::Colours::white);
    g.setFont (ui::font (14.0f, true));
    g.drawText (title, juce::Rectangle<int> (12, 0, juce::jmax (0, width - 24), bandHeight),
                juce::Justification::centredLeft, false);
}

// A named horizontal slider with its value box on the right.
inline void styleSliderRow (juce::Label& label, juce::Slider& s, const juce::String& name, double min, double max,
                            double defaultValue, double step, const juce::String& tooltip)
{
    label.setText (name, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    label.setFont (ui::font (12.0f));
    // The range must be set before the value, because setValue clamps and snaps to the range in
    // force.
    s.setRange (min, max, step);
    s.setValue (defaultValue, juce::dontSendNotification);
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    // The false leaves the box editable, so values can also be typed.
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 26);
    s.setColour (juce::Slider::backgroundColourId, ColorPalette::surfaceButton);
    s.setColour (juce::Slider::thumbColourId, ColorPalette::sliderThumb);
    s.setColour (juce::Slider::trackColourId, ColorPalette::surfaceSlider);
    s.setColour (juce::Slider::textBoxTextColourId, ColorPalette::textSecondary);
    s.setColour (juce::Slider::textBoxBackgroundColourId, ColorPalette::surfaceInput);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    s.setTooltip (tooltip);
}
} // namespace tuningdialog
