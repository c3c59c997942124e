/*
 * Drives a TooltipSlider with mouse events made by hand and checks its value, drag state, cursor
 * and value popup. Events go straight to the slider's own handlers, so a test decides the path and
 * size of each movement. Positions are local to the slider, but the edge rule and the popup work
 * in screen coordinates, which is why the slider sits in a real window at a known place. A drag is
 * one press, several moves and a release, in that order. Timers are read or fired by hand, so no
 * test waits for a popup to hide.
 */
#include "GuiRig.h"

#include "ui/KnobTooltip.h"

#include <gtest/gtest.h>

using namespace uitest;

// A tall window so that long drags stay clear of its edges; the slider's
// press point sits at screen (220, 900).
class TooltipSliderTest : public ::testing::Test
{
protected:
    TooltipSliderTest() { prepareXServerForWindows(); }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests can use window without
        // checking it for null.
        if (! haveDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<DesktopWindow> (juce::Rectangle<int> (100, 0, 700, 1000));
        place (juce::Slider::LinearVertical, { 100, 850, 40, 100 });
    }

    // Sets the slider up from scratch: whatever value it had, it ends at 0 in a range of 0 to 1.
    // Tests call it again to move the slider to another spot in the window.
    void place (juce::Slider::SliderStyle style, juce::Rectangle<int> bounds)
    {
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        // Sends no notification, so preparing a test does not count as a change of value.
        slider.setValue (0.0, juce::dontSendNotification);
        slider.setBounds (bounds);
        window->addAndMakeVisible (slider);
    }

    // Presses at `at`, moves by `by` in steps of at most 8 pixels, does not release.
    void pressAndDrag (juce::Point<float> by, juce::ModifierKeys mods = left(), juce::Point<float> at = { 20, 50 })
    {
        slider.mouseDown (mouse (slider, at, at, mods, false));
        moveBy (by, mods, at, at);
    }

    // Splits the way into n equal events of at most step pixels: 150 pixels at step 8 give 19
    // events of about 7.9. This stays below the 24 pixels that one event may count. It returns the
    // end point, which the next call takes as from; down stays the original press. A zero movement
    // sends no event.
    juce::Point<float> moveBy (juce::Point<float> by, juce::ModifierKeys mods, juce::Point<float> down,
                               juce::Point<float> from, float step = 8.0f)
    {
        const int n = (int) std::ceil (std::max (std::abs (by.x), std::abs (by.y)) / step);
        for (int i = 1; i <= n; ++i)
            slider.mouseDrag (mouse (slider, from + by * ((float) i / (float) n), down, mods));
        return from + by;
    }

    void release (juce::Point<float> at = { 20, 50 }) { slider.mouseUp (mouse (slider, at, { 20, 50 }, left())); }

    // Destruction runs upwards from the slider: it leaves first, while its window still exists,
    // and JUCE shuts down last.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<DesktopWindow> window;
    TooltipSlider slider;
};

