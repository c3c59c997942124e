/*
 * Shows one LFO at a time, either as a computed preset wave or as an editable list of (phase,
 * value) points. Only the custom shape can be edited; a double-click on a preset samples it into
 * points and switches to custom. Pointer positions become points through valueAt and go back to
 * the screen through pointToScreen, so the two must stay inverse. Edits to the list end in
 * pointsChanged, which hands over the shown LFO's whole list and repaints. Insertion goes by
 * phase, and a dragged point is held between its neighbours.
 */
#include "synthpanels/VALFOEditor.h"

#include "synthpanels/VAEditorTabs.h"
#include "synthpanels/VAModulation.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float left = 6.0f;
constexpr float hitRadius = 7.0f;
// Smallest phase distance a drag leaves between neighbouring points.
constexpr float minGap = 0.005f;
const std::array<juce::String, 4> captions { "1", "2", "3", "4" };
constexpr float sampleAndHoldSteps[] = { 0.3f, -0.7f, 0.9f, 0.1f, -0.4f, 0.6f, -0.9f, -0.2f };
} // namespace

float VALFOEditor::presetValue (int shape, float t) noexcept
{
    switch (shape)
    {
        case sine: return std::sin (juce::MathConstants<float>::twoPi * t);
        // Starts at -1, peaks at +1 in the middle, where both halves agree, and returns to -1.
        case triangle: return t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
        case saw: return 1.0f - 2.0f * t;
        case square: return t < 0.5f ? 1.0f : -1.0f;
        // Each step lasts an eighth of the cycle. Phase 1 would give index 8, so the clamp holds
        // it on the last step.
        case sampleAndHold: return sampleAndHoldSteps[juce::jlimit (0, 7, (int) std::floor (8.0f * t))];
        default: return 0.0f;
    }
}

VALFOEditor::VALFOEditor() = default;
VALFOEditor::~VALFOEditor() = default;

float VALFOEditor::plotWidth() const noexcept
{
    return (float) std::max (0, getWidth() - 12);
}

float VALFOEditor::plotHeight() const noexcept
{
    return (float) std::max (0, getHeight() - 34);
}

float VALFOEditor::centreY() const noexcept
{
    // The plot runs from y = 27 to 7 pixels above the bottom, so this is its middle, where the
    // value 0 lies.
    return 27.0f + plotHeight() / 2.0f;
}

juce::Point<float> VALFOEditor::pointToScreen (juce::Point<float> p) const noexcept
{
    return { left + p.x * plotWidth(), centreY() - plotHeight() * p.y / 2.0f };
}

bool VALFOEditor::inPlot (juce::Point<float> p) const noexcept
{
    // Wider than the plot itself: the margins count too, so points lying on its edges can be
    // grabbed from either side.
    return p.x >= 0.0f && p.x <= (float) getWidth() && p.y >= 20.0f && p.y <= (float) getHeight();
}

// The first point in list order within 7 pixels wins, even if a later one is nearer.
int VALFOEditor::pointAt (juce::Point<float> p) const noexcept
{
    const auto& points = lfos[(size_t) selectedLfo].points;
    for (int i = 0; i < points.size(); ++i)
        if (p.getDistanceFrom (pointToScreen (points.getReference (i))) < hitRadius)
            return i;
    return -1;
}

bool VALFOEditor::valueAt (juce::Point<float> p, juce::Point<float>& value) const noexcept
{
    // With no width or height the pointer maps to no phase or value.
    const float pw = plotWidth(), ph = plotHeight();
    if (pw <= 0.0f || ph <= 0.0f)
        return false;
    // Only the value is clamped. The phase can fall outside 0..1 in the margins, and the callers
    // limit it themselves: a drag to its neighbours, an insertion to the full cycle.
    value = { (p.x - left) / pw, juce::jlimit (-1.0f, 1.0f, (centreY() - p.y) / (ph / 2.0f)) };
    return true;
}

void VALFOEditor::pointsChanged()
{
    if (onPointsChange)
        onPointsChange (selectedLfo, lfos[(size_t) selectedLfo].points);
    repaint();
}

void VALFOEditor::mouseDown (const juce::MouseEvent& e)
{
    if (const int tab = vatabs::tabAt (getWidth(), e.position); tab >= 0)
    {
        dragSourceTab = tab;
        if (tab != selectedLfo)
        {
            selectedLfo = tab;
            repaint();
            if (onSelectLfo)
                onSelectLfo (tab);
        }
        return;
    }
    dragSourceTab = -1;
    auto& lfo = lfos[(size_t) selectedLfo];
    if (! inPlot (e.position) || lfo.shape != custom || lfo.points.isEmpty())
        return;

    // Stays set until release and serves both as the drag target and as the highlight in paint.
    activePoint = pointAt (e.position);
    if (activePoint < 0)
    {
        if (! e.mods.isRightButtonDown())
            repaint();
        return;
    }
    if (e.mods.isRightButtonDown())
    {
        if (lfo.points.size() > minPoints)
        {
            lfo.points.remove (activePoint);
            // After the removal the index would refer to the following point, and a continued drag
            // would move that one.
            activePoint = -1;
            pointsChanged();
        }
        return;
    }
    repaint();
}

void VALFOEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragSourceTab >= 0)
    {
        if (vamod::startDragPastThreshold (*this, e, vamod::firstLfoSource + dragSourceTab))
            dragSourceTab = -1;
        return;
    }
    auto& lfo = lfos[(size_t) selectedLfo];
    if (lfo.shape != custom || activePoint < 0 || activePoint >= lfo.points.size())
        return;
    juce::Point<float> at;
    if (! valueAt (e.position, at))
        return;

    auto& points = lfo.points;
    // With neighbours at 0.25 and 0.5 the point can move from 0.255 to 0.495. The first and last
    // points are bounded by 0 and 1 on their outer side and are not pinned there.
    const float lo = activePoint > 0 ? points.getReference (activePoint - 1).x + minGap : 0.0f;
    const float hi = activePoint < points.size() - 1 ? points.getReference (activePoint + 1).x - minGap : 1.0f;
    auto& p = points.getReference (activePoint);
    // Neighbours closer than two gaps (a loaded list) leave no room: the phase stays.
    if (lo <= hi)
        p.x = juce::jlimit (lo, hi, at.x);
    p.y = at.y;
    pointsChanged();
}

void VALFOEditor::mouseUp (const juce::MouseEvent&)
{
    activePoint = -1;
    dragSourceTab = -1;
    repaint();
}

void VALFOEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! inPlot (e.position))
        return;
    auto& lfo = lfos[(size_t) selectedLfo];
    if (lfo.shape == custom)
    {
        if (const int hit = pointAt (e.position); hit >= 0)
        {
            // Returns instead of falling through to the insertion, so a double-click on a point
            // never adds another on top of it.
            if (lfo.points.size() <= minPoints)
                return;
            lfo.points.remove (hit);
            activePoint = -1;
            pointsChanged();
            return;
        }
        juce::Point<float> at;
        if (lfo.points.size() >= maxPoints || ! valueAt (e.position, at))
            return;
        at.x = juce::jlimit (0.0f, 1.0f, at.x);
        int index = 0;
        // Finds the first point whose phase is not below the new one: with points at 0, 0.5 and 1,
        // a phase of 0.3 goes in at index 1. At an equal phase the new point comes first.
        while (index < lfo.points.size() && lfo.points.getReference (index).x < at.x)
            ++index;
        lfo.points.insert (index, at);
        activePoint = index;
        pointsChanged();
        return;
    }

    lfo.points.clearQuick();
    // Nine points include both ends of the cycle. Corners between samples are lost: a square's
    // jump becomes a slope from phase 0.375 to 0.5.
    for (int i = 0; i <= 8; ++i)
    {
        const float t = (float) i / 8.0f;
        lfo.points.add ({ t, presetValue (lfo.shape, t) });
    }
    // Set only after the loop, which still reads the preset from `lfo.shape`. The shape is
    // reported before the points.
    lfo.shape = custom;
    if (onShapeChange)
        onShapeChange (selectedLfo, custom);
    pointsChanged();
}

void VALFOEditor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto& lfo = lfos[(size_t) selectedLfo];

    vatabs::paint (g, w, captions, selectedLfo, ColorPalette::textBrightest);

    g.setColour (ColorPalette::bgDeep.withAlpha (0.8f));
    g.fillRoundedRectangle (0.0f, 20.0f, (float) w, (float) (h - 20), 3.0f);

    g.setColour (ColorPalette::borderSubtle.withAlpha (0.25f));
    for (int j = 1; j <= 3; ++j)
    {
        const float x = std::floor ((float) w * (float) j / 4.0f);
        g.drawLine (x, 22.0f, x, (float) h - 2.0f);
    }
    const float mid = std::floor (20.0f + (float) (h - 20) / 2.0f);
    g.drawLine (2.0f, mid, (float) w - 2.0f, mid);

    juce::Path wave;
    if (lfo.shape == custom)
    {
        if (! lfo.points.isEmpty())
        {
            const auto first = pointToScreen (lfo.points.getFirst());
            const auto last = pointToScreen (lfo.points.getLast());
            // The first and last values are extended level to the plot edges, because the end
            // points may lie inside the cycle.
            wave.startNewSubPath (left, first.y);
            for (const auto& p : lfo.points)
                wave.lineTo (pointToScreen (p));
            wave.lineTo (left + plotWidth(), last.y);
        }
    }
    else
    {
        for (int l = 0; l < 128; ++l)
        {
            // Dividing by 127 makes the last of the 128 samples fall exactly on phase 1.
            const float t = (float) l / 127.0f;
            const auto at = pointToScreen ({ t, presetValue (lfo.shape, t) });
            if (l == 0)
                wave.startNewSubPath (at);
            else
                wave.lineTo (at);
        }
    }
    // A custom shape without points leaves the path empty. Otherwise a wide faint stroke lies
    // under the thin line as a glow.
    if (! wave.isEmpty())
    {
        g.setColour (ColorPalette::accentBlue.withAlpha (0.25f));
        g.strokePath (wave, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        g.setColour (ColorPalette::accentBlue);
        g.strokePath (wave, juce::PathStrokeType (1.5f));
    }

    if (lfo.shape == custom)
    {
        for (int i = 0; i < lfo.points.size(); ++i)
        {
            const auto at = pointToScreen (lfo.points.getReference (i));
            g.setColour (i == activePoint ? ColorPalette::accentTeal : ColorPalette::textBrightest);
            g.fillEllipse (at.x - 3.5f, at.y - 3.5f, 7.0f, 7.0f);
        }
    }
    else
    {
        g.setColour (ColorPalette::textMuted.withAlpha (0.55f));
        g.setFont (ui::font (9.0f));
        // The area below the tabs may be lower than 13 pixels; the strip then shrinks to fit it.
        const int strip = std::min (h - 20, 13);
        g.drawText (juce::translate ("double-click to draw"), 0, h - strip, w, strip, juce::Justification::centred,
                    false);
    }

    g.setColour (ColorPalette::borderSubtle);
    g.drawRoundedRectangle (0.5f, 20.5f, (float) std::max (0, w - 1), (float) std::max (0, h - 21), 3.0f, 0.5f);
}
