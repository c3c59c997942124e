/*
 * Tests an envelope editor on two levels. Plain cases call its static geometry, curve and text
 * functions with chosen shapes, while fixture cases press, drag, double-click and hover on a live
 * editor. The fixture cases ask the editor's own geometry where a point or handle lies, act on
 * that spot, then compare the collected parameter reports and the stored shape with numbers worked
 * out from the same geometry. A drag changes the shape and so can move the geometry, which is why
 * positions and scales are read before the drag they serve.
 */
#include "ControlRig.h"

#include "synthpanels/VAEnvelopeEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Shape = VAEnvelopeEditor::EnvelopeShape;

namespace
{
using controltest::Report;
using controltest::render;

// The editor at the panel's size, driven through its own mouse handlers.
class EnvelopeEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP inside SetUp keeps the test body from running too, so the fixture cases need
        // no display check of their own.
        if (! uitest::haveDisplay())
            GTEST_SKIP() << "no display";
        // At this size the drawing area is 284 - 14 = 270 wide and 244 - 27 - 20 = 197 high, and a
        // tab is 71 wide. Coordinates written as plain numbers in the tests depend on it.
        editor.setSize (284, 244);
        editor.onParamChange = [this] (const juce::String& id, float v) { reports.push_back ({ id, v }); };
    }

    void press (juce::Point<float> at) { pointer.press (at); }
    void dragTo (juce::Point<float> at) { pointer.dragTo (at); }
    void release (juce::Point<float> at) { pointer.release (at); }
    void doubleClick (juce::Point<float> at) { pointer.doubleClick (at); }
    void hover (juce::Point<float> at)
    {
        editor.mouseMove (uitest::mouse (editor, at, at, juce::ModifierKeys(), false, 0));
    }
    // A live reference: it follows the selected tab and changes during a drag, so a test that
    // needs the old values must copy them.
    const Shape& shown() const { return editor.envelopes[(size_t) editor.getSelectedEnvelope()]; }

    // Must stay declared before pointer, which is built from it, because members are initialised
    // in declaration order.
    VAEnvelopeEditor editor;
    std::vector<Report> reports;
    controltest::Pointer pointer { editor, {} };
};
} // namespace

TEST (VAEnvelopeGeometry, SegmentsSpanTheirShareUnlessTheTimesAreTiny)
{
    struct Case
    {
        Shape shape;
        float span; // xR - xS + xD - 7
    };
    const float u = 284 - 14;
    // The first two shapes last 0.71 s and 10 s, yet both fill the full 0.82 * 270 = 221.4 pixels.
    // The third lasts only 0.003 s and gets 0.3 of that, 66.42 pixels, the same as if the total
    // were taken to be at least 0.01 s.
    const Case cases[] = {
        { Shape {}, 0.82f * u },
        { Shape { 5.0f, 3.0f, 0.2f, 2.0f, 0, 0, 0 }, 0.82f * u },
        { Shape { 0.001f, 0.001f, 0.0f, 0.001f, 0, 0, 0 }, 0.82f * u * 0.3f },
    };
    for (const auto& c : cases)
    {
        const auto g = VAEnvelopeEditor::geometryFor (284, 244, c.shape);
        // Attack and decay end at xD and the release runs from xS to xR, so this sum leaves out
        // the plateau, whose width does not depend on time.
        EXPECT_NEAR ((g.xD - 7.0f) + (g.xR - g.xS), c.span, 1e-3f);
        EXPECT_NEAR (g.xS - g.xD, 0.18f * u, 1e-3f) << "the plateau keeps its share";
        EXPECT_FLOAT_EQ (g.bottom, 27.0f + 197.0f);
        // y grows downwards: a sustain of 0.2 lies 39.4 pixels above the bottom at 224, so at
        // 184.6.
        EXPECT_FLOAT_EQ (g.yS, g.bottom - 197.0f * c.shape.sustain);
    }
    // Too small to draw: nothing divides by zero.
    const auto none = VAEnvelopeEditor::geometryFor (10, 30, Shape {});
    EXPECT_EQ (none.pixelsPerSecond, 0.0f);
    EXPECT_EQ (none.plotHeight, 0.0f);
    EXPECT_EQ (none.xR, 7.0f);
}

