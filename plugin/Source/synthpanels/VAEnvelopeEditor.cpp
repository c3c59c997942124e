/*
 * Turns pointer gestures on a drawn envelope into stored and reported parameter values. A press
 * picks one target, tried in the order tab, corner point, curve handle, sustain line; the drag
 * edits the shown envelope in place, and the release drops the pick. Drawing and hit testing both
 * read their positions from Geometry, whose segments share one normalised exponential. An edit is
 * written to the envelope first and reported second, so the picture follows the pointer even when
 * no callback is set.
 */
#include "synthpanels/VAEnvelopeEditor.h"

#include "synthpanels/VAEditorTabs.h"
#include "synthpanels/VAModulation.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float left = 7.0f;
constexpr float hitRadius = 8.0f;
// Seconds. Only dragged times are held to this range; values written straight into `envelopes` are
// used as they come.
constexpr float minTime = 0.001f, maxTime = 10.0f;
constexpr int segmentPieces = 24;
const std::array<juce::String, 4> captions { "AMP", "FILT", "ENV3", "ENV4" };
const char* const curveNames[] = { "acurve", "dcurve", "rcurve" };

// Any index other than 0 or 1 selects the release curve, so callers must rule out the "nothing
// hit" value -1 first.
float& curveOf (VAEnvelopeEditor::EnvelopeShape& e, int c) noexcept
{
    return c == 0 ? e.attackCurve : (c == 1 ? e.decayCurve : e.releaseCurve);
}

// Milliseconds below a second, else seconds with two decimals; halves away from zero.
juce::String timeText (float seconds)
{
    // 0.25 reads "250ms" and 1.5 reads "1.50s".
    if (seconds < 1.0f)
        return juce::String ((long long) std::llround ((double) seconds * 1000.0)) + "ms";
    return juce::String (seconds, 2) + "s";
}
} // namespace

//==============================================================================
juce::Point<float> VAEnvelopeEditor::Geometry::point (int i) const noexcept
{
    if (i == 0)
        return { xA, top };
    if (i == 1)
        return { xD, yS };
    return { xR, bottom };
}

// The sign of the curvature is flipped for the two falling segments, so that a positive curve
// value bulges upwards on screen in all three. The default decay curve of -0.69 gives +6.9, which
// completes about 97% of the fall by the middle of the segment.
void VAEnvelopeEditor::Geometry::segment (int c, const EnvelopeShape& e, juce::Point<float>& from,
                                          juce::Point<float>& to, float& curvature) const noexcept
{
    if (c == 0)
    {
        from = { left, bottom };
        to = { xA, top };
        curvature = 10.0f * e.attackCurve;
    }
    else if (c == 1)
    {
        from = { xA, top };
        to = { xD, yS };
        curvature = -10.0f * e.decayCurve;
    }
    else
    {
        from = { xS, yS };
        to = { xR, bottom };
        curvature = -10.0f * e.releaseCurve;
    }
}

juce::Point<float> VAEnvelopeEditor::Geometry::handle (int c, const EnvelopeShape& e) const noexcept
{
    juce::Point<float> from, to;
    float h = 0.0f;
    segment (c, e, from, to, h);
    // This is the formula of segmentPoint at t = 0.5, which puts the handle exactly on the drawn
    // curve. Near zero curvature the quotient approaches 0/0, so the straight midpoint replaces
    // it; both places must keep the same 0.05 limit.
    const float g = std::abs (h) < 0.05f ? 0.5f : (1.0f - std::exp (-h * 0.5f)) / (1.0f - std::exp (-h));
    return { (from.x + to.x) * 0.5f, from.y + (to.y - from.y) * g };
}

