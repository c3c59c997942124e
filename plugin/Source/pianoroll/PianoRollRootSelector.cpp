/*
 * Draws a vertical menu whose rows open submenus through a callback, and turns pointer and key
 * input into either an open or a dismissal request. A pointer position becomes a row in indexAt; a
 * newly hovered row passes through setHoverIndex to openEntry, which hands the entry and a screen
 * point to onEntry. The margin and row height set in the constructor serve drawing, hit testing
 * and submenu placement alike, so the three agree. hoveredIndex follows the pointer while
 * openIndex remembers the row last opened, and a row is lit when either one names it.
 */
#include "pianoroll/PianoRollRootSelector.h"

#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

using RootSelector = PianoRollComponent::ContextRootDropdownComponent;

RootSelector::ContextRootDropdownComponent (std::vector<Entry> list, float scale,
                                            std::function<void (const Entry&, juce::Point<int>)> opened,
                                            std::function<bool (juce::Point<int>)> inside,
                                            std::function<void()> activity, std::function<void()> dismissed)
    : ContextPopupBase (scale, std::move (inside), std::move (activity), std::move (dismissed)),
      entries (std::move (list)), onEntry (std::move (opened))
{
    margin = pianoroll::scaledLength (5, scale);
    rowHeight = pianoroll::scaledLength (26, scale);
    width = pianoroll::scaledLength (204, scale);
    // An empty list still gets the height of one row. With a margin of 5 and a row height of 26,
    // no entries or one entry give 36, and three give 88.
    height = std::max (2 * margin + (int) entries.size() * rowHeight, 2 * margin + rowHeight);
    setSize (width, height);
}

RootSelector::~ContextRootDropdownComponent() = default;

void RootSelector::showAt (juce::Point<int> screenPoint, juce::Component& parent)
{
    placeAndShow (screenPoint, parent, width, height);
}

juce::Rectangle<int> RootSelector::rowBounds (int i) const
{
    return { margin, margin + i * rowHeight, width - 2 * margin, rowHeight };
}

int RootSelector::indexAt (juce::Point<int> p) const
{
    // Points above the first row must be refused before the division: integer division rounds
    // towards zero, so a point 1 px too high would otherwise count as row 0.
    if (p.x < margin || p.x >= width - margin || p.y < margin)
        return -1;
    // With a margin of 5 and a row height of 26, y = 30 is row 0 and y = 31 is row 1. Points below
    // the last row give -1.
    const int i = (p.y - margin) / rowHeight;
    return i < (int) entries.size() ? i : -1;
}

void RootSelector::openEntry (int index)
{
    // Recorded before the checks, so -1 clears the open row without a callback, and the callback
    // already sees the new value.
    openIndex = index;
    if (! onEntry || index < 0 || index >= (int) entries.size())
        return;
    // The row's top on the right edge, through the 1/guiScale transform, so
    // that the submenu lands level with this row at every scale.
    const auto rowTop = localPointToGlobal (juce::Point<int> (width, margin + index * rowHeight));
    // The point lies 2 px inside the right edge, so a submenu placed there overlaps the menu and
    // leaves no gap for the pointer to cross.
    onEntry (entries[(size_t) index], { rowTop.x - 2, rowTop.y });
}

void RootSelector::setHoverIndex (int index)
{
    // Movement within one row stops here; otherwise each mouse move would open the same submenu
    // again.
    if (index == hoveredIndex)
        return;
    hoveredIndex = index;
    repaint();
    openEntry (index);
}

void RootSelector::mouseMove (const juce::MouseEvent& e)
{
    const int index = indexUnderEvent (e, [this] (auto p) { return indexAt (p); });
    // Off the rows but still inside the menu group, neither branch runs. The row of an open
    // submenu therefore stays lit while the pointer is in that submenu.
    if (index >= 0)
        setHoverIndex (index);
    else if (! isInsideMenuGroupPoint (e.getScreenPosition()))
    {
        // The submenu stays until the owner closes it.
        hoveredIndex = -1;
        // With both indices cleared, coming back to the same row counts as a new hover and opens
        // its submenu again.
        openIndex = -1;
        repaint();
    }
}

