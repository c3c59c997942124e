// The toolbar's inline icons as paths.

#include "editor/EditorToolbarIcons.h"

namespace
{
using P = juce::Path;

using P = juce::Path;

// The first point opens the sub-path and each later one adds a line to it; an empty list gives
// back an empty path. With closed set, the edge from the last point to the first is added, so a
// closed list need not repeat its first point.
P polyline (std::initializer_list<juce::Point<float>> pts, bool closed)
{
    P p;
    bool first = true;
    for (auto pt : pts)
    {
        // A JUCE path with no start point begins its first line at (0, 0), which would draw a
        // stray edge from the corner of the box.
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

// Opens a sub-path of its own, so nothing drawn earlier gets joined to the line. The path is left
// at (x2, y2), so a lineTo or cubicTo straight after it would carry on from there.
void addLine (P& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

} // namespace

namespace editortoolbar::icons
{
// The down arrow is the up arrow with each y turned into 16 - y: the tip (8, 2) becomes (8, 14),
// while the corners at y = 8 stay put. A change to one list needs the same change in the other.
P arrow (bool up)
{
    return up ? polyline ({ { 8, 2 }, { 14, 8 }, { 10.5f, 8 }, { 10.5f, 14 }, { 5.5f, 14 }, { 5.5f, 8 }, { 2, 8 } }, true)
              : polyline ({ { 8, 14 }, { 14, 8 }, { 10.5f, 8 }, { 10.5f, 2 }, { 5.5f, 2 }, { 5.5f, 8 }, { 2, 8 } }, true);
}
P chainLinks()
{
    P p;
    // The radius of 2.5 is half the height of 5, which makes the ends full half circles. The links
    // span x 1 to 9.5 and 6.5 to 15, so they overlap by 3 in the middle.
    p.addRoundedRectangle (1.0f, 5.5f, 8.5f, 5.0f, 2.5f);
    p.addRoundedRectangle (6.5f, 5.5f, 8.5f, 5.0f, 2.5f);
    return p;
}
P zigZag() { return polyline ({ { 1, 8 }, { 3, 4 }, { 5, 12 }, { 8, 3 }, { 11, 13 }, { 13, 5 }, { 15, 8 } }, false); }
P ghost()
{
    P p;
    p.startNewSubPath (3, 14);
    p.lineTo (3, 7);
    // JUCE measures arc angles clockwise from the top, so this runs from the left (3, 7) over the
    // top to the right (13, 7). It starts where the line before it ended and continues the same
    // sub-path, which keeps the body one closed outline.
    p.addCentredArc (8, 7, 5, 5, 0, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    p.lineTo (13, 14);
    p.lineTo (11.3f, 12.5f);
    p.lineTo (9.6f, 14);
    p.lineTo (8, 12.5f);
    p.lineTo (6.4f, 14);
    p.lineTo (4.7f, 12.5f);
    // Draws the last slope of the hem, from (4.7, 12.5) back to the start at (3, 14), and ends the
    // body before the eyes are added as shapes of their own.
    p.closeSubPath();
    p.addEllipse (5.3f, 6, 2, 2);
    p.addEllipse (8.7f, 6, 2, 2);
    return p;
}
P labelTag()
{
    P p;
    p.addRoundedRectangle (1.5f, 3.5f, 13, 9, 2);
    addLine (p, 4, 6.5f, 12, 6.5f);
    addLine (p, 4, 9.5f, 9.5f, 9.5f);
    return p;
}
P threeBars()
{
    P p;
    // The bars share a baseline: y plus height is 14 for each of them, so a new height needs its y
    // moved by the same amount.
    p.addRectangle (2, 9, 3, 5);
    p.addRectangle (6.5f, 4, 3, 10);
    p.addRectangle (11, 7, 3, 7);
    return p;
}
P trayDown()
{
    P p;
    addLine (p, 8, 1.5f, 8, 9.5f);
    // The middle point of the head repeats the end of the shaft, (8, 9.5), so the two separate
    // sub-paths meet at the tip.
    p.addPath (polyline ({ { 5, 6.5f }, { 8, 9.5f }, { 11, 6.5f } }, false));
    p.addPath (polyline ({ { 2, 10 }, { 2, 14 }, { 14, 14 }, { 14, 10 } }, false));
    return p;
}
P bakeBox()
{
    P p;
    p.addRectangle (5, 1.5f, 6, 4);
    addLine (p, 2, 8, 14, 8);
    addLine (p, 2, 10.5f, 14, 10.5f);
    p.addPath (polyline ({ { 2, 14 }, { 5, 12.5f }, { 8, 14 }, { 11, 12.5f }, { 14, 14 } }, false));
    return p;
}
P folderTab()
{
    return polyline ({ { 1.5f, 3 }, { 6, 3 }, { 7.5f, 5 }, { 14.5f, 5 }, { 14.5f, 13.5f }, { 1.5f, 13.5f } }, true);
}
P waveLine() { return polyline ({ { 1, 8 }, { 2.5f, 6 }, { 4, 11 }, { 6, 3 }, { 7.5f, 12 }, { 9, 5 }, { 11, 10 }, { 12.5f, 7 }, { 15, 8 } }, false); }
P screenPlay()
{
    P p;
    p.addRoundedRectangle (1.5f, 3, 13, 10, 2);
    p.addPath (polyline ({ { 6.5f, 5.5f }, { 10.5f, 8 }, { 6.5f, 10.5f } }, true));
    return p;
}
P shoppingBag()
{
    P p;
    p.addRectangle (2.5f, 5.5f, 11, 9);
    p.startNewSubPath (5.5f, 7.5f);
    // With both control points at y = 1.5, the curve peaks three quarters of the way towards them,
    // at 7.5 - 0.75 * 6 = 3. Its ends lie 2 below the top edge of the rectangle.
    p.cubicTo (5.5f, 1.5f, 10.5f, 1.5f, 10.5f, 7.5f);
    return p;
}
P stepKeys()
{
    P p;
    p.addRectangle (1.5f, 1.5f, 3.5f, 6);
    p.addRectangle (6.25f, 1.5f, 3.5f, 6);
    p.addRectangle (11, 1.5f, 3.5f, 6);
    addLine (p, 8, 9, 8, 14.5f);
    p.addPath (polyline ({ { 5.5f, 12 }, { 8, 14.5f }, { 10.5f, 12 } }, false));
    return p;
}
P keyboardNote()
{
    P p;
    p.addRoundedRectangle (1, 7, 14, 7, 1.5f);
    // The lines divide the body, 14 wide from x = 1, into four parts of 3.5, and stop at y = 11,
    // short of its bottom edge at 14.
    for (float x : { 4.5f, 8.0f, 11.5f })
        addLine (p, x, 7, x, 11);
    p.addEllipse (8.5f, 3.5f, 2.5f, 2);
    addLine (p, 11, 4.5f, 11, 0.5f);
    return p;
}
P concentric()
{
    P p;
    p.addEllipse (1.5f, 1.5f, 13, 13);
    p.addEllipse (5, 5, 6, 6);
    return p;
}
P staffNote()
{
    P p;
    // Thin rectangles instead of lines give the staff an area, so it shows when the path is
    // filled. Taking 0.35 off y centres the 0.7 height on it: y = 3 covers 2.65 to 3.35.
    for (float y : { 3.0f, 5.5f, 8.0f, 10.5f, 13.0f })
        p.addRectangle (0.5f, y - 0.35f, 15, 0.7f);
    p.addEllipse (6, 9.4f, 3.6f, 2.6f);
    p.addRectangle (8.9f, 2, 0.9f, 8.8f);
    return p;
}
P latticeTriangle()
{
    P p;
    // createStrokedPath replaces what its target holds, so it has to run before the circles are
    // added. It turns the sides into bands 1.2 wide, and a fill then shows three lines instead of
    // a solid triangle.
    juce::PathStrokeType (1.2f).createStrokedPath (p, polyline ({ { 8, 3 }, { 13.5f, 12.5f }, { 2.5f, 12.5f } }, true));
    // The first element names its type so that the loop can deduce it; the braced pairs after it
    // are converted to that type. Taking half the size off each coordinate centres a circle on its
    // corner.
    for (auto c : { juce::Point<float> (8, 3), { 13.5f, 12.5f }, { 2.5f, 12.5f } })
        p.addEllipse (c.x - 2, c.y - 2, 4, 4);
    return p;
}
P stackedBars()
{
    P p;
    p.addRoundedRectangle (1.5f, 2.5f, 9, 3, 1);
    p.addRoundedRectangle (4, 6.5f, 9, 3, 1);
    // The rows step right by 2.5, but this one is 8 wide instead of 9, which ends it at 14.5 and
    // not 15.5.
    p.addRoundedRectangle (6.5f, 10.5f, 8, 3, 1);
    return p;
}
P circleTriangle()
{
    P p;
    juce::PathStrokeType (1.2f).createStrokedPath (p, polyline ({ { 8, 3.5f }, { 12.5f, 11.5f }, { 3.5f, 11.5f } }, true));
    for (auto c : { juce::Point<float> (8, 3.5f), { 12.5f, 11.5f }, { 3.5f, 11.5f } })
        p.addEllipse (c.x - 2.5f, c.y - 2.5f, 5, 5);
    return p;
}
P squaresArc()
{
    P p;
    p.addRectangle (1.5f, 9, 4, 4);
    p.addRectangle (10.5f, 9, 4, 4);
    // The arc leaves from the middle of one square's top edge, 1.5 + 2 = 3.5, and lands on the
    // middle of the other's, 10.5 + 2 = 12.5.
    p.startNewSubPath (3.5f, 9);
    p.cubicTo (4.5f, 3, 11.5f, 3, 12.5f, 9);
    return p;
}
// x is the left edge of a figure 5 wide, whose base lies at y = 13. crossTwo() and divideTwo()
// pass 9.5, which puts it at 9.5 to 14.5 and leaves the left half for their sign.
P figureTwo (float x)
{
    P p;
    p.startNewSubPath (x, 6);
    p.cubicTo (x, 3, x + 5, 3, x + 5, 6);
    p.cubicTo (x + 5, 8, x, 10, x, 13);
    p.lineTo (x + 5, 13);
    return p;
}
P crossTwo()
{
    P p = figureTwo (9.5f);
    addLine (p, 1.5f, 5.5f, 6.5f, 10.5f);
    addLine (p, 6.5f, 5.5f, 1.5f, 10.5f);
    return p;
}
P divideTwo()
{
    P p = figureTwo (9.5f);
    addLine (p, 1, 8, 7, 8);
    // Both dots are centred on x = 4, the middle of the line from 1 to 7, at y 5.1 and 10.9, which
    // is 2.9 above and below it.
    p.addEllipse (3.4f, 4.5f, 1.2f, 1.2f);
    p.addEllipse (3.4f, 10.3f, 1.2f, 1.2f);
    return p;
}
P arrowLeft()
{
    P p;
    addLine (p, 14, 8, 2.5f, 8);
    p.addPath (polyline ({ { 6.5f, 4 }, { 2.5f, 8 }, { 6.5f, 12 } }, false));
    return p;
}
P staircase()
{
    return polyline ({ { 1.5f, 14 }, { 5, 14 }, { 5, 10.5f }, { 8.5f, 10.5f }, { 8.5f, 7 }, { 12, 7 }, { 12, 3.5f }, { 15, 3.5f } }, false);
}
P strumCurve()
{
    P p;
    p.startNewSubPath (11, 2);
    // The two control points mirror each other through (8, 8), as the end points do, which gives
    // an even S through the centre of the box.
    p.cubicTo (2, 2, 14, 14, 5, 14);
    for (float y : { 5.0f, 8.0f, 11.0f })
        addLine (p, 3, y + 1, 13, y - 1);
    return p;
}
P jagged() { return polyline ({ { 1, 9 }, { 3, 5 }, { 5, 11 }, { 7, 4 }, { 9, 12 }, { 11, 6 }, { 13, 10 }, { 15, 7 } }, false); }
// Tips lie r from the centre and the notches between them at q on both axes. At q = r / 2 the
// notches would fall on the straight edge between two tips and leave a plain diamond; 0.28 pulls
// them inwards. For r = 5.5, q is 1.54.
P star4 (float cx, float cy, float r)
{
    const float q = r * 0.28f;
    return polyline ({ { cx, cy - r }, { cx + q, cy - q }, { cx + r, cy }, { cx + q, cy + q }, { cx, cy + r },
                       { cx - q, cy + q }, { cx - r, cy }, { cx - q, cy - q } },
                     true);
}
P arrowsTogether()
{
    P p;
    addLine (p, 1, 8, 6.5f, 8);
    p.addPath (polyline ({ { 4, 5.5f }, { 6.5f, 8 }, { 4, 10.5f } }, false));
    addLine (p, 15, 8, 9.5f, 8);
    p.addPath (polyline ({ { 12, 5.5f }, { 9.5f, 8 }, { 12, 10.5f } }, false));
    return p;
}
P glideJoin()
{
    P p;
    addLine (p, 1, 12, 5, 12);
    p.startNewSubPath (5, 12);
    p.cubicTo (8, 12, 8, 4, 11, 4);
    addLine (p, 11, 4, 15, 4);
    return p;
}
P barArrowsOut()
{
    P p;
    addLine (p, 8, 2, 8, 14);
    addLine (p, 6, 8, 1.5f, 8);
    p.addPath (polyline ({ { 3.5f, 6 }, { 1.5f, 8 }, { 3.5f, 10 } }, false));
    addLine (p, 10, 8, 14.5f, 8);
    p.addPath (polyline ({ { 12.5f, 6 }, { 14.5f, 8 }, { 12.5f, 10 } }, false));
    return p;
}
P offsetBars()
{
    P p;
    // Each entry is left end, height and length. Naming the tuple type on the first lets the other
    // braced triples convert to it. The first gives a line from 1.5 to 9.5 at y = 3, with end
    // ticks from 1.5 to 4.5.
    for (auto [x, y, w] : { std::tuple { 1.5f, 3.0f, 8.0f }, { 4.5f, 8.0f, 8.0f }, { 6.5f, 13.0f, 8.0f } })
    {
        addLine (p, x, y, x + w, y);
        addLine (p, x, y - 1.5f, x, y + 1.5f);
        addLine (p, x + w, y - 1.5f, x + w, y + 1.5f);
    }
    return p;
}
P threeDots()
{
    P p;
    for (float x : { 2.5f, 7.0f, 11.5f })
        p.addEllipse (x, 6.5f, 2.5f, 2.5f);
    return p;
}
P sparkles()
{
    P p = star4 (6, 9, 5.5f);
    p.addPath (star4 (12.5f, 3.5f, 3));
    return p;
}
P tuningFork()
{
    P p;
    p.startNewSubPath (5, 1.5f);
    p.lineTo (5, 6);
    p.cubicTo (5, 9, 11, 9, 11, 6);
    p.lineTo (11, 1.5f);
    // The curve between the prongs bottoms out at 6 + 0.75 * 3 = 8.25, so the stem starts there;
    // moving the curve means moving this start too.
    addLine (p, 8, 8.3f, 8, 14.5f);
    return p;
}
P diamondCircles()
{
    P p;
    const juce::Point<float> c[] = { { 8, 2.5f }, { 13.5f, 8 }, { 8, 13.5f }, { 2.5f, 8 } };
    for (int i = 0; i < 4; ++i)
    {
        p.addEllipse (c[i].x - 1.8f, c[i].y - 1.8f, 3.6f, 3.6f);
        // The remainder wraps the last index, so i = 3 joins the fourth centre back to the first
        // and closes the ring.
        addLine (p, c[i].x, c[i].y, c[(i + 1) % 4].x, c[(i + 1) % 4].y);
    }
    return p;
}
P rootPath()
{
    P p;
    p.addEllipse (1.5f, 2, 4, 4);
    p.addEllipse (1.5f, 10, 4, 4);
    p.addEllipse (10.5f, 6, 4, 4);
    addLine (p, 5.5f, 4, 10.5f, 8);
    addLine (p, 5.5f, 12, 10.5f, 8);
    return p;
}
P threeOvals()
{
    P p;
    for (float x : { 0.5f, 4.5f, 8.5f })
        p.addEllipse (x, 5, 7, 6);
    return p;
}
P retuneArcs()
{
    P p;
    // The final true starts a new sub-path. For the second arc this matters most, as it would
    // otherwise be tied to the arrowhead drawn before it by a straight line.
    p.addCentredArc (8, 8, 6, 6, 0, 0.3f, 2.8f, true);
    p.addPath (polyline ({ { 11.0f, 14.5f }, { 10.6f, 13.1f }, { 12.1f, 12.4f } }, false));
    // The first arc and its head given half a turn about (8, 8): the angles grow by 3.15, about
    // pi, and each head point becomes 16 minus its coordinates, so (10.6, 13.1) turns into (5.4,
    // 2.9).
    p.addCentredArc (8, 8, 6, 6, 0, 3.45f, 5.95f, true);
    p.addPath (polyline ({ { 5.0f, 1.5f }, { 5.4f, 2.9f }, { 3.9f, 3.6f } }, false));
    return p;
}
P transitionRects()
{
    P p;
    p.addRectangle (1.5f, 3, 8, 7);
    p.addRectangle (6.5f, 6, 8, 7);
    // Runs corner to corner through the area both rectangles share, x 6.5 to 9.5 and y 6 to 10, so
    // it has to follow if either is moved.
    addLine (p, 6.5f, 10, 9.5f, 6);
    return p;
}
P speedRamp()
{
    P p;
    p.addPath (polyline ({ { 2, 1.5f }, { 2, 14 }, { 14.5f, 14 } }, false));
    p.startNewSubPath (2, 12.5f);
    p.cubicTo (8, 12.5f, 10, 9, 14, 2.5f);
    return p;
}
P rippleTrim()
{
    P p;
    p.addRectangle (1.5f, 4, 6, 8);
    p.addPath (polyline ({ { 9, 5 }, { 11.5f, 8 }, { 9, 11 } }, false));
    p.addPath (polyline ({ { 12, 5 }, { 14.5f, 8 }, { 12, 11 } }, false));
    return p;
}
P rollEdit()
{
    P p;
    p.addRectangle (3, 4, 10, 8);
    addLine (p, 8, 2.5f, 8, 13.5f);
    addLine (p, 3, 8, 0.5f, 8);
    p.addPath (polyline ({ { 2, 6.5f }, { 0.5f, 8 }, { 2, 9.5f } }, false));
    addLine (p, 13, 8, 15.5f, 8);
    p.addPath (polyline ({ { 14, 6.5f }, { 15.5f, 8 }, { 14, 9.5f } }, false));
    return p;
}
P slipIcon()
{
    P p;
    p.addRectangle (1.5f, 4, 13, 8);
    addLine (p, 4.5f, 8, 11.5f, 8);
    p.addPath (polyline ({ { 6, 6.5f }, { 4.5f, 8 }, { 6, 9.5f } }, false));
    p.addPath (polyline ({ { 10, 6.5f }, { 11.5f, 8 }, { 10, 9.5f } }, false));
    return p;
}
P slideIcon()
{
    P p;
    addLine (p, 1.5f, 3, 1.5f, 13);
    addLine (p, 14.5f, 3, 14.5f, 13);
    p.addRectangle (5, 5, 6, 6);
    p.addPath (polyline ({ { 4, 6.5f }, { 2.8f, 8 }, { 4, 9.5f } }, false));
    p.addPath (polyline ({ { 12, 6.5f }, { 13.2f, 8 }, { 12, 9.5f } }, false));
    return p;
}
} // namespace editortoolbar::icons

// The edit-tool row's icons, at the vertices the tool row is drawn with.
namespace editortoolbar::toolIcons
{
P pointer() { return polyline ({ { 3, 1 }, { 3, 13 }, { 6, 10 }, { 10, 14 }, { 12, 12 }, { 8, 8 }, { 12, 8 } }, true); }
P pen()
{
    P p = polyline ({ { 12, 1 }, { 14, 3 }, { 5, 12 }, { 2, 13 }, { 3, 10 } }, true);
    addLine (p, 2, 14, 4, 14);
    return p;
}
P eraser()
{
    P p;
    p.addRoundedRectangle (2, 5, 12, 7, 1.5f);
    addLine (p, 2, 9, 14, 9);
    return p;
}
// The outline returns to (13, 1) by repeating that point while the path stays open, so a stroke
// has two ends there instead of a joined corner.
P knife() { return polyline ({ { 13, 1 }, { 4, 10 }, { 2, 14 }, { 6, 12 }, { 13, 1 } }, false); }
P pitchBend()
{
    P p;
    p.startNewSubPath (2, 12);
    p.cubicTo (5, 12, 6, 4, 8, 4);
    // Mirrors the first half about x = 8. The controls on both sides of (8, 4) share its height,
    // so the curve is level there and passes the peak without a kink.
    p.cubicTo (10, 4, 11, 12, 14, 12);
    p.addEllipse (7, 3, 2, 2);
    return p;
}
P drawBend()
{
    P p;
    p.startNewSubPath (1, 13);
    p.cubicTo (3, 13, 4, 8, 6, 8);
    p.cubicTo (8, 8, 8, 12, 10, 11.5f);
    p.addPath (polyline ({ { 13, 1 }, { 15, 3 }, { 11.5f, 9.5f }, { 10, 11 }, { 10.5f, 8.5f } }, true));
    return p;
}
P drawPitch()
{
    P p;
    p.startNewSubPath (1, 10);
    p.cubicTo (4, 4, 8, 14, 11, 8);
    p.lineTo (13, 6);
    p.addPath (polyline ({ { 13, 6 }, { 15, 4 }, { 14, 3 }, { 12, 5 } }, true));
    return p;
}
P erasePitch()
{
    P p;
    p.startNewSubPath (1, 10);
    p.cubicTo (4, 5, 7, 13, 10, 8);
    p.addRoundedRectangle (9, 2, 6, 10, 1.5f);
    // The cross is centred on (12, 7), the middle of the rounded rectangle, which spans x 9 to 15
    // and y 2 to 12.
    addLine (p, 10.5f, 5, 13.5f, 9);
    addLine (p, 13.5f, 5, 10.5f, 9);
    return p;
}
P freezePitch()
{
    P p;
    addLine (p, 8, 2, 8, 14);
    // Offsets of 5.2 across and 3 down from (8, 8) make a 30 degree slope with arms about 6 long,
    // matching the upright line, so the six arms stand 60 degrees apart.
    addLine (p, 2.8f, 5, 13.2f, 11);
    addLine (p, 2.8f, 11, 13.2f, 5);
    p.addPath (polyline ({ { 6.5f, 3.5f }, { 8, 4.5f }, { 9.5f, 3.5f } }, false));
    p.addPath (polyline ({ { 6.5f, 12.5f }, { 8, 11.5f }, { 9.5f, 12.5f } }, false));
    return p;
}
P fillLyrics()
{
    P p = polyline ({ { 1, 14 }, { 5, 2 }, { 9, 14 } }, false);
    // At y = 10 the slanted legs are at about x = 2.3 and 7.7, so the bar just fits between them.
    addLine (p, 2.5f, 10, 7.5f, 10);
    p.addEllipse (10, 9, 4, 4.5f);
    addLine (p, 14, 9, 14, 13.5f);
    return p;
}
P vpeFormant()
{
    P p;
    p.addRoundedRectangle (2, 5, 12, 2, 0.5f);
    p.addRoundedRectangle (2, 9, 12, 2, 0.5f);
    p.addPath (polyline ({ { 8, 1 }, { 6, 3.5f }, { 10, 3.5f } }, true));
    p.addPath (polyline ({ { 8, 15 }, { 6, 12.5f }, { 10, 12.5f } }, true));
    return p;
}
P vpeAmplitude()
{
    P p;
    // The bars are centred on y = 8, so y plus half the height has to stay 8: 6 + 2 here, 3 + 5
    // for the next.
    p.addRoundedRectangle (2, 6, 2, 4, 0.5f);
    p.addRoundedRectangle (5, 3, 2, 10, 0.5f);
    p.addRoundedRectangle (8, 5, 2, 6, 0.5f);
    p.addRoundedRectangle (11, 2, 2, 12, 0.5f);
    return p;
}
P vpeSplit()
{
    P p;
    addLine (p, 8, 1, 8, 15);
    p.addRoundedRectangle (1, 4, 6, 8, 1);
    p.addRoundedRectangle (9, 4, 6, 8, 1);
    return p;
}
P vpeHeal()
{
    P p;
    addLine (p, 2, 8, 7, 8);
    addLine (p, 14, 8, 9, 8);
    p.addPath (polyline ({ { 5, 5.5f }, { 7, 8 }, { 5, 10.5f } }, false));
    p.addPath (polyline ({ { 11, 5.5f }, { 9, 8 }, { 11, 10.5f } }, false));
    return p;
}
P vpeTransition() { return polyline ({ { 8, 2 }, { 13, 8 }, { 8, 14 }, { 3, 8 } }, true); }
P referenceWaveform()
{
    P p = polyline ({ { 1, 8 }, { 3, 3 }, { 5, 13 }, { 7, 3 }, { 9, 13 }, { 11, 3 }, { 13, 8 } }, false);
    addLine (p, 0, 8, 1, 8);
    addLine (p, 13, 8, 15, 8);
    return p;
}
} // namespace editortoolbar::toolIcons