TEST_F (TooltipSliderTest, FullRangeTakes150PixelsOr600WithShift)
{
    struct Case
    {
        juce::Slider::SliderStyle style;
        juce::Point<float> by;
        juce::ModifierKeys mods;
        double expected;
    };
    // The expected value is pixels along the style's axis divided by 150, or by 600 with shift: 30
    // / 150 = 0.2 and 150 / 600 = 0.25. Upwards and to the right increase it. The bar style reads
    // x alone, so (60, -100) gives 60 / 150 = 0.4.
    const Case cases[] = {
        { juce::Slider::LinearVertical, { 0, -150 }, left(), 1.0 },
        { juce::Slider::LinearVertical, { 0, -75 }, left(), 0.5 },
        { juce::Slider::RotaryHorizontalVerticalDrag, { 0, -150 }, left(), 1.0 },
        { juce::Slider::RotaryHorizontalDrag, { 0, -30 }, left(), 0.2 }, // every knob drags vertically
        { juce::Slider::LinearVertical, { 0, -150 }, shiftLeft(), 0.25 },
        { juce::Slider::RotaryVerticalDrag, { 0, -600 }, shiftLeft(), 1.0 },
        { juce::Slider::LinearHorizontal, { 150, 0 }, left(), 1.0 },
        { juce::Slider::LinearBar, { 60, -100 }, left(), 0.4 },
    };
    for (const auto& c : cases)
    {
        slider.setSliderStyle (c.style);
        // All cases share one slider, so the value goes back to 0 or the drags would add up.
        slider.setValue (0.0, juce::dontSendNotification);
        pressAndDrag (c.by, c.mods);
        EXPECT_TRUE (slider.dragging);
        // The cursor is hidden just for the length of the drag; the release must bring it back.
        EXPECT_EQ (slider.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
        EXPECT_NEAR (slider.getValue(), c.expected, 1e-9) << c.style;
        release();
        EXPECT_FALSE (slider.dragging);
        EXPECT_FALSE (slider.cursorHidden);
        EXPECT_EQ (slider.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    }
}

// The relative drag replaces the toolkit's, so it calls the slider's drag
// callbacks itself: once at the press, once at the release.
TEST_F (TooltipSliderTest, DragStartAndEndReachTheSlidersCallbacks)
{
    juce::StringArray calls;
    // Recording the value also pins down the order: the start comes before any movement (0.00) and
    // the end after the last one (75 / 150 = 0.50).
    slider.onDragStart = [&] { calls.add ("start " + juce::String (slider.getValue(), 2)); };
    slider.onDragEnd = [&] { calls.add ("end " + juce::String (slider.getValue(), 2)); };
    for (auto style : { juce::Slider::RotaryVerticalDrag, juce::Slider::LinearVertical })
    {
        calls.clear();
        slider.setSliderStyle (style);
        slider.setValue (0.0, juce::dontSendNotification);
        pressAndDrag ({ 0, -75 });
        release();
        EXPECT_EQ (calls.joinIntoString (", "), "start 0.00, end 0.50") << style;
    }
    calls.clear();
    slider.mouseDown (mouse (slider, { 20, 50 }, { 20, 50 }, right(), false));
    EXPECT_TRUE (calls.isEmpty()) << "a right press is no drag";
}

TEST_F (TooltipSliderTest, OneEventCountsAtMost24Pixels)
{
    slider.mouseDown (mouse (slider, { 20, 50 }, { 20, 50 }, left(), false));
    // A jump of 200 pixels in a single event moves the value by 24 / 150 = 0.16 and not to the end
    // of the range.
    slider.mouseDrag (mouse (slider, { 20, -150 }, { 20, 50 }, left()));
    EXPECT_NEAR (slider.getValue(), 24.0 / 150.0, 1e-9);
    release();
}

TEST_F (TooltipSliderTest, TravelPastTheEndIsNotStored)
{
    slider.setValue (0.5, juce::dontSendNotification);
    // From 0.5 the way of 300 pixels would lead to 2.5, so the value stops at 1.0 with 225 pixels
    // of travel left over.
    pressAndDrag ({ 0, -300 }, left());
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    // Were the surplus kept, these 15 pixels would only use up part of it and the value would stay
    // at 1.0. Instead it falls by 15 / 150 = 0.1 at once. The from points chain the moves: -250,
    // -235, 65.
    moveBy ({ 0, 15 }, left(), { 20, 50 }, { 20, -250 });
    EXPECT_NEAR (slider.getValue(), 0.9, 1e-9) << "reversing responds at once";
    moveBy ({ 0, 300 }, left(), { 20, 50 }, { 20, -235 });
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);
    moveBy ({ 0, -15 }, left(), { 20, 50 }, { 20, 65 });
    EXPECT_NEAR (slider.getValue(), 0.1, 1e-9);
    release();
}

TEST_F (TooltipSliderTest, NearTheWindowEdgeThePointerGoesBackWithoutAJump)
{
    // Press at screen y 100, 76 pixels below the 24-pixel edge band.
    place (juce::Slider::LinearVertical, { 100, 50, 40, 100 });
    slider.mouseDown (mouse (slider, { 20, 50 }, { 20, 50 }, left(), false));
    auto at = moveBy ({ 0, -72 }, left(), { 20, 50 }, { 20, 50 }); // screen y 28: not yet
    EXPECT_EQ (slider.lastDragCoordinate, 28.0f);
    // This step still counts in full, 80 pixels in all, and then the pointer is set back to the
    // press. lastDragCoordinate must move to 100 with it, or the way back would be taken for a
    // drag downwards.
    slider.mouseDrag (mouse (slider, at + juce::Point<float> (0, -8), { 20, 50 }, left())); // y 20: re-centred
    EXPECT_NEAR (slider.getValue(), 80.0 / 150.0, 1e-9);
    EXPECT_EQ (slider.lastDragCoordinate, 100.0f);
    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (220, 100)) << "the pointer is back at the press";

    // The next event comes from the press position: only its own movement counts.
    slider.mouseDrag (mouse (slider, { 20, 42 }, { 20, 50 }, left()));
    // Local y 42 is screen y 92, 8 pixels above the press, so the total is 80 + 8.
    EXPECT_NEAR (slider.getValue(), 88.0 / 150.0, 1e-9);
    release();
}