void RootSelector::mouseDown (const juce::MouseEvent& e)
{
    if (pressDismisses (e))
        requestDismissOnce();
}

void RootSelector::mouseUp (const juce::MouseEvent& e)
{
    if (onPointerActivity)
        onPointerActivity();
    // A click calls openEntry directly, because setHoverIndex would ignore it on the row that is
    // already hovered.
    const int index = resolveIndexFromEvent (e, [this] (auto p) { return indexAt (p); }, hoveredIndex);
    if (index >= 0)
        openEntry (index);
}

bool RootSelector::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets JUCE offer the key to the parent component.
    if (key.getKeyCode() != 27)
        return false;
    requestDismissOnce();
    return true;
}

void RootSelector::paint (juce::Graphics& g)
{
    const float s = guiScale;
    paintBackground (g);
    g.setFont (ui::font (13.0f * s));
    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto r = rowBounds (i);
        const int X = r.getX(), Y = r.getY(), W = r.getWidth(), H = r.getHeight();
        const bool active = i == hoveredIndex || i == openIndex;
        if (active)
        {
            const juce::Rectangle<float> fill ((float) X + 2, (float) Y + 1, std::max (0.0f, (float) W - 4),
                                               std::max (0.0f, (float) H - 2));
            g.setColour (ColorPalette::accentBlue.brighter (0.12f).withAlpha (0.64f));
            g.fillRoundedRectangle (fill, 4.0f * s);
            g.setColour (ColorPalette::textBrightest.withAlpha (0.38f));
            g.drawRoundedRectangle (fill, 4.0f * s, 1.0f);
        }
        const auto textColour = active ? ColorPalette::textBrightest : ColorPalette::textSecondary;
        // The icon takes up to 19 px and the label what is left. For a row 194 wide, L is 19, rest
        // 159 and gap 5, so the label starts at X + 32 and is 136 wide, ending at X + 168, short
        // of the chevron cell at X + 174. The clamps keep widths from going negative in a very
        // narrow row.
        const int L = std::min (std::max (W - 16, 0), 19);
        drawMenuIcon (g, entries[(size_t) i].label,
                      { (float) X + 9, (float) Y + 5, (float) std::max (L - 2, 0), (float) std::max (H - 10, 0) }, active);
        const int rest = std::max (W - 16, 0) - L;
        const int gap = std::min (rest, 5);
        g.setColour (textColour);
        g.drawText (entries[(size_t) i].label, X + 8 + L + gap, Y, std::max (rest - gap - 18, 0), H,
                    juce::Justification::centredLeft, true);
        const int chevron = std::min (W, 20);
        g.drawText (">", X + W - chevron, Y, chevron, H, juce::Justification::centred, false);
    }
}