TEST (VAEnvelopeGeometry, CurvesAndHandles)
{
    const juce::Point<float> from (10, 200), to (110, 100);
    for (float t : { 0.25f, 0.5f, 0.75f })
        EXPECT_NEAR (VAEnvelopeEditor::segmentPoint (from, to, 0.0f, t).y, 200.0f - 100.0f * t, 1e-4f);
    // Curvature below 0.05 counts as straight.
    EXPECT_NEAR (VAEnvelopeEditor::segmentPoint (from, to, 0.04f, 0.5f).y, 150.0f, 1e-4f);

    Shape straight;
    straight.decayCurve = 0.0f;
    const auto g = VAEnvelopeEditor::geometryFor (284, 244, straight);
    const auto mid = g.handle (1, straight);
    // The handle sits halfway through its segment in time, which for a straight decay is also
    // halfway in height.
    EXPECT_NEAR (mid.x, (g.xA + g.xD) / 2.0f, 1e-4f);
    EXPECT_NEAR (mid.y, (g.top + g.yS) / 2.0f, 1e-4f);

    // The default decay curve (-0.69) falls fast: most of the drop is done by a quarter.
    Shape defaults;
    const auto d = VAEnvelopeEditor::geometryFor (284, 244, defaults);
    juce::Point<float> a, b;
    float h = 0.0f;
    d.segment (1, defaults, a, b, h);
    // The steepness is the curve setting times -10, here -0.69 * -10 = 6.9.
    EXPECT_NEAR (h, 6.9f, 1e-5f);
    const float quarter = (VAEnvelopeEditor::segmentPoint (a, b, h, 0.25f).y - a.y) / (b.y - a.y);
    // The share of the drop done at t is (1 - exp(-6.9 t)) / (1 - exp(-6.9)). At t = 0.25 that is
    // 0.8218 / 0.9990, about 0.823.
    EXPECT_GT (quarter, 0.8f);
    EXPECT_NEAR (VAEnvelopeEditor::segmentPoint (a, b, h, 1.0f).y, b.y, 1e-3f);
    const float handleShare = (d.handle (1, defaults).y - a.y) / (b.y - a.y);
    // The same formula at t = 0.5, about 0.969, so a strongly curved handle sits close to the
    // segment's end level.
    EXPECT_NEAR (handleShare, (1.0f - std::exp (-3.45f)) / (1.0f - std::exp (-6.9f)), 1e-5f);
    // The release falls the same way; the attack (curve 0) is straight.
    d.segment (2, defaults, a, b, h);
    EXPECT_NEAR (h, 6.9f, 1e-5f);
    d.segment (0, defaults, a, b, h);
    EXPECT_EQ (h, 0.0f);
    EXPECT_EQ (a, juce::Point<float> (7.0f, d.bottom));
}