// The three times share 82% of the plot width in proportion to their length, and the sustain
// plateau takes a fixed 18% because it has no duration. At width 214 the plot is 200 wide: the
// defaults total 0.71 s over 164 pixels, about 231 pixels per second, the plateau takes 36, and
// the release ends at x = 207, 7 pixels from the right edge.
VAEnvelopeEditor::Geometry VAEnvelopeEditor::geometryFor (int w, int h, const EnvelopeShape& e) noexcept
{
    Geometry g;
    g.tabWidth = w / 4;
    // 27 pixels lie above the plot and 20 below it, which leaves 7 pixels between the curve and
    // the frame at both top and bottom.
    g.plotHeight = (float) std::max (0, h - 47);
    g.bottom = g.top + g.plotHeight;
    g.timeWidth = (float) (w - 14);
    const float span = g.timeWidth > 0.0f ? 0.82f * g.timeWidth : 0.0f;
    const float plateau = g.timeWidth > 0.0f ? 0.18f * g.timeWidth : 0.0f;
    // The floor of 0.01 s avoids a division by zero when all three times are zero.
    g.pixelsPerSecond = span / std::max (0.01f, e.attack + e.decay + e.release);
    g.xA = left + e.attack * g.pixelsPerSecond;
    g.xD = g.xA + e.decay * g.pixelsPerSecond;
    g.xS = g.xD + plateau;
    g.xR = g.xS + e.release * g.pixelsPerSecond;
    g.yS = g.bottom - g.plotHeight * e.sustain;
    return g;
}

juce::Point<float> VAEnvelopeEditor::segmentPoint (juce::Point<float> from, juce::Point<float> to, float curvature,
                                                   float t) noexcept
{
    const float x = from.x + t * (to.x - from.x);
    if (std::abs (curvature) < 0.05f)
        return { x, from.y + t * (to.y - from.y) };
    // Dividing by the value at t = 1 makes the segment start exactly at `from` and end exactly at
    // `to`, whatever the curvature.
    const float shape = (1.0f - std::exp (-curvature * t)) / (1.0f - std::exp (-curvature));
    return { x, from.y + (to.y - from.y) * shape };
}

juce::String VAEnvelopeEditor::readout (const EnvelopeShape& e)
{
    return "A " + timeText (e.attack) + "   D " + timeText (e.decay) + "   S "
           + juce::String ((long long) std::llround ((double) e.sustain * 100.0)) + "%" + "   R "
           + timeText (e.release);
}

//==============================================================================
VAEnvelopeEditor::VAEnvelopeEditor()
{
    setName ("Envelopes");
}

VAEnvelopeEditor::~VAEnvelopeEditor() = default;

VAEnvelopeEditor::Geometry VAEnvelopeEditor::geometry() const noexcept
{
    return geometryFor (getWidth(), getHeight(), envelopes[(size_t) selectedEnvelope]);
}