TEST_F (TooltipSliderTest, AnEmptyRangeShowsOnlyThePopup)
{
    // With equal ends there is no value to move through: the drag leaves the value and the pixel
    // offset alone, but still shows the popup.
    slider.setRange (0.5, 0.5);
    slider.setValue (0.5, juce::dontSendNotification);
    pressAndDrag ({ 0, -100 }, left());
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);
    EXPECT_EQ (slider.dragPixelOffset, 0.0);
    ASSERT_NE (slider.popup, nullptr);
    EXPECT_TRUE (slider.popup->isVisible());
    release();
}

TEST_F (TooltipSliderTest, RightPressGoesOnlyToOnRightClick)
{
    // Turns on JUCE's own right-click menu, to show that a right press does not reach it even
    // while onRightClick is empty.
    slider.setPopupMenuEnabled (true);
    slider.setValue (0.3, juce::dontSendNotification);
    slider.mouseDown (mouse (slider, { 20, 50 }, { 20, 50 }, right(), false));
    EXPECT_FALSE (slider.dragging);
    // The popup is made when it is first shown, so a null pointer proves that it was not shown so
    // far.
    EXPECT_EQ (slider.popup, nullptr) << "no popup, no toolkit menu";
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.3);

    int calls = 0;
    slider.onRightClick = [&] (const juce::MouseEvent& e) {
        ++calls;
        EXPECT_TRUE (e.mods.isRightButtonDown());
    };
    // With a handler set, the press calls it once and still starts no drag.
    slider.mouseDown (mouse (slider, { 20, 50 }, { 20, 50 }, right(), false));
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (slider.dragging);
    EXPECT_EQ (slider.popup, nullptr);
}

TEST_F (TooltipSliderTest, DoubleClickRestoresTheDefaultOrFallsBack)
{
    // Three steps in rising priority: with nothing set the value stays, then JUCE's return value
    // (0.3) is used, and a default from setDefaultValue (0.7) wins over it.
    slider.setValue (0.9, juce::dontSendNotification);
    slider.mouseDoubleClick (mouse (slider, { 20, 50 }, { 20, 50 }, left(), false, 2));
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.9) << "neither a default nor a toolkit return value";

    slider.setDoubleClickReturnValue (true, 0.3);
    slider.mouseDoubleClick (mouse (slider, { 20, 50 }, { 20, 50 }, left(), false, 2));
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.3) << "the toolkit's return value";

    slider.setDefaultValue (0.7);
    EXPECT_TRUE (slider.hasDefaultValue);
    slider.mouseDoubleClick (mouse (slider, { 20, 50 }, { 20, 50 }, left(), false, 2));
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.7);
    ASSERT_NE (slider.popup, nullptr);
    // Restoring the default shows the popup too, so the new value can be read.
    EXPECT_TRUE (slider.popup->isVisible());
}