TEST (VAEnvelopeReadout, TimesAndSustain)
{
    struct Case
    {
        Shape shape;
        const char* text;
    };
    // The unit is chosen before rounding, so 0.9996 s still counts as milliseconds and reads
    // 1000ms, while 1.0 s reads 1.00s. Halves round up: 0.125 gives 13%.
    const Case cases[] = {
        { Shape {}, "A 10ms   D 200ms   S 50%   R 500ms" },
        { Shape { 1.0f, 0.0015f, 0.125f, 2.5f, 0, 0, 0 }, "A 1.00s   D 2ms   S 13%   R 2.50s" },
        { Shape { 0.001f, 0.9996f, 1.0f, 10.0f, 0, 0, 0 }, "A 1ms   D 1000ms   S 100%   R 10.00s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VAEnvelopeEditor::readout (c.shape), c.text);
}

TEST_F (EnvelopeEditorTest, TabsSelectAndArmWithoutReporting)
{
    EXPECT_EQ (editor.getName(), "Envelopes");
    press ({ 30, 9 });
    EXPECT_EQ (editor.getDragSourceTab(), 0);
    EXPECT_EQ (editor.getSelectedEnvelope(), 0);
    release ({ 30, 9 });
    EXPECT_EQ (editor.getDragSourceTab(), -1);
    press ({ 71 * 3 + 5, 9 });
    EXPECT_EQ (editor.getSelectedEnvelope(), 3);
    EXPECT_EQ (editor.getDragSourceTab(), 3);
    // Without a drag container a drag past the threshold only disarms.
    dragTo ({ 71 * 3 + 5, 40 });
    EXPECT_EQ (editor.getDragSourceTab(), -1);
    EXPECT_TRUE (reports.empty());
}

TEST_F (EnvelopeEditorTest, AttackStopsAtItsLimits)
{
    const auto start = editor.geometry().point (0);
    press (start);
    // At the starting scale of roughly 312 pixels per second the whole range up to 10 s spans
    // about 3120 pixels, so 5000 overshoots either limit.
    dragTo (start - juce::Point<float> (5000, 0));
    EXPECT_FLOAT_EQ (shown().attack, 0.001f);
    dragTo (start + juce::Point<float> (5000, 0));
    EXPECT_FLOAT_EQ (shown().attack, 10.0f);
    release (start);
    // One report for each drag; the press and the release add none.
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[0].id, "env1_attack");
    EXPECT_FLOAT_EQ (reports[0].value, 0.001f);
    EXPECT_FLOAT_EQ (reports[1].value, 10.0f);
}

TEST_F (EnvelopeEditorTest, TimeDragsAreRelativeAtTheScaleOfTheMoment)
{
    press ({ 80, 9 }); // FILT
    // Taken before the drag, because a longer release changes the total time and with it
    // pixelsPerSecond.
    const auto g = editor.geometry();
    const auto start = g.point (2);
    press (start);
    dragTo (start + juce::Point<float> (10, 30));
    // 221.4 pixels over 0.71 s is about 311.8 pixels per second, so 10 pixels add 0.032 s and the
    // release becomes 0.532 s.
    EXPECT_NEAR (shown().release, 0.5f + 10.0f / g.pixelsPerSecond, 1e-5f);
    // The 30 pixels of vertical movement must not produce a report of their own.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].id, "env2_release");
}

TEST_F (EnvelopeEditorTest, TheDecayPointReportsDecayThenSustain)
{
    press ({ 150, 9 }); // ENV3
    const auto g = editor.geometry();
    const auto start = g.point (1);
    press (start);
    // The two axes work differently: x is an offset from the press and changes the decay, while y
    // is an absolute height that becomes the sustain.
    const juce::Point<float> to (start.x + 20, g.bottom - g.plotHeight * 0.75f);
    dragTo (to);
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[0].id, "env3_decay");
    EXPECT_NEAR (reports[0].value, 0.2f + 20.0f / g.pixelsPerSecond, 1e-5f);
    EXPECT_EQ (reports[1].id, "env3_sustain");
    EXPECT_NEAR (reports[1].value, 0.75f, 1e-5f);
    // Sustain follows the pointer's height, limited to 0..1.
    dragTo ({ to.x, 500 });
    EXPECT_EQ (shown().sustain, 0.0f);
    dragTo ({ to.x, -500 });
    EXPECT_EQ (shown().sustain, 1.0f);
}

TEST_F (EnvelopeEditorTest, HandlesFollowThePointerAndTheSustainLineItsHeight)
{
    auto g = editor.geometry();
    const auto handle = g.handle (1, shown());
    press (handle);
    dragTo (handle - juce::Point<float> (0, 20));
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].id, "env1_dcurve");
    // Moving up raises the curve by 2.5 for a full plot height: 20 / 197 * 2.5 is about 0.254,
    // giving -0.436.
    EXPECT_NEAR (reports[0].value, -0.69f + 2.5f / g.plotHeight * 20.0f, 1e-5f);
    dragTo (handle - juce::Point<float> (0, 2000));
    EXPECT_EQ (shown().decayCurve, 1.0f);
    release (handle);

    reports.clear();
    g = editor.geometry();
    // Three pixels below the line still grabs it. The offset is not kept, since the value then
    // follows the pointer's height exactly, and the sideways movement reports nothing.
    const juce::Point<float> plateau ((g.xD + g.xS) / 2.0f, g.yS + 3.0f);
    press (plateau);
    dragTo ({ plateau.x + 40, g.bottom - g.plotHeight * 0.3f });
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].id, "env1_sustain");
    EXPECT_NEAR (reports[0].value, 0.3f, 1e-5f);
    release (plateau);

    // A press on nothing drags nothing.
    reports.clear();
    press ({ 270, 40 });
    dragTo ({ 200, 100 });
    EXPECT_TRUE (reports.empty());
}

