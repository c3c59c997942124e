/*
 * Drives the draggable controls by calling their mouse handlers with made-up events, in a real
 * desktop window because the controls hide and move the pointer. A test puts a control in the
 * window, presses, moves in small steps and releases; each move returns the point it reached,
 * which the next move or the release must be given. The number field, combo box and cycle button
 * are checked through their visible results and through their drag state, while CursorFreezeDrag,
 * which limits and re-centres the pointer movement, is also tested alone. At the end of a drag the
 * freeze has to be off again.
 */
#include "GuiRig.h"

#include "ui/DraggableFields.h"

#include <gtest/gtest.h>

using namespace uitest;

// Controls sit at screen (200, 800), clear of the window's 24-pixel edge band.
class DragFieldsTest : public ::testing::Test
{
protected:
    DragFieldsTest() { prepareXServerForWindows(); }

    // A skip in SetUp keeps the test body from running, so the bodies and helpers can use `window`
    // without a null check.
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<DesktopWindow> (juce::Rectangle<int> (100, 0, 700, 1000));
    }

    template <typename C>
    void put (C& c)
    {
        // With the window's left edge at screen x 100, this gives the screen position 200, 800.
        // The tests' controls are locals and die before the fixture's window, leaving it as they
        // go.
        c.setBounds (100, 800, 80, 24);
        window->addAndMakeVisible (c);
    }

    // Press at (10, 12), then move vertically by `dy` in steps of at most `step` pixels.
    template <typename C>
    juce::Point<float> pressAndMove (C& c, float dy, juce::ModifierKeys mods = left(), float step = 8.0f)
    {
        const juce::Point<float> down (10, 12);
        c.mouseDown (mouse (c, down, down, mods, false));
        return move (c, down, dy, mods, step);
    }

    // Continues a drag from `from`, with the press point unchanged at (10, 12). The distance is
    // split because one event counts for at most 24 pixels: a single jump of 80 would be cut
    // short.
    template <typename C>
    juce::Point<float> move (C& c, juce::Point<float> from, float dy, juce::ModifierKeys mods = left(),
                             float step = 8.0f)
    {
        return dragBy (c, { 10, 12 }, from, dy, mods, step);
    }

    template <typename C>
    void releaseAt (C& c, juce::Point<float> at)
    {
        c.mouseUp (mouse (c, at, { 10, 12 }, left()));
    }

    // Declared before the window, so it is destroyed after it and JUCE is still running when the
    // window closes.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<DesktopWindow> window;
};

