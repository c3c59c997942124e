#pragma once

// The theme's derived colours that components read at paint time. Recomputed
// by the theme manager whenever the theme changes.
//
// Threads: message thread only (written by recompute, read by paint code
// without a lock). Only the colours the shell's splash and windows read so
// far; the look and feel adds the rest of the palette.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

struct ThemeParams;

struct ColorPalette
{
    static juce::Colour accentBlue;    // the accent hue at full strength
    static juce::Colour surfaceActive; // highlighted surfaces, from the base hue
    static juce::Colour surfaceTabBtn; // tab buttons and plug-in editor windows, from the base hue
    static juce::Colour textInfoBlue;  // informational text, from the accent hue
    static juce::Colour textMuted;     // opaque grey for secondary text

    static void recompute (const ThemeParams& params);
};
