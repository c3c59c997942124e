/*
 * Checks the four-point envelope editor: where its points lie for given rates and levels, and how
 * mouse events change those values. The static pointPositions does the geometry, and the tests use
 * it both to check the layout and to aim their presses. The fixture sends events straight to the
 * editor's handlers and counts onChange calls. A press on a point picks it, drags change its rate
 * and level, and the release lets it go.
 */
#include "FmControlsRig.h"

#include "synthpanels/Dx7EnvelopeVisualizer.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using Bytes = std::array<std::uint8_t, 4>;

// Gives the horizontal distance each rate takes up, from the gaps between neighbouring points. The
// levels passed in are fixed, as only x is read.
std::array<float, 4> segmentWidths (const Bytes& rates)
{
    const auto points = Dx7EnvelopeVisualizer::pointPositions (rates, { 99, 99, 99, 0 }, { 0, 0, 206, 60 });
    std::array<float, 4> widths {};
    // The first segment starts at the 3 px left margin, not at 0. With 3 px on the right as well,
    // 206 px leaves 200 to share out.
    float previous = 3.0f;
    for (size_t i = 0; i < 4; ++i)
    {
        widths[i] = points[i].x - previous;
        previous = points[i].x;
    }
    return widths;
}

// Gives each test a fresh editable envelope with known values, and a count of its change reports.
struct EnvelopeGestures : fmtest::FmControlsTest
{
    EnvelopeGestures()
    {
        envelope.setBounds (0, 0, 206, 60);
        envelope.setEditable (true);
        const std::uint8_t rates[] = { 50, 45, 60, 70 }, levels[] = { 99, 80, 40, 0 };
        envelope.setEnvelope (rates, levels);
        envelope.onChange = [this] { ++changes; };
    }

    // Works from the editor's current values, so after a drag it returns the point's new place.
    juce::Point<float> pointCentre (int i) const
    {
        return Dx7EnvelopeVisualizer::pointPositions (envelope.getRates(), envelope.getLevels(),
                                                      envelope.getLocalBounds())[(size_t) i];
    }

    // Presses at `down`, drags to down + by in one event, does not release.
    void pressAndDrag (juce::Point<float> down, juce::Point<float> by, juce::ModifierKeys mods = uitest::left())
    {
        envelope.mouseDown (fmtest::press (envelope, down, mods));
        // The drag event carries the original press position along with the new one, so the whole
        // distance arrives in a single step.
        envelope.mouseDrag (uitest::mouse (envelope, down + by, down, mods));
    }

    Dx7EnvelopeVisualizer envelope;
    int changes = 0;
};
} // namespace

TEST (Dx7EnvelopeVisualizer, SegmentWidthsFollowTheRates)
{
    const auto equal = segmentWidths ({ 99, 99, 99, 99 });
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NEAR (equal[i], equal[0], 1e-3f);
    EXPECT_NEAR (equal[0] * 4.0f, 200.0f, 1e-3f) << "the drawing width is width - 6";

    const auto slowFirst = segmentWidths ({ 0, 99, 99, 99 });
    // Rate 0 is widest and rate 99 takes 0.15 of that. Of 200 px the first segment gets 200 / 1.45
    // = 137.9 and the others 20.7 each.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NEAR (slowFirst[0] / slowFirst[i], 1.0f / 0.15f, 1e-3f);

    const auto points = Dx7EnvelopeVisualizer::pointPositions ({ 99, 99, 99, 99 }, { 99, 0, 50, 0 }, { 0, 0, 206, 60 });
    EXPECT_FLOAT_EQ (points[3].x, 203.0f) << "the last point at the right edge";
    EXPECT_FLOAT_EQ (points[0].y, 1.0f) << "level 99 at the top";
    EXPECT_FLOAT_EQ (points[1].y, 57.0f) << "level 0 at the bottom";

    const auto tiny = Dx7EnvelopeVisualizer::pointPositions ({ 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 });
    for (const auto& p : tiny)
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << "a zero-sized editor still has points";
}