TEST_F (DragFieldsTest, NumberFieldStepsByPixelsAndCommitsOnRelease)
{
    struct Case
    {
        juce::ModifierKeys mods;
        const char* shown;
        double committed;
    };
    // After the 4-pixel start of the drag, 80 pixels up: 10 steps, or 20 pixels' worth (2.5 -> 3) with Shift.
    const Case cases[] = { { left(), "30", 30.0 }, { shiftLeft(), "23", 23.0 } };
    // 80 pixels for 10 steps is 8 pixels a step. Shift counts a quarter of the movement: 20 / 8 =
    // 2.5, rounded to 3, so 20 becomes 23.
    for (const auto& c : cases)
    {
        DraggableNumberField field;
        put (field);
        field.configure (0, 100, 1, 0, {});
        field.dragEnabled = true;
        field.setText ("20");
        std::vector<double> commits;
        field.onDragCommit = [&] (double v) { commits.push_back (v); };

        auto at = pressAndMove (field, -4.0f, c.mods);
        EXPECT_TRUE (field.dragging);
        EXPECT_EQ (field.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
        at = move (field, at, -80.0f, c.mods);
        EXPECT_EQ (field.getText(), juce::String (c.shown));
        // The text follows the drag at once, but the callback waits for the release, so one drag
        // gives one commit.
        EXPECT_TRUE (commits.empty());
        releaseAt (field, at);
        EXPECT_EQ (commits, std::vector<double> { c.committed });
        // The release has to clear the whole drag state, or the next press would begin with values
        // from this drag.
        EXPECT_FALSE (field.armed || field.dragging || field.hasDragValue);
        EXPECT_FALSE (field.freeze.active);
        EXPECT_NE (field.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
    }
}

TEST_F (DragFieldsTest, NumberFieldReadsItsStartFromTheText)
{
    struct Case
    {
        const char* text;
        const char* suffix;
        double minimum;
        double start;
    };
    // The number is read with the suffix and outer spaces ignored, then clamped to the range.
    // "abc" reads as 0 and the minimum 5 lifts it to 5; "500" comes down to 100.
    const Case cases[] = {
        { "25%", "%", -100, 25 },
        { " 12 DB ", " dB", -60, 12 }, // the suffix matches in any case
        { "abc", "", 5, 5 },           // no number: 0, clamped to the minimum
        { "500", "", 0, 100 },         // clamped to the maximum
    };
    for (const auto& c : cases)
    {
        DraggableNumberField field;
        put (field);
        field.configure (c.minimum, 100, 1, 0, c.suffix);
        field.dragEnabled = true;
        field.setText (c.text);
        // Pressed but not moved: the start value is taken on the press, before it is known whether
        // a drag will follow.
        field.mouseDown (mouse (field, { 10, 12 }, { 10, 12 }, left(), false));
        EXPECT_DOUBLE_EQ (field.dragStartValue, c.start) << c.text;
        EXPECT_TRUE (field.armed);
        field.mouseUp (mouse (field, { 10, 12 }, { 10, 12 }, left(), false));
    }
}

TEST_F (DragFieldsTest, NumberFieldBackAtTheStartCommitsNothing)
{
    DraggableNumberField field;
    put (field);
    field.configure (20, 999, 1, 1, " bpm");
    // With 10 pixels a step, the 30 pixels below are 3 steps, so 120.0 goes to 123.0 and back.
    field.pixelsPerStep = 10;
    field.dragEnabled = true;
    field.setText ("120.0 bpm");
    int commits = 0;
    field.onDragCommit = [&] (double) { ++commits; };

    auto at = pressAndMove (field, -4.0f);
    at = move (field, at, -30.0f);
    EXPECT_EQ (field.getText(), juce::String ("123.0 bpm"));
    at = move (field, at, 30.0f);
    EXPECT_EQ (field.getText(), juce::String ("120.0 bpm"));
    releaseAt (field, at);
    // What counts is the value at the release compared with the one at the press; passing through
    // 123 in between is no change.
    EXPECT_EQ (commits, 0);

    // A press and release without movement is a caret placement, no drag.
    field.mouseDown (mouse (field, { 10, 12 }, { 10, 12 }, left(), false));
    // Two pixels are too few to start a drag; the moves above needed four.
    field.mouseDrag (mouse (field, { 10, 10 }, { 10, 12 }, left()));
    EXPECT_FALSE (field.dragging);
    field.mouseUp (mouse (field, { 10, 10 }, { 10, 12 }, left()));
    EXPECT_EQ (commits, 0);
}

TEST_F (DragFieldsTest, NumberFieldWithoutDragSelectsText)
{
    DraggableNumberField field;
    put (field);
    field.configure (0, 100000, 1, 0, {});
    field.setText ("12345");
    // dragEnabled is left at its default, so the press goes to ordinary text editing and does not
    // arm a drag.
    field.mouseDown (mouse (field, { 2, 12 }, { 2, 12 }, left(), false));
    field.mouseDrag (mouse (field, { 78, 12 }, { 2, 12 }, left()));
    // Far above the field, where an enabled drag would have changed the number; here the text has
    // to stay as it is.
    field.mouseDrag (mouse (field, { 78, -40 }, { 2, 12 }, left()));
    EXPECT_FALSE (field.armed);
    EXPECT_GT (field.getHighlightedRegion().getLength(), 0);
    EXPECT_EQ (field.getText(), juce::String ("12345"));
    field.mouseUp (mouse (field, { 78, -40 }, { 2, 12 }, left()));
}

TEST_F (DragFieldsTest, FreezeClampsEachEventAndRecentresAtTheEdge)
{
    juce::Component c;
    c.setBounds (100, 400, 80, 24);
    window->addAndMakeVisible (c);
    CursorFreezeDrag freeze;
    EXPECT_EQ (freeze.update (c, mouse (c, { 10, 10 }, { 10, 10 })), juce::Point<float>()) << "not active";

    // The press point on screen: the component lies at (200, 400), plus (10, 10) within it.
    freeze.begin ({ 210.0f, 410.0f });
    // The pointer goes from y 410 to 310. The result is cut to 24, but `last` takes the true
    // position; otherwise the next call would report the remaining 76 pixels.
    EXPECT_EQ (freeze.update (c, mouse (c, { 10, -90 }, { 10, 10 })), juce::Point<float> (0, -24)) << "100 px up";
    EXPECT_EQ (freeze.update (c, mouse (c, { 110, -90 }, { 10, 10 })), juce::Point<float> (24, 0));
    // From (310, 310) to (305, 320): small movements pass unclamped, and the result proves that
    // `last` had followed the pointer.
    EXPECT_EQ (freeze.update (c, mouse (c, { 105, -80 }, { 10, 10 })), juce::Point<float> (-5, 10));
    EXPECT_EQ (freeze.last, juce::Point<float> (305.0f, 320.0f));

    // Within 24 pixels of each edge of the window (screen 100..800 x 0..1000).
    const juce::Point<float> nearEdges[] = { { -80, 10 }, { 10, -385 }, { 590, 10 }, { 10, 580 } };
    // On screen these are (120, 410), (210, 15), (790, 410) and (210, 980), at 20, 15, 10 and 20
    // pixels from the left, top, right and bottom edges.
    for (auto local : nearEdges)
    {
        freeze.update (c, mouse (c, local, { 10, 10 }));
        // Pointer and `last` go back to the start together, so the jump itself is not counted as
        // movement by the next event.
        EXPECT_EQ (freeze.last, freeze.start) << local.toString();
        EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (210, 410)) << local.toString();
        // Moves the pointer away, so the position check in the next pass can succeed only if the
        // pointer is set again.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 0, 0 });
    }
    freeze.end();
    EXPECT_FALSE (freeze.active);
}

TEST_F (DragFieldsTest, ComboBoxStepsThroughItsItems)
{
    DraggableComboBox box;
    put (box);
    int changes = 0;
    box.onChange = [&] { ++changes; };

    // One item: drags do nothing; the release opens the list.
    box.addItem ("only", 1);
    auto at = pressAndMove (box, 40.0f, left(), 5.0f);
    EXPECT_FALSE (box.drag.dragging);
    EXPECT_EQ (box.getSelectedItemIndex(), -1);
    releaseAt (box, at);
    EXPECT_TRUE (box.isPopupActive());
    // Closes the list that the release opened, so it cannot stay up and affect the popup checks
    // below.
    box.hidePopup();
    juce::PopupMenu::dismissAllActiveMenus();

    for (int i = 2; i <= 5; ++i)
        box.addItem ("item " + juce::String (i), i);

    // Nothing selected: 20 pixels down selects the first item.
    at = pressAndMove (box, 20.0f, left(), 5.0f);
    // A step takes 18 pixels, so 20 are enough for one. "Nothing selected" is index -1, and one
    // step down from there is 0.
    EXPECT_TRUE (box.drag.dragging);
    EXPECT_EQ (box.getSelectedItemIndex(), 0);
    EXPECT_EQ (changes, 1) << "sent at once";
    releaseAt (box, at);
    EXPECT_FALSE (box.isPopupActive()) << "a drag does not open the list";

    // 40 pixels: two items, 4 pixels left over.
    box.setSelectedItemIndex (1, juce::dontSendNotification);
    at = pressAndMove (box, 40.0f, left(), 5.0f);
    // 40 = 2 x 18 + 4, so index 1 becomes 3 and the 4 pixels are kept for the next movement of the
    // same drag.
    EXPECT_EQ (box.getSelectedItemIndex(), 3);
    EXPECT_FLOAT_EQ (box.drag.pixelOffset, 4.0f);
    at = move (box, at, 100.0f, left(), 5.0f);
    EXPECT_EQ (box.getSelectedItemIndex(), 4) << "clamped at the last item";
    releaseAt (box, at);

    // Shift: 36 pixels a step, upwards.
    at = pressAndMove (box, -40.0f, shiftLeft(), 5.0f);
    // 40 pixels hold one step of 36, so the selection goes from 4 to 3; without Shift it would
    // have gone to 2.
    EXPECT_EQ (box.getSelectedItemIndex(), 3);
    releaseAt (box, at);

    // Nothing selected and upwards: the last item.
    box.setSelectedItemIndex (-1, juce::dontSendNotification);
    at = pressAndMove (box, -20.0f, left(), 5.0f);
    EXPECT_EQ (box.getSelectedItemIndex(), 4);
    releaseAt (box, at);
    EXPECT_FALSE (box.drag.freeze.active);
}

TEST_F (DragFieldsTest, CycleButtonStepsByDragAndClicksOnAPlainRelease)
{
    DragCycleButton button;
    put (button);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    // Without onDragStep a drag is ignored, and the release still clicks, after the handler.
    auto at = pressAndMove (button, 40.0f, left(), 5.0f);
    EXPECT_FALSE (button.drag.dragging);
    releaseAt (button, at);
    // The click is not sent inside mouseUp but arrives through the message loop, so it has to be
    // pumped for.
    EXPECT_EQ (clicks, 0);
    EXPECT_TRUE (pumpUntil ([&] { return clicks == 1; }));

    std::vector<int> steps;
    button.onDragStep = [&] (int direction) { steps.push_back (direction); };
    at = pressAndMove (button, 40.0f, left(), 5.0f);
    // One call per step with the direction as 1 or -1: 40 pixels down are two steps, with 4 pixels
    // left over.
    EXPECT_EQ (steps, (std::vector<int> { 1, 1 }));
    at = move (button, at, -22.0f, left(), 5.0f);
    // The 4 pixels left over count against the way back: 4 - 22 = -18, exactly one step up, which
    // leaves the offset at 0.
    EXPECT_EQ (steps, (std::vector<int> { 1, 1, -1 }));
    at = move (button, at, -100.0f, shiftLeft(), 100.0f); // one 100-pixel jump counts 24
    EXPECT_EQ (steps.size(), 3u);
    // The 24 pixels are kept but stay below the 36 that a step needs with Shift, so no step was
    // sent.
    EXPECT_FLOAT_EQ (button.drag.pixelOffset, -24.0f);
    releaseAt (button, at);
    // Gives a click that was wrongly sent time to arrive; the one counted is from the plain
    // release at the beginning.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (clicks, 1) << "a drag sends no click";
    EXPECT_FALSE (button.drag.freeze.active);
}
