#pragma once

// The frame both tuning dialogs draw: a glass panel with its border and a
// tinted title band.

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tuningdialog
{
inline void paintFrame (juce::Graphics& g, const juce::Component& dialog, const juce::String& title)
{
    const auto bounds = dialog.getLocalBounds().toFloat();
    const int width = dialog.getWidth();
    ColorPalette::paintGlassPanel (g, bounds, 6.0f);
    g.setColour (ColorPalette::glassBorder);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    const int bandHeight = juce::jmin (dialog.getHeight(), 32);
    const juce::Colour tint (0xff6a8eff);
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
} // namespace tuningdialog