// The nearest point within 8 pixels wins rather than the first, because short times crowd the
// points together. On equal distances the lower index stays.
int VAEnvelopeEditor::pointAt (juce::Point<float> p) const noexcept
{
    const auto g = geometry();
    int best = -1;
    float bestDistance = hitRadius;
    for (int i = 0; i < 3; ++i)
        if (const float d = p.getDistanceFrom (g.point (i)); d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    return best;
}

int VAEnvelopeEditor::curveAt (juce::Point<float> p) const noexcept
{
    const auto g = geometry();
    const auto& e = envelopes[(size_t) selectedEnvelope];
    int best = -1;
    float bestDistance = hitRadius;
    for (int c = 0; c < 3; ++c)
        if (const float d = p.getDistanceFrom (g.handle (c, e)); d < bestDistance)
        {
            best = c;
            bestDistance = d;
        }
    return best;
}

bool VAEnvelopeEditor::onSustainLine (juce::Point<float> p) const noexcept
{
    const auto g = geometry();
    // Only the plateau counts, not the full width at that height, with a reach of just under 6
    // pixels above and below.
    return p.x >= g.xD && p.x <= g.xS && std::abs (p.y - g.yS) < 6.0f;
}

void VAEnvelopeEditor::emitParam (const juce::String& name, float value)
{
    if (onParamChange)
        onParamChange ("env" + juce::String (selectedEnvelope + 1) + "_" + name, value);
}

void VAEnvelopeEditor::mouseMove (const juce::MouseEvent& e)
{
    const int point = pointAt (e.position);
    // Corner points take precedence over handles, as they do in mouseDown, so the highlighted
    // target is the one a press would pick.
    const int curve = point < 0 ? curveAt (e.position) : -1;
    if (point == hoverPoint && curve == hoverCurve)
        return;
    hoverPoint = point;
    hoverCurve = curve;
    const bool pointing = point >= 0 || curve >= 0 || onSustainLine (e.position);
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void VAEnvelopeEditor::mouseExit (const juce::MouseEvent&)
{
    if (hoverPoint < 0 && hoverCurve < 0)
        return;
    hoverPoint = hoverCurve = -1;
    repaint();
}

void VAEnvelopeEditor::mouseDown (const juce::MouseEvent& e)
{
    if (const int tab = vatabs::tabAt (getWidth(), e.position); tab >= 0)
    {
        // Noted even when the tab is already shown, since a drag from that tab must still be able
        // to start.
        dragSourceTab = tab;
        if (tab != selectedEnvelope)
        {
            selectedEnvelope = tab;
            repaint();
        }
        return;
    }
    dragSourceTab = -1;
    dragPoint = pointAt (e.position);
    dragCurve = dragPoint < 0 ? curveAt (e.position) : -1;
    dragSustain = dragPoint < 0 && dragCurve < 0 && onSustainLine (e.position);
    lastMouse = e.position;
}

void VAEnvelopeEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragSourceTab >= 0)
    {
        // Clearing the tab once the drag has started keeps later events of the same gesture from
        // starting another. They fall through to the last branch below, as nothing else was
        // picked.
        if (vamod::startDragPastThreshold (*this, e, vamod::firstEnvelopeSource + dragSourceTab))
            dragSourceTab = -1;
        return;
    }

    // Taken before the edit. Lengthening a stage changes the scale of the whole drawing, so the
    // pointer's absolute position cannot be read as a time. At 231 pixels per second, 23.1 pixels
    // of travel add 0.1 s.
    const auto g = geometry();
    // Without room to draw (a component too narrow or too low) a drag has no
    // scale to read, so it changes nothing rather than report a division by zero.
    const float dt = g.pixelsPerSecond > 0.0f ? (e.position.x - lastMouse.x) / g.pixelsPerSecond : 0.0f;
    // Kept because `lastMouse` is overwritten next, while a curve drag still needs the vertical
    // travel since the previous event.
    const float oldY = lastMouse.y;
    lastMouse = e.position;
    auto& env = envelopes[(size_t) selectedEnvelope];
    const bool haveHeight = g.plotHeight > 0.0f;
    // Divides by the plot height, so it may be called only after `haveHeight` has been checked.
    const auto level = [&] { return juce::jlimit (0.0f, 1.0f, (g.bottom - e.position.y) / g.plotHeight); };

    if (dragPoint == 0)
    {
        env.attack = juce::jlimit (minTime, maxTime, env.attack + dt);
        emitParam ("attack", env.attack);
    }
    else if (dragPoint == 1)
    {
        // The decay point moves on both axes and so reports two parameters per event. Without plot
        // height the sustain is reported unchanged.
        env.decay = juce::jlimit (minTime, maxTime, env.decay + dt);
        emitParam ("decay", env.decay);
        if (haveHeight)
            env.sustain = level();
        emitParam ("sustain", env.sustain);
    }
    else if (dragPoint == 2)
    {
        env.release = juce::jlimit (minTime, maxTime, env.release + dt);
        emitParam ("release", env.release);
    }
    else if (dragCurve >= 0)
    {
        if (! haveHeight)
            return;
        auto& curve = curveOf (env, dragCurve);
        // Moving up raises the value, which also lifts the handle. In a plot 100 pixels high, 10
        // pixels upwards add 0.25, so less than one plot height covers the range from -1 to 1.
        curve = juce::jlimit (-1.0f, 1.0f, curve - 2.5f / g.plotHeight * (e.position.y - oldY));
        emitParam (curveNames[dragCurve], curve);
    }
    else if (dragSustain)
    {
        if (! haveHeight)
            return;
        env.sustain = level();
        emitParam ("sustain", env.sustain);
    }
    else
    {
        return;
    }
    repaint();
}

