/*
 * Checks that the limits of an editor's constrainer hold for the area inside a window's border,
 * not for the whole window. A small subclass supplies the editor constrainer and a border, 28
 * pixels at the top where one is set. checkBounds corrects the requested rectangle in place, and
 * its four flags name the stretched edges in the order top, left, bottom, right.
 */
#include "shell/BorderedBoundsConstrainer.h"

#include <gtest/gtest.h>

namespace
{
struct TestConstrainer final : ZibroShell::BorderedBoundsConstrainer
{
    // Not owned. Null means there is no editor constrainer, the case of the last test.
    juce::ComponentBoundsConstrainer* inner = nullptr;
    juce::BorderSize<int> border;
    juce::ComponentBoundsConstrainer* getWrappedConstrainer() const override { return inner; }
    juce::BorderSize<int> getAdditionalBorder() const override { return border; }
};
} // namespace

TEST (BorderedBoundsConstrainer, EditorLimitsApplyToTheAreaInsideTheBorder)
{
    juce::ComponentBoundsConstrainer editorLimits;
    editorLimits.setSizeLimits (400, 300, 1000, 800);
    TestConstrainer c;
    c.inner = &editorLimits;
    c.border = juce::BorderSize<int> (28, 0, 0, 0);

    juce::Rectangle<int> bounds (10, 10, 200, 100);
    c.checkBounds (bounds, { 10, 10, 500, 500 }, {}, false, false, true, true);
    EXPECT_EQ (bounds, juce::Rectangle<int> (10, 10, 400, 328)); // 300 of editor plus the 28-pixel bar

    bounds = { 0, 0, 3000, 3000 };
    c.checkBounds (bounds, { 0, 0, 500, 500 }, {}, false, false, true, true);
    // The width is cut to 1000, as the border has no sides, and the height to 800 + 28 = 828.
    EXPECT_EQ (bounds, juce::Rectangle<int> (0, 0, 1000, 828));
}

TEST (BorderedBoundsConstrainer, FixedAspectOfTheEditorIgnoresTheBar)
{
    juce::ComponentBoundsConstrainer editorLimits;
    editorLimits.setFixedAspectRatio (2.0);
    TestConstrainer c;
    c.inner = &editorLimits;
    c.border = juce::BorderSize<int> (28, 0, 0, 0);
    juce::Rectangle<int> bounds (0, 0, 800, 600);
    // Only the right edge is stretched, so the width leads: 800 / 2.0 = 400 for the editor, with
    // the bar on top of that.
    c.checkBounds (bounds, { 0, 0, 600, 328 }, {}, false, false, false, true);
    EXPECT_EQ (bounds.getWidth(), 800);
    EXPECT_EQ (bounds.getHeight() - 28, 400);
}

TEST (BorderedBoundsConstrainer, WithoutAnEditorConstrainerItsOwnLimitsHold)
{
    TestConstrainer c;
    c.setSizeLimits (100, 100, 500, 500);
    juce::Rectangle<int> bounds (0, 0, 50, 900);
    c.checkBounds (bounds, { 0, 0, 200, 200 }, {}, false, false, true, true);
    EXPECT_EQ (bounds, juce::Rectangle<int> (0, 0, 100, 500));
}
