#pragma once

// The "Randomize" button of the seeded transform dialogs (control surface,
// white text in both states) and the fresh seed a click takes from the
// system's non-deterministic source. Message thread.

#include "theme/ColorPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <random>

namespace transformdialog
{
inline void styleRandomizeButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceControl);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

inline std::uint32_t freshSeed()
{
    std::random_device device;
    return (std::uint32_t) device();
}

// Styled, shown on `dialog`; a click stores a fresh seed in `seed`, then runs `preview`.
template <typename Preview>
void addRandomizeButton (juce::Component& dialog, juce::TextButton& button, const juce::String& text,
                         std::uint32_t& seed, Preview preview)
{
    styleRandomizeButton (button, text);
    button.onClick = [&seed, preview] {
        seed = freshSeed();
        preview();
    };
    dialog.addAndMakeVisible (button);
}

// Up to 26 px high and `width` wide from the top of `area` (the rows above
// left their gap), centred across it.
inline void layoutCentredButton (juce::Button& button, juce::Rectangle<int>& area, int width)
{
    auto row = area.removeFromTop (juce::jmin (26, area.getHeight()));
    button.setBounds (area.getCentreX() - width / 2, row.getY(), width, row.getHeight());
}
} // namespace transformdialog