TEST_F (EnvelopeEditorTest, DoubleClickStraightensOnlyAHandle)
{
    const auto before = shown();
    const auto g = editor.geometry();
    // A corner point, an empty part of the plot and a tab: none of them may straighten a curve.
    for (const auto at : { g.point (1), juce::Point<float> (250, 60), juce::Point<float> (30, 9) })
        doubleClick (at);
    EXPECT_TRUE (reports.empty());
    EXPECT_EQ (shown().decayCurve, before.decayCurve);
    EXPECT_EQ (shown().attack, before.attack);

    doubleClick (g.handle (2, shown()));
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].id, "env1_rcurve");
    EXPECT_EQ (reports[0].value, 0.0f);
    EXPECT_EQ (shown().releaseCurve, 0.0f);
}

TEST_F (EnvelopeEditorTest, HoverPicksAPointBeforeAHandle)
{
    const auto g = editor.geometry();
    hover (g.point (2) + juce::Point<float> (2, -2));
    EXPECT_EQ (editor.getHoverPoint(), 2);
    EXPECT_EQ (editor.getHoverCurve(), -1);
    hover (g.handle (1, shown()));
    EXPECT_EQ (editor.getHoverPoint(), -1);
    EXPECT_EQ (editor.getHoverCurve(), 1);
    EXPECT_EQ (editor.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    hover ({ 270, 40 });
    EXPECT_EQ (editor.getHoverCurve(), -1);
    EXPECT_EQ (editor.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    hover (g.point (0));
    // Leaving must clear the hover by itself, as no further move arrives to do it.
    editor.mouseExit (uitest::mouse (editor, { 300, 40 }, { 300, 40 }, {}, false, 0));
    EXPECT_EQ (editor.getHoverPoint(), -1);
}

TEST_F (EnvelopeEditorTest, RendersHoveredAndDragged)
{
    hover (editor.geometry().point (1));
    uitest::savePng (render (editor), "va_envelope_hovered");
    const auto g = editor.geometry();
    const auto at = g.point (1);
    // The hovered corner is drawn white.
    EXPECT_GT (render (editor).getPixelAt ((int) at.x, (int) at.y).getBrightness(), 0.9f);

    press ({ 80, 9 });
    const auto handle = editor.geometry().handle (1, shown());
    press (handle);
    dragTo (handle + juce::Point<float> (0, 30));
    // The handle is looked up again because the drag has moved it along with the curve.
    hover (editor.geometry().handle (1, shown()));
    uitest::savePng (render (editor), "va_envelope_dragged");
    EXPECT_EQ (reports.back().id, "env2_dcurve");
}

TEST_F (EnvelopeEditorTest, WithoutRoomToDrawADragReportsNoNonsense)
{
    for (const auto size : { juce::Point<int> (14, 244), juce::Point<int> (10, 30), juce::Point<int> (284, 47) })
    {
        editor.setSize (size.x, size.y);
        // Earlier drags may have changed the shape, so each size starts from the defaults.
        editor.envelopes[0] = {};
        const auto g = editor.geometry();
        for (const auto start : { g.point (0), g.point (1), g.point (2), g.handle (1, shown()),
                                  juce::Point<float> ((g.xD + g.xS) / 2.0f, g.yS) })
        {
            press (start);
            dragTo (start + juce::Point<float> (25, -25));
            release (start);
        }
    }
    for (const auto& r : reports)
        EXPECT_TRUE (std::isfinite (r.value)) << r.id;
    // The shape was last reset for size 284 by 47, where the plot height is 47 - 27 - 20 = 0. With
    // no height to measure against, vertical drags must leave sustain and curve at their defaults.
    EXPECT_EQ (editor.envelopes[0].sustain, 0.5f);
    EXPECT_EQ (editor.envelopes[0].decayCurve, -0.69f);
}
