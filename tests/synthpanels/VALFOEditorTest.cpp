/*
 * Tests an editor for LFO shapes, which are either built-in waveforms or a custom list of points
 * with a phase from 0 to 1 and a value from -1 to 1. The fixture turns the editor's three
 * callbacks into one ordered list of calls, so a test can check both what was reported and in
 * which order. Tests set up a state by writing straight into the selected LFO, then act through
 * the pointer at positions that the editor itself maps from phase and value. Rendered images are
 * examined where the result is only visible in the drawing.
 */
#include "ControlRig.h"

#include "synthpanels/VALFOEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Points = juce::Array<juce::Point<float>>;

namespace
{
// One callback from the editor. Fields that a callback does not supply hold -1 or an empty list,
// and points is a copy, so later edits do not alter a recorded call.
struct Call
{
    juce::String what; // "select", "shape", "points"
    int lfo, shape;
    Points points;
};

class LfoEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! uitest::haveDisplay())
            GTEST_SKIP() << "no display";
        editor.setSize (240, 140);
        // The three callbacks share one list so that their relative order is kept.
        editor.onSelectLfo = [this] (int l) { calls.push_back ({ "select", l, -1, {} }); };
        editor.onShapeChange = [this] (int l, int s) { calls.push_back ({ "shape", l, s, {} }); };
        editor.onPointsChange = [this] (int l, const Points& p) { calls.push_back ({ "points", l, -1, p }); };
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = uitest::left()) { pointer.press (at, mods); }
    void dragTo (juce::Point<float> at) { pointer.dragTo (at); }
    void release (juce::Point<float> at) { pointer.release (at); }
    void doubleClick (juce::Point<float> at) { pointer.doubleClick (at); }
    // The screen position of phase x, value y.
    juce::Point<float> at (float x, float y) const { return editor.pointToScreen ({ x, y }); }
    // Returned as a mutable reference on purpose: tests write shapes and points through it, which
    // bypasses the callbacks and leaves calls untouched.
    VALFOEditor::LfoShape& shown() { return editor.lfos[(size_t) editor.getSelectedLfo()]; }

    VALFOEditor editor;
    std::vector<Call> calls;
    controltest::Pointer pointer { editor, {} };
};

using controltest::render;
} // namespace

