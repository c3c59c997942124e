/*
 * Drives a floating panel with hand-made mouse and key events inside an 800 x 600 desktop window
 * and checks where it ends up, what it stores and when it asks to be closed. The fixture gives
 * each test a new panel at (200, 100), 400 x 320, which the test moves through the two drag
 * helpers or by setting bounds directly. The panel reports its bounds through a rectangle the
 * fixture owns, so many checks read that rectangle beside the panel itself.
 */
#include "GuiRig.h"

#include "ui/FloatingPanel.h"

#include <gtest/gtest.h>

using namespace uitest;

// An 800 x 600 stand-in for the editor with a 300 x 260 minimum panel inside.
class FloatingPanelTest : public ::testing::Test
{
protected:
    FloatingPanelTest() { prepareXServerForWindows(); }

    // Order matters: addChildComponent leaves the panel invisible, so its first bounds arrive
    // while it is hidden and `stored` stays empty. Showing it before setBounds would store the
    // rectangle and break the first check of the layout test.
    void SetUp() override
    {
        // The skip returns from SetUp with `panel` still null; googletest then leaves the test
        // body out, so no test has to check the pointer.
        if (! haveDisplay())
            GTEST_SKIP() << "no display";
        editor = std::make_unique<DesktopWindow> (juce::Rectangle<int> (100, 100, 800, 600));
        panel = std::make_unique<FloatingPanel> (content, "Chords", stored, 300, 260);
        editor->addChildComponent (*panel);
        panel->setBounds (200, 100, 400, 320);
        panel->setVisible (true);
    }

    // `by` is how far the pointer travels; the panel may move less when an edge stops it.
    // Positions are local to the panel, and one drag event covers the whole way.
    void dragPanel (juce::Point<float> by)
    {
        const juce::Point<float> down (60, 10); // in the title bar
        panel->mouseDown (mouse (*panel, down, down, left(), false));
        panel->mouseDrag (mouse (*panel, down + by, down, left()));
        panel->mouseUp (mouse (*panel, down + by, down, left()));
    }

    void dragCorner (juce::Point<float> by)
    {
        juce::Component& grip = panel->getResizer();
        // The middle of the 16 x 16 grip.
        const juce::Point<float> down (8, 8);
        grip.mouseDown (mouse (grip, down, down, left(), false));
        grip.mouseDrag (mouse (grip, down + by, down, left()));
        grip.mouseUp (mouse (grip, down + by, down, left()));
    }

    // Members are destroyed from the bottom up: the panel goes before the rectangle, content and
    // editor it works with, and JUCE shuts down last.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<DesktopWindow> editor;
    juce::Component content;
    juce::Rectangle<int> stored;
    std::unique_ptr<FloatingPanel> panel;
};

TEST_F (FloatingPanelTest, LaysOutTitleCloseButtonContentAndGrip)
{
    EXPECT_TRUE (stored.isEmpty()) << "placed while hidden: not stored";
    // Setting unchanged bounds triggers no resize callback, so the height goes to 321 and back to
    // 320.
    panel->setBounds (200, 100, 400, 320 + 1);
    panel->setBounds (200, 100, 400, 320);
    EXPECT_EQ (stored, juce::Rectangle<int> (200, 100, 400, 320)) << "a visible resize is stored";
    // Right edge less margin and size: 400 - 3 - 20 = 377. Below, the 26 pixel title leaves 320 -
    // 26 = 294 for the content.
    EXPECT_EQ (panel->getCloseButton().getBounds(), juce::Rectangle<int> (377, 3, 20, 20));
    EXPECT_EQ (panel->getCloseButton().getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x00d7));
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 26, 400, 294));
    EXPECT_EQ (panel->getResizer().getBounds(), juce::Rectangle<int> (384, 304, 16, 16));
    EXPECT_GT (panel->getIndexOfChildComponent (&panel->getResizer()), panel->getIndexOfChildComponent (&content))
        << "the grip lies above the content";
    EXPECT_TRUE (panel->getWantsKeyboardFocus());

    // Lower than the title bar: all of it is title, the content gets nothing.
    panel->setBounds (0, 0, 300, 20);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 20, 300, 0));
    // The 3 pixel margin is kept above and below, so the height shrinks to 20 - 6 = 14.
    EXPECT_EQ (panel->getCloseButton().getBounds(), juce::Rectangle<int> (277, 3, 20, 14));
    panel->setBounds (0, 0, 10, 10);
    EXPECT_EQ (panel->getCloseButton().getBounds(), juce::Rectangle<int> (3, 3, 4, 4));
}

