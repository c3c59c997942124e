/*
 * Draws an envelope as a line through four points and lets the mouse edit it. pointPositions maps
 * rates and levels to pixels for both paint and pointAt, so a point is picked where it is drawn.
 * mouseMove sets the hover point; mouseDown picks the drag point and stores its rate and level,
 * mouseDrag derives new ones from them and calls onChange, and mouseUp ends the drag. An index of
 * -1 means no point.
 */
#include "synthpanels/Dx7EnvelopeVisualizer.h"

#include "theme/ColorPalette.h"

#include <algorithm>
#include <cmath>

Dx7EnvelopeVisualizer::Dx7EnvelopeVisualizer() = default;
Dx7EnvelopeVisualizer::~Dx7EnvelopeVisualizer() = default;

// Both pointers must give at least four bytes, which are copied without being limited to 99.
// onChange is not called.
void Dx7EnvelopeVisualizer::setEnvelope (const std::uint8_t* newRates, const std::uint8_t* newLevels)
{
    std::copy (newRates, newRates + 4, rates.begin());
    std::copy (newLevels, newLevels + 4, levels.begin());
    repaint();
}

std::array<juce::Point<float>, 4> Dx7EnvelopeVisualizer::pointPositions (const std::array<std::uint8_t, 4>& rates,
                                                                         const std::array<std::uint8_t, 4>& levels,
                                                                         juce::Rectangle<int> localBounds)
{
    const float x = (float) localBounds.getX(), y = (float) localBounds.getY();
    const float drawWidth = (float) (std::max (localBounds.getWidth() - 2, 0) - 4);
    const float drawHeight = (float) (std::max (localBounds.getHeight() - 2, 0) - 2);

    // A segment's width is its share of the total, so slowing one squeezes the others: rates 0,
    // 99, 99, 99 give shares 1, 0.15, 0.15, 0.15, and the first segment takes 1 / 1.45, about 69
    // percent. The last point lands at the full drawWidth whatever the rates.
    std::array<float, 4> shares {};
    float total = 0.0f;
    for (size_t i = 0; i < 4; ++i)
    {
        shares[i] = 1.0f - (float) rates[i] / 99.0f * 0.85f;
        total += shares[i];
    }

    std::array<juce::Point<float>, 4> points;
    float px = x + 3.0f;
    for (size_t i = 0; i < 4; ++i)
    {
        px += shares[i] / total * drawWidth;
        points[i] = { px, y + 1.0f + drawHeight - (float) levels[i] / 99.0f * drawHeight };
    }
    return points;
}

int Dx7EnvelopeVisualizer::pointAt (juce::Point<float> at) const
{
    const auto points = pointPositions (rates, levels, getLocalBounds());
    int best = -1;
    // Starts at the pick radius, so one comparison both rejects far points and keeps the nearest.
    float bestDistance = 8.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float distance = points[(size_t) i].getDistanceFrom (at);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

juce::String Dx7EnvelopeVisualizer::readoutText() const
{
    if (dragPoint < 0)
        return {};
    const auto n = juce::String (dragPoint + 1);
    return "R" + n + ":" + juce::String (rates[(size_t) dragPoint]) + " L" + n + ":"
           + juce::String (levels[(size_t) dragPoint]);
}

void Dx7EnvelopeVisualizer::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const float x = (float) bounds.getX(), y = (float) bounds.getY();
    const float w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    const juce::Rectangle<float> inner (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f));
    g.setColour (ColorPalette::bgDeep);
    g.fillRoundedRectangle (inner, 2.0f);
    g.setColour (ColorPalette::borderSubtle);
    g.drawRoundedRectangle (inner, 2.0f, 0.5f);

    const auto points = pointPositions (rates, levels, bounds);
    // The height of level 0 in pointPositions: for h = 50 drawHeight is 46, so level 0 sits at 1 +
    // 46 = 47, which is h - 3.
    const juce::Point<float> start (x + 3.0f, y + h - 3.0f);
    juce::Path outline;
    outline.startNewSubPath (start);
    for (const auto& p : points)
        outline.lineTo (p);

    // Only this copy is closed along the baseline for the fill; the outline stays open, so its
    // stroke does not run along the bottom.
    juce::Path area (outline);
    area.lineTo (points[3].x, start.y);
    area.closeSubPath();
    g.setColour (ColorPalette::accentGreen.withAlpha (0.15f));
    g.fillPath (area);
    g.setColour (ColorPalette::accentGreen);
    g.strokePath (outline, juce::PathStrokeType (1.5f));

    g.setColour (ColorPalette::accentGreen.brighter (0.3f));
    for (int i = 0; i < 4; ++i)
    {
        const float radius = (i == dragPoint || i == hoverPoint) ? 3.0f : 2.0f;
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (points[(size_t) i]));
    }

    if (dragPoint >= 0)
    {
        g.setColour (ColorPalette::textBrightest);
        g.setFont (juce::Font (9.0f));
        g.drawText (readoutText(),
                    juce::Rectangle<float> (x + 3.0f, y + 1.0f, std::max (w - 6.0f, 0.0f), std::max (h - 2.0f, 0.0f)),
                    juce::Justification::topRight, false);
    }
}

void Dx7EnvelopeVisualizer::mouseMove (const juce::MouseEvent& e)
{
    if (! editable)
        return;
    const int picked = pointAt (e.position);
    if (picked == hoverPoint)
        return;
    hoverPoint = picked;
    setMouseCursor (picked >= 0 ? juce::MouseCursor::UpDownLeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void Dx7EnvelopeVisualizer::mouseExit (const juce::MouseEvent&)
{
    if (! editable || hoverPoint == -1)
        return;
    hoverPoint = -1;
    repaint();
}

void Dx7EnvelopeVisualizer::mouseDown (const juce::MouseEvent& e)
{
    if (! editable)
        return;
    dragPoint = pointAt (e.position);
    if (dragPoint < 0)
        return;
    dragStartRate = rates[(size_t) dragPoint];
    dragStartLevel = levels[(size_t) dragPoint];
    repaint();
}

void Dx7EnvelopeVisualizer::mouseDrag (const juce::MouseEvent& e)
{
    if (! editable || dragPoint < 0)
        return;
    // Two pixels per unit, or eight with Shift. The factor applies to the whole offset since the
    // press, so rounding does not add up over steps, and pressing Shift at 40 px changes the
    // offset from 20 units to 5.
    const double sensitivity = e.mods.isShiftDown() ? 0.125 : 0.5;
    const auto offset = e.getOffsetFromDragStart();
    // Halves round to even, so a shifted 20 px step is 2, not 3.
    const int rate = dragStartRate - (int) std::nearbyint ((double) offset.x * sensitivity);
    const int level = dragStartLevel - (int) std::nearbyint ((double) offset.y * sensitivity);
    // The result is limited, not the offset: from level 90, 40 px up asks for 110 and stores 99,
    // and on the way back the level falls only once the pointer is less than 18 px above the
    // press.
    rates[(size_t) dragPoint] = (std::uint8_t) std::clamp (rate, 0, 99);
    levels[(size_t) dragPoint] = (std::uint8_t) std::clamp (level, 0, 99);
    repaint();
    // Comes after the new values are stored, so a listener can read them through getRates and
    // getLevels. It also runs when the limits left them unchanged.
    if (onChange)
        onChange();
}

void Dx7EnvelopeVisualizer::mouseUp (const juce::MouseEvent&)
{
    if (! editable || dragPoint < 0)
        return;
    dragPoint = -1;
    repaint();
}