TEST_F (TooltipSliderTest, PopupShowsTheFormattedValueAndHidesLater)
{
    slider.formatter = KnobFormatters::percent();
    slider.setValue (0.25, juce::dontSendNotification);
    EXPECT_EQ (slider.getTextFromValue (0.5), juce::String ("50%"));

    slider.mouseEnter (mouse (slider, { 20, 50 }, { 20, 50 }, {}, false));
    ASSERT_NE (slider.popup, nullptr);
    EXPECT_TRUE (slider.popup->isOnDesktop());
    EXPECT_EQ (slider.popup->getText(), juce::String ("25%"));
    EXPECT_FALSE (slider.isHideTimerRunning());

    // A synchronous notification updates the popup inside this call, without another mouse event.
    slider.setValue (0.75, juce::sendNotificationSync); // any change shows at once
    EXPECT_EQ (slider.popup->getText(), juce::String ("75%"));

    slider.mouseExit (mouse (slider, { 20, 150 }, { 20, 50 }, {}, false));
    EXPECT_TRUE (slider.isHideTimerRunning());
    EXPECT_EQ (slider.getHideTimerInterval(), 250);
    slider.mouseEnter (mouse (slider, { 20, 50 }, { 20, 50 }, {}, false));
    EXPECT_FALSE (slider.isHideTimerRunning()) << "showing again cancels the hide";

    // A wheel move has no release or exit to end it, so it starts a hide timer itself, with 800 ms
    // instead of the 250 ms after leaving.
    slider.mouseWheelMove (mouse (slider, { 20, 50 }, { 20, 50 }, {}, false), juce::MouseWheelDetails { 0, 0.5f, false, false, false });
    EXPECT_EQ (slider.getHideTimerInterval(), 800);
    // Stands in for the timer running out. It hides the popup and stops the timer, so it fires
    // only once.
    slider.timerCallback();
    EXPECT_FALSE (slider.popup->isVisible());
    EXPECT_FALSE (slider.isHideTimerRunning());

    // A release outside the slider hides it 250 ms later; inside it stays.
    pressAndDrag ({ 0, -10 }, left());
    release ({ 20, 50 });
    EXPECT_FALSE (slider.isHideTimerRunning());
    pressAndDrag ({ 0, -10 }, left());
    // The slider is 40 wide, so x 300 lies outside it, while (20, 50) in the release before was
    // inside.
    release ({ 300, 50 });
    EXPECT_EQ (slider.getHideTimerInterval(), 250);
}

TEST_F (TooltipSliderTest, PopupSitsAboveOrBelowAndStaysInTheWindow)
{
    // A fixed text keeps the popup's width independent of the slider's value.
    slider.formatter = [] (double) { return juce::String ("a value"); };
    // Middle of the window: centred 6 pixels above.
    place (juce::Slider::LinearVertical, { 300, 500, 40, 100 });
    slider.showPopup();
    const auto s = slider.getScreenBounds();
    auto p = slider.popup->getBounds();
    EXPECT_EQ (p.getBottom(), s.getY() - 6);
    EXPECT_EQ (p.getX(), s.getX() + s.getWidth() / 2 - p.getWidth() / 2);

    // Near the top: below instead.
    slider.setBounds (300, 10, 40, 100);
    slider.showPopup();
    p = slider.popup->getBounds();
    EXPECT_EQ (p.getY(), slider.getScreenBounds().getBottom() + 6);

    // Near the right edge: pushed left to stay 4 pixels inside.
    slider.setBounds (690, 500, 10, 100);
    slider.showPopup();
    p = slider.popup->getBounds();
    EXPECT_EQ (p.getRight(), window->getScreenBounds().getRight() - 4);
}