TEST_F (EnvelopeGestures, DragsMoveRateAndLevelByTheirSensitivity)
{
    struct Case
    {
        const char* what;
        juce::Point<float> by;
        bool shift;
        // Expected values after the drag, starting from rate 45 and level 80.
        int rate, level;
    };
    // A pixel is worth half a step, and a quarter of that with Shift. The change is rounded before
    // it is applied: 5 px right is 2.5, rounded to 2, so 45 becomes 43, whereas rounding 42.5
    // itself to even would give 42.
    const Case cases[] = {
        { "20 px right lowers the rate by 10", { 20, 0 }, false, 35, 80 },
        { "with Shift by 2 (2.5 halves to even)", { 20, 0 }, true, 43, 80 },
        { "12 px up raises the level by 6", { 0, -12 }, false, 45, 86 },
        { "far left stops at 99", { -200, 0 }, false, 99, 80 },
        { "far down stops at 0", { 0, 400 }, false, 45, 0 },
        { "3 px right with Shift: 0.375 rounds to 0", { 3, 0 }, true, 45, 80 },
        { "5 px right: 2.5 halves to even, 2", { 5, 0 }, false, 43, 80 },
        { "7 px right: 3.5 halves to even, 4", { 7, 0 }, false, 41, 80 },
    };
    for (const auto& c : cases)
    {
        const std::uint8_t rates[] = { 50, 45, 60, 70 }, levels[] = { 99, 80, 40, 0 };
        // Each case starts again from the same values, and the counter is cleared after they are
        // set so that it counts the gesture alone.
        envelope.setEnvelope (rates, levels);
        changes = 0;
        pressAndDrag (pointCentre (1), c.by, c.shift ? uitest::shiftLeft() : uitest::left());
        EXPECT_EQ (envelope.getDragPoint(), 1) << c.what;
        EXPECT_EQ (envelope.getRates()[1], c.rate) << c.what;
        EXPECT_EQ (envelope.getLevels()[1], c.level) << c.what;
        // One drag event gives one report, even in the case where rounding leaves both values as
        // they were.
        EXPECT_EQ (changes, 1) << c.what;
        EXPECT_EQ (envelope.getRates()[0], 50) << "other points stay: " << c.what;
        envelope.mouseUp (fmtest::press (envelope, pointCentre (1)));
        EXPECT_EQ (envelope.getDragPoint(), -1);
    }
}

TEST_F (EnvelopeGestures, ReadoutWhileDraggingAndALevelAtTheTopStays)
{
    EXPECT_EQ (envelope.readoutText(), "");
    envelope.mouseDown (fmtest::press (envelope, pointCentre (1)));
    // The readout numbers points from 1, so point index 1 shows as R2 and L2.
    EXPECT_EQ (envelope.readoutText(), "R2:45 L2:80");
    envelope.mouseUp (fmtest::press (envelope, pointCentre (1)));

    // The drag isn't released, because the picture below has to show the readout.
    pressAndDrag (pointCentre (0), { 0, -30 });
    EXPECT_EQ (envelope.getLevels()[0], 99);
    EXPECT_EQ (envelope.readoutText(), "R1:50 L1:99");
    const auto image = fmtest::picture (envelope);
    uitest::savePng (image, "fm-envelope-dragging");
}

TEST_F (EnvelopeGestures, PressesAwayFromEveryPointStartNothing)
{
    const auto p = pointCentre (2);
    // The grab distance is a strict limit: 7.9 px away still hits, exactly 8 px doesn't.
    EXPECT_EQ (envelope.pointAt (p + juce::Point<float> (7.9f, 0.0f)), 2);
    EXPECT_EQ (envelope.pointAt (p + juce::Point<float> (8.0f, 0.0f)), -1) << "8 px is too far";

    pressAndDrag (p + juce::Point<float> (0.0f, 8.0f), { -30, -30 });
    EXPECT_EQ (envelope.getDragPoint(), -1);
    EXPECT_EQ (envelope.getRates(), (Bytes { 50, 45, 60, 70 }));
    EXPECT_EQ (envelope.getLevels(), (Bytes { 99, 80, 40, 0 }));
    EXPECT_EQ (changes, 0);

    // Four points at one place (no drawing width left): the lower index wins.
    const std::uint8_t same[] = { 99, 99, 99, 99 }, flat[] = { 50, 50, 50, 50 };
    envelope.setEnvelope (same, flat);
    // The two 3 px margins use up all of a 6 px width, so the points share one x, and equal levels
    // give them one y.
    envelope.setSize (6, 60);
    EXPECT_EQ (envelope.pointAt (pointCentre (3)), 0);
}

TEST_F (EnvelopeGestures, HoverSetsTheCursorOnlyWhileEditable)
{
    using Cursor = juce::MouseCursor;
    envelope.setEditable (false);
    envelope.mouseMove (fmtest::press (envelope, pointCentre (1)));
    EXPECT_EQ (envelope.getHoverPoint(), -1);
    EXPECT_TRUE (envelope.getMouseCursor() == Cursor::NormalCursor);
    // A press right on a point must not start a drag while editing is off, so the move that
    // follows changes and reports nothing.
    pressAndDrag (pointCentre (1), { 20, -20 });
    EXPECT_EQ (envelope.getDragPoint(), -1);
    EXPECT_EQ (envelope.getRates()[1], 45);
    EXPECT_EQ (envelope.getLevels()[1], 80);
    EXPECT_EQ (changes, 0);

    envelope.setEditable (true);
    envelope.mouseMove (fmtest::press (envelope, pointCentre (2)));
    EXPECT_EQ (envelope.getHoverPoint(), 2);
    EXPECT_TRUE (envelope.getMouseCursor() == Cursor::UpDownLeftRightResizeCursor);
    envelope.mouseMove (fmtest::press (envelope, { 100, 59 }));
    EXPECT_EQ (envelope.getHoverPoint(), -1);
    EXPECT_TRUE (envelope.getMouseCursor() == Cursor::NormalCursor);
    envelope.mouseMove (fmtest::press (envelope, pointCentre (3)));
    // Leaving the editor has to clear the hover by itself, since no further move event need arrive
    // to do it.
    envelope.mouseExit (fmtest::press (envelope, { 300, 300 }));
    EXPECT_EQ (envelope.getHoverPoint(), -1);
}