TEST_F (FloatingPanelTest, DraggingStopsAtEveryEdgeAndIsStoredAtOnce)
{
    const std::pair<juce::Point<float>, juce::Point<int>> cases[] = {
        { { 50, 30 }, { 250, 130 } },      // free move
        { { -900, 0 }, { 0, 100 } },       // left edge
        { { 0, -900 }, { 200, 0 } },       // top edge
        { { 900, 0 }, { 400, 100 } },      // right edge: 800 - 400
        { { 0, 900 }, { 200, 280 } },      // bottom edge: 600 - 320
        { { 900, 900 }, { 400, 280 } },
    };
    for (auto [by, expected] : cases)
    {
        // Each case starts from the same place, so a clamped result does not carry over into the
        // next.
        panel->setBounds (200, 100, 400, 320);
        dragPanel (by);
        EXPECT_EQ (panel->getPosition(), expected) << by.toString();
        EXPECT_EQ (panel->getWidth(), 400);
        EXPECT_EQ (stored, panel->getBounds()) << by.toString();
    }
}

TEST_F (FloatingPanelTest, TheGripKeepsTheMinimumAndTheParent)
{
    dragCorner ({ -500, -500 });
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (200, 100, 300, 260));
    EXPECT_EQ (stored, panel->getBounds());

    // This starts from the 300 x 260 panel left by the first drag; the limits are 800 - 200 = 600
    // and 600 - 100 = 500.
    dragCorner ({ 1000, 1000 });
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (200, 100, 600, 500)) << "up to the editor's edges";
    EXPECT_EQ (stored, panel->getBounds());
}

TEST_F (FloatingPanelTest, EscapeAndTheCloseButtonCallOnClose)
{
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "swallowed without onClose";
    EXPECT_TRUE (panel->isVisible()) << "the panel does not hide itself";
    panel->getCloseButton().onClick(); // nothing set: nothing happens

    int closes = 0;
    panel->onClose = [&] {
        ++closes;
        panel->setVisible (false);
    };
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (closes, 1);
    // The panel is already hidden by the Escape above, yet a direct call of the button's handler
    // still reaches onClose.
    panel->getCloseButton().onClick();
    EXPECT_EQ (closes, 2);
}

TEST_F (FloatingPanelTest, AHiddenPanelLeavesTheRectangleAlone)
{
    // Still the empty rectangle from SetUp. Rectangles compare position as well as size, so
    // storing (10, 10, 0, 400) would be noticed too.
    const auto before = stored;
    panel->setVisible (false);
    panel->setBounds (10, 10, 500, 400);
    EXPECT_EQ (stored, before);
    panel->setVisible (true);
    panel->setBounds (10, 10, 0, 400);
    EXPECT_EQ (stored, before) << "an empty size is not stored";
    panel->setBounds (10, 10, 350, 300);
    EXPECT_EQ (stored, juce::Rectangle<int> (10, 10, 350, 300));
}

TEST_F (FloatingPanelTest, TheContentOutlivesThePanel)
{
    panel.reset();
    EXPECT_EQ (content.getParentComponent(), nullptr);
    content.setBounds (0, 0, 10, 10); // still usable
}

// Content that paints nothing leaves the body opaque: a window behind never shows through.
TEST_F (FloatingPanelTest, TheBodyIsOpaqueUnderItsContent)
{
    // The picture starts fully transparent, so an alpha of 255 can only come from what the panel
    // paints. Both probes lie below the title bar and clear of the grip.
    juce::Image picture (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    juce::Graphics g (picture);
    panel->paintEntireComponent (g, false);
    for (const auto& at : { juce::Point<int> (200, 150), juce::Point<int> (10, 300) })
        EXPECT_EQ (picture.getPixelAt (at.x, at.y).getAlpha(), 255) << at.toString();
}
