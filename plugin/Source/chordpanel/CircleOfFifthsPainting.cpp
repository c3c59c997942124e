// Painting the circle of fifths: the panes of either layout with their
// labels and lights, the grid, the hub, the progression's arrows and the
// hub's three info lines. Ring edges are 12-gons: straight segments between
// the sectors' boundary points.

#include "chordpanel/CircleOfFifthsComponent.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

namespace
{
using Point = juce::Point<float>;

// Boundary point b (0..11, wrapping) at a radius: the edge between sectors b - 1 and b.
Point boundary (const CircleOfFifthsComponent::Geometry& g, float radius, int b)
{
    // Sector i is centred on i * 30 degrees and spans 15 either side, so boundary 0 lies at -15
    // and boundary 1 at 15. Callers pass i + 1 or i + 2 without reducing it: boundary 12 comes out
    // at 345 degrees, the same direction as boundary 0.
    return CircleOfFifthsComponent::pointAt (g.centre, radius, (float) b * 30.0f - 15.0f);
}

// The points are joined in the order given and then closed, so callers must list corners round the
// perimeter; a crossed order would fill a bow tie instead of a pane.
juce::Path polygon (std::initializer_list<Point> points)
{
    juce::Path path;
    bool first = true;
    for (const auto& p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
    path.closeSubPath();
    return path;
}

// Uses the same boundary points as the panes, so a ring edge drawn with it falls exactly on their
// edges. Closing the path supplies the twelfth side.
juce::Path twelveGon (const CircleOfFifthsComponent::Geometry& g, float radius)
{
    juce::Path path;
    for (int b = 0; b < 12; ++b)
    {
        if (b == 0)
            path.startNewSubPath (boundary (g, radius, b));
        else
            path.lineTo (boundary (g, radius, b));
    }
    path.closeSubPath();
    return path;
}

// alpha runs 0 to 255. The cast selects the byte overload of withAlpha; a plain int would be
// ambiguous with the overload taking a float from 0 to 1.
juce::Colour whiteAlpha (int alpha) { return juce::Colours::white.withAlpha ((juce::uint8) alpha); }
} // namespace

void CircleOfFifthsComponent::paintLabel (juce::Graphics& g, Point centre, float inner, float outer, float angle,
                                          const juce::String& label, bool active)
{
    const float ring = outer - inner;
    // A ring 40 pixels deep gets 11.2 pixel text; below about 32 pixels the height stays at 9, and
    // from 50 upwards at 14.
    const float height = juce::jlimit (9.0f, 14.0f, 0.28f * ring);
    const auto at = pointAt (centre, 0.5f * (inner + outer), angle);
    g.setFont (ui::font (height, active));
    g.setColour (active ? juce::Colours::white : whiteAlpha (0xbb));
    // The box is centred on the ring's middle radius but not rotated, so labels stay upright all
    // round the wheel.
    const juce::Rectangle<float> box (0.9f * ring, 1.4f * height);
    g.drawText (label, box.withCentre (at), juce::Justification::centred, false);
}

// Fill, outline and label of one pane in either layout. The path alone decides the shape; inner,
// outer and angle serve only to place the label, so they must describe the same pane as the path.
void CircleOfFifthsComponent::drawPanePath (juce::Graphics& g, const juce::Path& path, const Geometry& geometry, float inner,
                                            float outer, float angle, const juce::String& label, int region, bool outlined)
{
    // The progression's light outranks the hover colour: a lit pane looks the same with the
    // pointer on it. The same result then decides the gold ring and the label's weight.
    const auto light = paneLight (region);
    if (light.active)
        g.setColour (light.colour.withAlpha (0.6f));
    else if (region == hoveredRegion)
        g.setColour (ColorPalette::circleMiddleRing.withAlpha (0.45f));
    else
        g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillPath (path);
    // The gold ring replaces the thin outline instead of being added to it, and appears even where
    // the caller asked for no outline.
    if (light.active && light.playing)
    {
        g.setColour (ColorPalette::circleGoldRing);
        g.strokePath (path, juce::PathStrokeType (2.5f));
    }
    else if (outlined)
    {
        g.setColour (whiteAlpha (0x33));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    paintLabel (g, geometry.centre, inner, outer, angle, label, light.active);
}

void CircleOfFifthsComponent::paintTwoRings (juce::Graphics& g, const Geometry& geo)
{
    for (int i = 0; i < 12; ++i)
    {
        // Regions 0 to 11 are the outer panes and 12 to 23 the inner ones. For i = 3 that gives
        // regions 3 and 15, both labelled at 90 degrees.
        const struct
        {
            float inner, outer;
            int region;
        } panes[] = { { geo.mid, geo.outer, i }, { geo.hub, geo.mid, 12 + i } };
        for (const auto& pane : panes)
        {
            const auto path = polygon ({ boundary (geo, pane.outer, i), boundary (geo, pane.outer, i + 1),
                                         boundary (geo, pane.inner, i + 1), boundary (geo, pane.inner, i) });
            drawPanePath (g, path, geo, pane.inner, pane.outer, (float) i * 30.0f, paneLabel (pane.region), pane.region,
                          false);
        }
    }
    // Order matters here: the grid and the hub go over the arrows, so a curve passing the centre
    // shows only faintly through the hub's 0.9 alpha and cannot disturb the text, which comes
    // last.
    paintArrows (g, geo);
    paintSectorGrid (g, geo);
    const auto hub = twelveGon (geo, geo.hub);
    g.setColour (ColorPalette::bgDeep.withAlpha (0.9f));
    g.fillPath (hub);
    g.setColour (whiteAlpha (0x44));
    g.strokePath (hub, juce::PathStrokeType (1.0f));
    paintHubText (g, geo);
}

// Supplies the pane edges that the two-ring layout leaves out by passing outlined as false. It
// draws the ring edge at mid, a radius the three-ring layout does not use.
void CircleOfFifthsComponent::paintSectorGrid (juce::Graphics& g, const Geometry& geo)
{
    g.setColour (whiteAlpha (0x33));
    for (int b = 0; b < 12; ++b)
        g.drawLine (juce::Line<float> (boundary (geo, geo.hub, b), boundary (geo, geo.outer, b)), 1.0f);
    g.strokePath (twelveGon (geo, geo.outer), juce::PathStrokeType (1.5f));
    g.strokePath (twelveGon (geo, geo.mid), juce::PathStrokeType (1.0f));
}

void CircleOfFifthsComponent::paintThreeRings (juce::Graphics& g, const Geometry& geo)
{
    // The point a fraction t along a sector's straight edge. Interpolating between corners, not
    // along an arc, keeps the half panes flush with the 12-gon edges of the neighbouring rings.
    auto along = [&geo] (float radius, int sector, float t) {
        const auto a = boundary (geo, radius, sector);
        return a + (boundary (geo, radius, sector + 1) - a) * t;
    };
    for (int i = 0; i < 12; ++i)
    {
        const float angle = (float) i * 30.0f;
        drawPanePath (g,
                      polygon ({ boundary (geo, geo.outer, i), boundary (geo, geo.outer, i + 1), boundary (geo, geo.r2, i + 1),
                                 boundary (geo, geo.r2, i) }),
                      geo, geo.r2, geo.outer, angle, paneLabel (i), i, true);

        if (showMiddleRing)
        {
            // Two middle panes per sector: i = 0 gives regions 12 and 13, i = 11 gives 34 and 35,
            // and the inner ring follows from 36 to 47. Hiding a ring skips its drawing and leaves
            // the numbers of the others unchanged.
            const int centred = 12 + 2 * i, between = 13 + 2 * i;
            drawPanePath (g,
                          polygon ({ along (geo.r2, i, 0.25f), along (geo.r2, i, 0.75f), along (geo.r1, i, 0.75f),
                                     along (geo.r1, i, 0.25f) }),
                          geo, geo.r1, geo.r2, angle, paneLabel (centred), centred, true);
            // This pane straddles boundary i + 1, taking the last quarter of one sector's edge and
            // the first quarter of the next. The edge bends at that boundary, hence six corners,
            // and the label sits 15 degrees further on.
            drawPanePath (g,
                          polygon ({ along (geo.r2, i, 0.75f), boundary (geo, geo.r2, i + 1), along (geo.r2, i + 1, 0.25f),
                                     along (geo.r1, i + 1, 0.25f), boundary (geo, geo.r1, i + 1), along (geo.r1, i, 0.75f) }),
                          geo, geo.r1, geo.r2, angle + 15.0f, paneLabel (between), between, true);
        }
        if (showInnerRing)
        {
            const int region = 36 + i;
            drawPanePath (g,
                          polygon ({ boundary (geo, geo.r1, i), boundary (geo, geo.r1, i + 1), boundary (geo, geo.hub, i + 1),
                                     boundary (geo, geo.hub, i) }),
                          geo, geo.hub, geo.r1, angle, paneLabel (region), region, true);
        }
    }
    // Unlike in the two-ring layout, the hub is filled before the arrows, so curves crossing the
    // centre stay fully visible on it.
    g.setColour (ColorPalette::bgDeep.withAlpha (0.9f));
    g.fillPath (twelveGon (geo, geo.hub));
    paintArrows (g, geo);
    paintHubText (g, geo);
}

void CircleOfFifthsComponent::paintArrows (juce::Graphics& g, const Geometry& geo)
{
    for (const auto& arrow : arrows (geo))
    {
        juce::Path curve;
        curve.startNewSubPath (arrow.from);
        curve.quadraticTo (arrow.control, arrow.to);
        // A quadratic curve arrives at its end along the line from its control point, so this
        // direction makes the head follow the bend instead of the straight line between the panes.
        const auto towards = arrow.to - arrow.control;
        const float a = std::atan2 (towards.y, towards.x);
        // Each wing lies 12 pixels back from the tip, turned 0.35 radians (about 20 degrees) to
        // one side, which makes the head's base roughly 8 pixels wide.
        const auto wing = [&arrow, a] (float spread) {
            return arrow.to - Point (std::cos (a + spread), std::sin (a + spread)) * 12.0f;
        };
        const auto head = polygon ({ arrow.to, wing (-0.35f), wing (0.35f) });

        // A dark casing goes down first: 6.5 under a 3.5 pixel curve leaves 1.5 pixels showing on
        // each side, which separates the arrow from lit panes and from arrows drawn earlier.
        g.setColour (ColorPalette::bgDeep);
        g.strokePath (curve, juce::PathStrokeType (6.5f));
        g.strokePath (head, juce::PathStrokeType (3.0f));
        g.setColour (ColorPalette::textPrimary.brighter (0.1f));
        g.strokePath (curve, juce::PathStrokeType (3.5f));
        g.fillPath (head);

        // The curve's own point at t = 0.5, so the number sits on the line and not out at the
        // control point. From (0, 0) by (50, 40) to (100, 0) it is (50, 20).
        const auto middle = arrow.from * 0.25f + arrow.control * 0.5f + arrow.to * 0.25f;
        const auto disc = juce::Rectangle<float> (18.0f, 18.0f).withCentre (middle);
        g.setColour (ColorPalette::bgBase.withAlpha (0.93f));
        g.fillEllipse (disc);
        g.setColour (juce::Colours::white);
        g.setFont (ui::font (11.0f, true));
        g.drawText (juce::String (arrow.number), disc, juce::Justification::centred, false);
    }
}

void CircleOfFifthsComponent::paintHubText (juce::Graphics& g, const Geometry& geo)
{
    // The title governs all three lines: without it, detail and extra stay hidden even when they
    // are set.
    if (infoTitle.isEmpty())
        return;
    const float left = geo.centre.x - 0.75f * geo.hub;
    const float width = 1.5f * geo.hub;
    // The tops are 18 pixels apart, equal to the height of each text box, so the rows meet without
    // overlapping. The text members refer to the component's strings and copy nothing.
    const struct
    {
        const juce::String& text;
        juce::Colour colour;
        float height;
        bool bold;
        float top;
    } lines[] = {
        { infoTitle, juce::Colours::white, 18.0f, true, -23.4f },
        { infoDetail, ColorPalette::textQuaternary, 13.0f, false, -5.4f },
        { infoExtra, ColorPalette::textInfoBlueBright, 13.0f, false, 12.6f },
    };
    for (const auto& line : lines)
    {
        g.setFont (ui::font (line.height, line.bold));
        g.setColour (line.colour);
        g.drawText (line.text, juce::Rectangle<float> (left, geo.centre.y + line.top, width, 18.0f),
                    juce::Justification::centred, false);
    }
}

void CircleOfFifthsComponent::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    // With no room for a wheel nothing is drawn, and the ring arithmetic below never sees an empty
    // radius.
    if (geo.outer <= 0.0f)
        return;
    // Any layoutMode other than 1 is painted as two rings.
    if (layoutMode == 1)
        paintThreeRings (g, geo);
    else
        paintTwoRings (g, geo);
}
