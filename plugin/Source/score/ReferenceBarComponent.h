/*
 * Draws the bar and passes mouse enter and exit on to the owner's callables, either of which may
 * be empty. The hover state lives here, while active is only read here, so whoever changes it has
 * to repaint the bar.
 */
#pragma once

// The narrow "REF" bar beside the chord explorer's list: hovering it plays
// the selected notes for comparison (the owner's two callables do that).
// Message thread.

#include "theme/ColorPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ReferenceBarComponent : public juce::Component
{
public:
    std::function<void()> onHoverStart, onHoverEnd;
    bool hovered = false;
    bool active = false;

    void mouseEnter (const juce::MouseEvent&) override
    {
        // Set before the callback runs, so the owner already sees the new state.
        hovered = true;
        repaint();
        if (onHoverStart)
            onHoverStart();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hovered = false;
        repaint();
        if (onHoverEnd)
            onHoverEnd();
    }

    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        // The fill shows hovering and the outline shows active, independently of each other.
        g.setColour (hovered ? ColorPalette::accentBlue.brighter (0.12f) : ColorPalette::surfaceChannel);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (active ? ColorPalette::accentBlue : ColorPalette::glassBorder);
        g.drawRoundedRectangle (r, 4.0f, 1.0f);

        g.setColour (ColorPalette::textPrimary);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        const juce::String letters ("REF");
        // Centres the stacked letters: at a height of 100, three 12-pixel rows start at 32, 44 and
        // 56.
        const int top = (getHeight() - 12 * letters.length()) / 2;
        for (int i = 0; i < letters.length(); ++i)
            g.drawText (letters.substring (i, i + 1), 0, top + 12 * i, getWidth(), 12, juce::Justification::centred);
    }
};