TEST (VALFOShapes, PresetValues)
{
    struct Case
    {
        int shape;
        float phase, value;
    };
    // The square flips exactly at phase 0.5. Sample and hold gives its first step for phases below
    // 0 and its last step at 1, instead of wrapping. The custom shape and an unknown number such
    // as 42 both give 0.
    const Case cases[] = {
        { VALFOEditor::sine, 0.25f, 1.0f },    { VALFOEditor::sine, 0.75f, -1.0f },
        { VALFOEditor::triangle, 0.0f, -1.0f }, { VALFOEditor::triangle, 0.5f, 1.0f },
        { VALFOEditor::triangle, 1.0f, -1.0f }, { VALFOEditor::saw, 0.0f, 1.0f },
        { VALFOEditor::saw, 1.0f, -1.0f },      { VALFOEditor::square, 0.49f, 1.0f },
        { VALFOEditor::square, 0.5f, -1.0f },   { VALFOEditor::sampleAndHold, 0.0f, 0.3f },
        { VALFOEditor::sampleAndHold, 0.2f, -0.7f }, { VALFOEditor::sampleAndHold, 0.99f, -0.2f },
        { VALFOEditor::sampleAndHold, 1.0f, -0.2f }, { VALFOEditor::sampleAndHold, -0.5f, 0.3f },
        { VALFOEditor::custom, 0.3f, 0.0f },    { 42, 0.3f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (VALFOEditor::presetValue (c.shape, c.phase), c.value, 1e-5f) << c.shape << " " << c.phase;
}

TEST_F (LfoEditorTest, DoubleClickOnABuiltInShapeDrawsItsSamples)
{
    // The position inside the plot does not matter here: the double-click converts the shape and
    // adds no point of its own, so exactly nine remain.
    doubleClick (at (0.4f, 0.2f));
    ASSERT_EQ (calls.size(), 2u);
    // The switch to custom is reported before the points that belong to it.
    EXPECT_EQ (calls[0].what, "shape");
    EXPECT_EQ (calls[0].lfo, 0);
    EXPECT_EQ (calls[0].shape, 5);
    EXPECT_EQ (calls[1].what, "points");
    const auto& p = calls[1].points;
    ASSERT_EQ (p.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        // Nine points at steps of 1/8 include both ends, phase 0 and phase 1. Point 1 is sin(pi /
        // 4), about 0.7071.
        EXPECT_FLOAT_EQ (p[i].x, 0.125f * (float) i);
        EXPECT_NEAR (p[i].y, std::sin (juce::MathConstants<float>::twoPi * 0.125f * (float) i), 1e-5f);
    }
    EXPECT_NEAR (p[1].y, 0.70710678f, 1e-5f);
    EXPECT_EQ (shown().shape, VALFOEditor::custom);
    EXPECT_EQ (shown().points, p);
}

TEST_F (LfoEditorTest, PointsAreAddedUpToSixteenAndRemovedDownToTwo)
{
    shown().shape = VALFOEditor::custom; // the default three points
    doubleClick (at (0.25f, 0.5f));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (shown().points.size(), 4);
    EXPECT_NEAR (shown().points[1].x, 0.25f, 1e-4f);
    EXPECT_NEAR (shown().points[1].y, 0.5f, 1e-4f);

    // Twelve more points at phases 0.55 to 0.99 take the list from 4 to 16. The step of 0.04 has
    // to keep each click off the previous point, because a double-click on a point removes it and
    // the loop would not finish.
    for (int i = 0; shown().points.size() < 16; ++i)
        doubleClick (at (0.55f + 0.04f * (float) i, 0.0f));
    calls.clear();
    doubleClick (at (0.1f, -0.5f));
    EXPECT_TRUE (calls.empty()) << "the 17th point is refused";
    EXPECT_EQ (shown().points.size(), 16);
    for (int i = 1; i < 16; ++i)
        EXPECT_LT (shown().points[i - 1].x, shown().points[i].x);

    // Right press and double-click remove, but never the last two.
    while (shown().points.size() > 2)
    {
        // A copy, since the point is gone from the list by the time of the release. Index 1 is an
        // inner point while more than two remain, so the two ends are the ones left over.
        const auto p = shown().points[1];
        // Even counts use the right button and odd counts the double-click, so both ways of
        // removing are exercised seven times.
        if (shown().points.size() % 2 == 0)
            press (at (p.x, p.y), uitest::right());
        else
            doubleClick (at (p.x, p.y));
        release (at (p.x, p.y));
    }
    calls.clear();
    const auto last = shown().points;
    press (at (last[0].x, last[0].y), uitest::right());
    doubleClick (at (last[1].x, last[1].y));
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (shown().points, last);
}

TEST_F (LfoEditorTest, ADraggedPointKeepsClearOfItsNeighbours)
{
    shown().shape = VALFOEditor::custom;
    shown().points = VALFOEditor::LfoShape().points;
    press (at (0.5f, 1.0f));
    EXPECT_EQ (editor.getActivePoint(), 1);
    dragTo (at (-1.0f, 0.3f));
    // The neighbours lie at phases 0 and 1 and the point must stay 0.005 away from each, which
    // gives the limits 0.005 and 0.995. The value 3.0 is cut to 1.
    EXPECT_FLOAT_EQ (shown().points[1].x, 0.005f);
    EXPECT_NEAR (shown().points[1].y, 0.3f, 1e-4f);
    dragTo (at (2.0f, 3.0f));
    EXPECT_FLOAT_EQ (shown().points[1].x, 0.995f);
    EXPECT_EQ (shown().points[1].y, 1.0f);
    release ({});
    EXPECT_EQ (editor.getActivePoint(), -1);
    // Brings the middle point back to 0.5; left at 0.995 it would block the last point from moving
    // in to 0.8.
    press (at (0.995f, 1.0f));
    dragTo (at (0.5f, 1.0f));
    release ({});

    // The ends may move inwards; the curve then runs flat to the edges.
    press (at (0.0f, -1.0f));
    dragTo (at (0.3f, -0.5f));
    EXPECT_NEAR (shown().points[0].x, 0.3f, 1e-4f);
    release ({});
    press (at (1.0f, -1.0f));
    dragTo (at (0.8f, 0.5f));
    EXPECT_NEAR (shown().points[2].x, 0.8f, 1e-4f);
    release ({});
    ASSERT_FALSE (calls.empty());
    EXPECT_EQ (calls.back().what, "points");
    EXPECT_EQ (calls.back().points.size(), 3);

    const auto image = render (editor);
    uitest::savePng (image, "va_lfo_dragged");
    const auto blue = ColorPalette::accentBlue;
    // The tolerance allows for edge pixels of the line that are blended with the background.
    const auto isBlue = [&] (juce::Colour c) {
        return std::abs (c.getFloatBlue() - blue.getFloatBlue()) < 0.15f
               && std::abs (c.getFloatRed() - blue.getFloatRed()) < 0.15f;
    };
    // No point lies at either edge now. The first, at phase 0.3, has value -0.5 and the last, at
    // 0.8, has value 0.5, so the line must be found at those heights.
    const auto leftEdge = at (0.0f, -0.5f), rightEdge = at (1.0f, 0.5f);
    EXPECT_TRUE (isBlue (image.getPixelAt ((int) leftEdge.x + 1, (int) leftEdge.y)));
    EXPECT_TRUE (isBlue (image.getPixelAt ((int) rightEdge.x - 1, (int) rightEdge.y)));
}

TEST_F (LfoEditorTest, TabsSelectArmAndIgnoreDoubleClicks)
{
    press ({ 10, 9 });
    EXPECT_TRUE (calls.empty()) << "the selected tab calls nothing";
    EXPECT_EQ (editor.getDragSourceTab(), 0);
    release ({ 10, 9 });
    press ({ 130, 9 });
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].what, "select");
    EXPECT_EQ (calls[0].lfo, 2);
    EXPECT_EQ (editor.getSelectedLfo(), 2);
    release ({ 130, 9 });

    calls.clear();
    const auto before = shown().points;
    // Sent directly, without a press first, so only the double-click handler is tested. Taken for
    // a click in the plot, it would turn the sine into a custom shape.
    editor.mouseDoubleClick (uitest::mouse (editor, { 130, 9 }, { 130, 9 }, uitest::left(), false, 2));
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (shown().shape, VALFOEditor::sine);
    EXPECT_EQ (shown().points, before);
}

