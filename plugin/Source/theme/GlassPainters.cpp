// The frosted-glass painters: a panel fill with a soft top glow and a shine
// line, a tinted header strip and the built-in rotary knob. Palette colours
// only, so they follow the theme.

#include "theme/ColorPalette.h"

#include <cmath>

void ColorPalette::paintGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius)
{
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const bool rounded = cornerRadius > 0.0f;

    g.setGradientFill (juce::ColourGradient (glassPanelTop, 0.0f, y, glassPanelBottom, 0.0f, y + h, false));
    if (rounded)
        g.fillRoundedRectangle (bounds, cornerRadius);
    else
        g.fillRect (bounds);

    // The glow strip keeps its 12 pixels even on a lower panel.
    const juce::Rectangle<float> glow (x, y, w, 12.0f);
    g.setGradientFill (juce::ColourGradient (glassInnerGlow, 0.0f, y, juce::Colours::transparentBlack, 0.0f, y + 12.0f, false));
    if (rounded)
        g.fillRoundedRectangle (glow, cornerRadius);
    else
        g.fillRect (glow);

    g.setColour (glassTopShine);
    if (rounded)
        g.drawLine (x + cornerRadius, y, x + w - cornerRadius, y, 1.0f);
    else
        g.drawHorizontalLine ((int) y, x, x + w);
}

void ColorPalette::paintGlassPanelHeader (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour tint)
{
    const auto r = area.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.16f), 0.0f, y, tint.withAlpha (0.04f), 0.0f, y + h, false));
    g.fillRect (r);

    g.setColour (tint.withAlpha (0.18f));
    g.drawHorizontalLine (area.getY() + area.getHeight() - 1, x, x + w);

    g.setColour (glassTopShine);
    g.drawHorizontalLine (area.getY(), x, x + w);
}

void ColorPalette::paintGlassKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent, float value)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const float cx = bounds.getX() + bounds.getWidth() * 0.5f;
    const float cy = bounds.getY() + bounds.getHeight() * 0.5f;
    const float r = bounds.getWidth() * 0.5f - 3.0f; // from the width alone: the height only places the centre

    g.setColour (knobWellRim);
    g.drawEllipse (cx - r - 0.5f, cy - r - 0.5f, 2.0f * (r + 0.5f), 2.0f * (r + 0.5f), 1.0f);

    // Body lit from the upper left: the gradient reaches its outer colour at
    // the distance from (cx - d, cy - d) to (cx + d, cy + d).
    const float d = 0.35f * r;
    g.setGradientFill (juce::ColourGradient (bgBase.brighter (0.05f), cx - d, cy - d,
                                             juce::Colours::black.withAlpha (0.60f), cx + d, cy + d, true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (juce::Colours::black.withAlpha (0.40f));
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, 2.0f * (r - 0.5f), 2.0f * (r - 0.5f), 0.5f);

    // Angles run clockwise from twelve o'clock; the 270-degree sweep leaves the gap at the bottom.
    const float r2 = r - 1.0f;
    const float start = 1.25f * pi;
    const juce::PathStrokeType trackStroke (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, r2, r2, 0.0f, start, 2.75f * pi, true);
    g.setColour (knobWellTrack);
    g.strokePath (track, trackStroke);

    const float theta = (225.0f + 270.0f * value) * pi / 180.0f;
    const juce::Point<float> end (cx + r2 * std::cos (theta - 0.5f * pi), cy + r2 * std::sin (theta - 0.5f * pi));
    if (value > 0.001f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r2, r2, 0.0f, start, theta, true);
        g.setGradientFill (juce::ColourGradient (accent.darker (0.5f), cx - 0.70710677f * r2, cy + 0.70710677f * r2,
                                                 accent.brighter (0.3f), end.x, end.y, false));
        g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (juce::Colours::white.withAlpha (0.90f));
    g.fillEllipse (end.x - 1.5f, end.y - 1.5f, 3.0f, 3.0f);
}