// The words are tested as substrings, ignoring case, and the first match wins, so the order of the
// branches matters: "Stacked Chords" gets the bars rather than the triangle, and "My Chords" gets
// the triangle because "Chord" is tested before "My". A new word must be placed with that in mind.
void RootSelector::drawMenuIcon (juce::Graphics& g, const juce::String& label, juce::Rectangle<float> area, bool active)
{
    g.setColour ((active ? ColorPalette::textPrimary : ColorPalette::textSecondary).withAlpha (0.9f));
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float r = x + w, b = y + h, cx = x + w / 2, my = y + h / 2;
    const auto has = [&label] (const char* word) { return label.containsIgnoreCase (word); };
    const auto stroke = [&g] (const juce::Path& path, float thickness) {
        g.strokePath (path, juce::PathStrokeType (thickness));
    };

    if (has ("Intervals"))
    {
        g.drawLine (x, my, r, my, 1.4f);
        g.drawLine (x, y, x, b, 1.4f);
        g.drawLine (r, y, r, b, 1.4f);
    }
    else if (has ("Stacked"))
    {
        // Each bar starts 2 px further right and is 2 px narrower, so the right edges line up.
        for (int k = 0; k < 3; ++k)
            g.fillRoundedRectangle (x + 2.0f * (float) k, y + (float) k * (h / 5) * 1.45f, w - 2.0f * (float) k, h / 5, 1.5f);
    }
    else if (has ("Chord"))
    {
        juce::Path triangle;
        triangle.addTriangle (cx, y, r, b, x, b);
        stroke (triangle, 1.4f);
        g.fillEllipse (x - 1, b - 2, 4, 4);
    }
    else if (has ("Harmonic"))
    {
        g.fillEllipse (cx - 2, my - 2, 4, 4);
        // The angles are in radians around zero, so the rays fan out to the right of the dot.
        for (float a : { -1.2f, -0.6f, 0.0f, 0.6f, 1.2f })
            g.drawLine (cx, my, cx + std::cos (a) * 0.55f * w, my + std::sin (a) * 0.75f * h, 1.2f);
    }
    else if (has ("Consecutive"))
    {
        juce::Path path;
        path.startNewSubPath (x, y + 0.3f * h);
        path.lineTo (cx, y + 0.3f * h);
        path.lineTo (cx, y);
        path.lineTo (r, my);
        path.lineTo (cx, b);
        path.lineTo (cx, y + 0.7f * h);
        path.lineTo (x, y + 0.7f * h);
        stroke (path, 1.4f);
    }
    else if (has ("My"))
    {
        juce::Path star;
        // Ten points 36 degrees apart alternate between the outer and inner radius, which makes a
        // five-pointed star. Subtracting halfPi puts the first tip at the top.
        for (int k = 0; k < 10; ++k)
        {
            const float angle = (float) k * juce::MathConstants<float>::pi / 5 - juce::MathConstants<float>::halfPi;
            const float radius = (k % 2 == 0 ? 0.55f : 0.25f) * w;
            const juce::Point<float> point (cx + std::cos (angle) * radius, my + std::sin (angle) * radius);
            if (k == 0)
                star.startNewSubPath (point);
            else
                star.lineTo (point);
        }
        star.closeSubPath();
        stroke (star, 1.2f);
    }
    else if (has ("Track"))
    {
        // Bars a quarter of the height, spaced a third apart, leave gaps of a twelfth.
        for (int k = 0; k < 3; ++k)
            g.drawRoundedRectangle (x, y + (float) k * h / 3, w, 0.25f * h, 1.0f, 1.2f);
    }
    else if (has ("Portamento"))
    {
        juce::Path curve;
        curve.startNewSubPath (x, b);
        // The control points share the height of their end points, so the curve leaves and arrives
        // level.
        curve.cubicTo (cx, b, cx, y, r, y);
        stroke (curve, 1.4f);
    }
    else if (has ("Sample"))
    {
        juce::Path zigzag;
        zigzag.startNewSubPath (x, my);
        zigzag.lineTo (x + 0.25f * w, y);
        zigzag.lineTo (cx, b);
        zigzag.lineTo (x + 0.75f * w, y);
        zigzag.lineTo (r, my);
        stroke (zigzag, 1.2f);
    }
    else if (has ("Note"))
    {
        g.fillEllipse (x, my, 0.45f * w, 0.45f * h);
        g.drawLine (x + 0.42f * w, y + 0.62f * h, x + 0.42f * w, y, 1.3f);
        g.drawLine (x + 0.42f * w, y, r, y + 0.18f * h, 1.3f);
    }
    else
    {
        // Labels that match none of the words get a circle with a cross.
        g.drawEllipse (x + 2, y + 2, std::max (0.0f, w - 4), std::max (0.0f, h - 4), 1.2f);
        g.drawLine (cx, y + 3, cx, b - 3, 1.2f);
        g.drawLine (x + 3, my, r - 3, my, 1.2f);
    }
}