TEST_F (LfoEditorTest, AnEmptyCustomListDrawsNothingAndTakesAFirstPoint)
{
    shown().shape = VALFOEditor::custom;
    shown().points.clear();
    const auto image = render (editor);
    const auto centre = at (0.5f, 0.0f);
    // Sampled 20 pixels above the centre to stay off the middle of the plot; every other column at
    // that height must have the same colour if no curve is drawn.
    const auto frame = image.getPixelAt (20, (int) centre.y - 20);
    for (int x = 15; x < 230; x += 10)
        EXPECT_EQ (image.getPixelAt (x, (int) centre.y - 20), frame) << x;

    press (at (0.6f, 0.4f));
    dragTo (at (0.7f, 0.4f));
    EXPECT_TRUE (calls.empty());
    doubleClick (at (0.6f, 0.4f));
    ASSERT_EQ (shown().points.size(), 1);
    EXPECT_NEAR (shown().points[0].x, 0.6f, 1e-4f);
    EXPECT_EQ (calls.back().what, "points");
}

TEST_F (LfoEditorTest, RendersEachShape)
{
    const int shapes[] = { VALFOEditor::sine, VALFOEditor::triangle, VALFOEditor::saw, VALFOEditor::square,
                           VALFOEditor::sampleAndHold };
    juce::Image sheet (juce::Image::ARGB, 240 * 3, 140 * 2, true);
    {
        juce::Graphics g (sheet);
        for (int i = 0; i < 5; ++i)
        {
            editor.lfos[0].shape = shapes[i];
            g.drawImageAt (render (editor), 240 * (i % 3), 140 * (i / 3));
        }
        // Sample and hold is still selected from the loop, so this converts it to nine points. The
        // one at 2 * 0.125 = 0.25 has index 2, and the press grabs it without a release so that it
        // is drawn as active in the sixth cell.
        doubleClick (at (0.5f, 0.0f));
        press (at (0.25f, VALFOEditor::presetValue (VALFOEditor::sampleAndHold, 0.25f)));
        g.drawImageAt (render (editor), 480, 140);
    }
    uitest::savePng (sheet, "va_lfo_shapes");
    EXPECT_EQ (editor.getActivePoint(), 2);
}

TEST_F (LfoEditorTest, WithoutRoomToDrawThePointerMapsToNoPoint)
{
    editor.setSize (12, 34); // no plot width or height
    shown().shape = VALFOEditor::custom;
    const auto before = shown().points;
    press ({ 6, 27 });
    dragTo ({ 9, 22 });
    release ({ 9, 22 });
    doubleClick ({ 0, 20 });
    // Reports are allowed here, but a division by the missing width or height must not reach them.
    for (const auto& c : calls)
        for (const auto& p : c.points)
            EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
    EXPECT_EQ (shown().points.size(), before.size());
    EXPECT_EQ (shown().points[1], before[1]);

    // Neighbours closer than two gaps, as a loaded list may hold them: the
    // point between keeps its phase and only its value moves.
    editor.setSize (240, 140);
    // With a gap of 0.005 the middle point would have to lie above 0.498 + 0.005 = 0.503 and below
    // 0.504 - 0.005 = 0.499, an empty range. The phase therefore has to stay at 0.5 exactly.
    shown().points = { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (0.498f, -1.0f),
                       juce::Point<float> (0.5f, 0.0f), juce::Point<float> (0.504f, 1.0f),
                       juce::Point<float> (1.0f, 0.0f) };
    press (at (0.5f, 0.0f));
    // The neighbours are less than a pixel or so away sideways, and only their values of -1 and 1
    // keep them apart from the pressed point.
    ASSERT_EQ (editor.getActivePoint(), 2);
    dragTo (at (0.2f, 0.5f));
    EXPECT_EQ (shown().points[2].x, 0.5f);
    EXPECT_NEAR (shown().points[2].y, 0.5f, 1e-4f);
}