void VAEnvelopeEditor::mouseUp (const juce::MouseEvent&)
{
    dragSustain = false;
    dragSourceTab = dragPoint = dragCurve = -1;
}

void VAEnvelopeEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Corner points are not tested first here, so a handle partly covered by a point can still be
    // reset.
    const int c = curveAt (e.position);
    if (c < 0)
        return;
    curveOf (envelopes[(size_t) selectedEnvelope], c) = 0.0f;
    emitParam (curveNames[c], 0.0f);
    repaint();
}

void VAEnvelopeEditor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto& env = envelopes[(size_t) selectedEnvelope];
    const auto geo = geometry();

    vatabs::paint (g, w, captions, selectedEnvelope, juce::Colours::white);

    // Starts just below the tabs and ends 13 pixels above the bottom, leaving that strip for the
    // readout.
    const juce::Rectangle<float> frame (0.0f, 20.0f, (float) w, (float) (h - 33));
    g.setColour (ColorPalette::bgDeep.withAlpha (0.6f));
    g.fillRoundedRectangle (frame, 3.0f);
    g.setColour (ColorPalette::borderSubtle);
    g.drawRoundedRectangle (frame, 3.0f, 0.5f);

    g.setColour (ColorPalette::borderSubtle.withAlpha (0.4f));
    for (int j = 1; j <= 3; ++j)
    {
        const float x = std::floor ((float) w * (float) j / 4.0f);
        g.drawLine (x, 22.0f, x, 20.0f + (float) (h - 33) - 2.0f);
        const float y = std::floor (20.0f + (float) j * (float) (h - 33) / 4.0f);
        g.drawLine (2.0f, y, (float) w - 2.0f, y);
    }

    juce::Path curve;
    curve.startNewSubPath (left, geo.bottom);
    const auto addSegment = [&] (int c) {
        juce::Point<float> from, to;
        float hh = 0.0f;
        geo.segment (c, env, from, to, hh);
        // Starts at 1 because the path already stands at the segment's first point.
        for (int i = 1; i <= segmentPieces; ++i)
            curve.lineTo (segmentPoint (from, to, hh, (float) i / (float) segmentPieces));
    };
    addSegment (0);
    addSegment (1);
    // The plateau belongs to no segment. Without this line the release would be joined to the
    // decay end by its first curve piece.
    curve.lineTo (geo.xS, geo.yS);
    addSegment (2);

    // The fill is closed along the baseline on a copy, so the stroked curve stays open and gets no
    // line along the bottom.
    auto fill = curve;
    fill.lineTo (geo.xR, geo.bottom);
    fill.lineTo (left, geo.bottom);
    fill.closeSubPath();
    g.setColour (ColorPalette::accentBlue.withAlpha (0.12f));
    g.fillPath (fill);
    g.setColour (ColorPalette::accentBlue);
    g.strokePath (curve, juce::PathStrokeType (1.4f));

    for (int c = 0; c < 3; ++c)
    {
        const auto at = geo.handle (c, env);
        const bool hovered = c == hoverCurve;
        g.setColour (hovered ? juce::Colours::white : ColorPalette::accentBlue.withAlpha (0.8f));
        g.drawEllipse (at.x - 3.0f, at.y - 3.0f, 6.0f, 6.0f, hovered ? 1.6f : 1.1f);
    }
    for (int i = 0; i < 3; ++i)
    {
        const auto at = geo.point (i);
        const bool hovered = i == hoverPoint;
        const float r = hovered ? 4.0f : 3.2f;
        g.setColour (hovered ? juce::Colours::white : ColorPalette::accentBlue);
        g.fillEllipse (at.x - r, at.y - r, 2.0f * r, 2.0f * r);
    }

    g.setColour (ColorPalette::textMuted);
    g.setFont (ui::font (9.5f));
    // In a component lower than 13 pixels the strip shrinks with it, which keeps its top from
    // going negative.
    const int strip = std::min (h, 13);
    g.drawText (readout (env), 0, h - strip, w, strip, juce::Justification::centred, false);
}
