/*
 * Gives a slider its own relative drag and a floating value label, and turns values into text.
 * mouseDown() sets dragging, and that flag decides whether mouseDrag() and mouseUp() run the
 * relative drag or pass the event to juce::Slider. showPopup() stops the hide timer, so a handler
 * that wants the label to disappear starts the timer after calling it; timerCallback() then hides
 * the label but keeps it for the next use. The KnobFormatters functions return closures that hold
 * their settings by value, so they can be stored in a slider's formatter.
 */
#include "ui/KnobTooltip.h"

#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <limits>

ValueTooltipPopup::ValueTooltipPopup()
{
    setInterceptsMouseClicks (false, false);
}

ValueTooltipPopup::~ValueTooltipPopup()
{
    if (isOnDesktop())
        removeFromDesktop();
}

void ValueTooltipPopup::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    // Text 30.6 px wide gives 30 + 18 = 48; anything under 23 px gets the minimum of 40.
    setSize (std::max (40, (int) ui::font (13.0f).getStringWidthFloat (text) + 18), 22);
    repaint();
}

void ValueTooltipPopup::paint (juce::Graphics& g)
{
    // The half pixel inset lets the 1 px outline fall on whole pixels inside the bounds.
    const juce::Rectangle<float> body (0.5f, 0.5f, (float) std::max (0, getWidth() - 1),
                                       (float) std::max (0, getHeight() - 1));
    g.setColour (juce::Colour (0xf01a1a1a));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (juce::Colour (0x80ffffff));
    g.drawRoundedRectangle (body, 4.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (ui::font (13.0f));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
namespace
{
// Styles with a single value to drag get the relative drag. The others, such as the two and three
// value styles and the increment buttons, keep the toolkit's handling, since one start value and
// one offset cannot describe them.
bool isRelativeDragStyle (juce::Slider::SliderStyle style)
{
    switch (style)
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearVertical:
        case juce::Slider::LinearBar:
        case juce::Slider::LinearBarVertical:
        case juce::Slider::Rotary:
        case juce::Slider::RotaryHorizontalDrag:
        case juce::Slider::RotaryVerticalDrag:
        case juce::Slider::RotaryHorizontalVerticalDrag: return true;
        default: return false;
    }
}

constexpr float maxPixelsPerEvent = 24.0f;
constexpr float edgeMargin = 24.0f;
} // namespace

TooltipSlider::TooltipSlider() = default;

TooltipSlider::~TooltipSlider()
{
    stopTimer();
}

void TooltipSlider::setDefaultValue (double value)
{
    defaultValue = value;
    hasDefaultValue = true;
}

juce::String TooltipSlider::getTextFromValue (double value)
{
    if (formatter)
        return formatter (value);
    return juce::Slider::getTextFromValue (value);
}

void TooltipSlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    showPopup();
}

void TooltipSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    // While a button is held the drag goes on outside the slider, so the label stays; mouseUp()
    // starts the timer if the release happens outside.
    if (! isMouseButtonDown())
        startTimer (250);
}

void TooltipSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick (e);
        return;
    }

    if (isRelativeDragStyle (getSliderStyle()))
    {
        const auto style = getSliderStyle();
        dragging = true;
        horizontalDrag = style == LinearHorizontal || style == LinearBar;
        dragStartValue = getValue();
        startedDragging();
        // The toolkit's own drag calls these; this drag replaces it.
        if (onDragStart)
            onDragStart();
        dragStartScreenPos = e.getScreenPosition().toFloat();
        cursorHidden = true;
        dragPixelOffset = 0.0;
        lastDragCoordinate = horizontalDrag ? dragStartScreenPos.x : dragStartScreenPos.y;
        setMouseCursor (juce::MouseCursor::NoCursor);
    }
    else
    {
        juce::Slider::mouseDown (e);
    }
    showPopup();
}

void TooltipSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
    {
        juce::Slider::mouseDrag (e);
        refreshPopup();
        return;
    }

    const double minimum = getMinimum(), maximum = getMaximum();
    const double range = maximum - minimum;
    // A slider without a span has nothing to drag over, and k below would divide by zero.
    if (range > 0.0)
    {
        const double pixelsForFullRange = e.mods.isShiftDown() ? 600.0 : 150.0;
        const auto screen = e.getScreenPosition().toFloat();
        const float c = horizontalDrag ? screen.x : screen.y;
        // A jump of 100 px counts as 24. lastDragCoordinate still moves on to c, so the rest is
        // dropped and not made up for by later events.
        const float delta = juce::jlimit (-maxPixelsPerEvent, maxPixelsPerEvent, c - lastDragCoordinate);
        dragPixelOffset += delta;
        lastDragCoordinate = c;

        // Back to the press position near the window's edge; the jump is not counted.
        if (auto* top = getTopLevelComponent())
        {
            const auto window = top->getScreenBounds().toFloat();
            const float nearEdge = horizontalDrag ? window.getX() : window.getY();
            const float farEdge = horizontalDrag ? window.getRight() : window.getBottom();
            if (c <= nearEdge + edgeMargin || c >= farEdge - edgeMargin)
            {
                auto source = e.source; // a handle: moving it moves the pointer
                source.setScreenPosition ({ (float) (int) dragStartScreenPos.x, (float) (int) dragStartScreenPos.y });
                // Take a press at y = 500 in a window that ends at 1000. At c = 980 the pointer is
                // put back, and a next event at 498 counts as -2; measured from 980 it would count
                // as -24.
                lastDragCoordinate = horizontalDrag ? dragStartScreenPos.x : dragStartScreenPos.y;
            }
        }

        // Screen y grows downwards, so the sign is turned for vertical drags to make an upward
        // movement raise the value.
        const double sign = horizontalDrag ? 1.0 : -1.0;
        const double k = pixelsForFullRange / range;
        // Clamped so that travel past an end accumulates nothing.
        const double a = (minimum - dragStartValue) * sign * k;
        const double b = (maximum - dragStartValue) * sign * k;
        dragPixelOffset = juce::jlimit (std::min (a, b), std::max (a, b), dragPixelOffset);
        // Worked out from the start value and the whole offset, not from the current value, so
        // that small movements add up even when the slider snaps to an interval.
        setValue (dragStartValue + (range / pixelsForFullRange) * sign * dragPixelOffset, juce::sendNotificationAsync);
    }
    refreshPopup();
}

void TooltipSlider::refreshPopup()
{
    if (popup != nullptr && popup->isVisible())
    {
        popup->setText (getTextFromValue (getValue()));
        positionPopup();
    }
    else
    {
        showPopup();
    }
}

void TooltipSlider::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        // Cleared before the callbacks run, so that onDragEnd already sees a finished drag.
        dragging = false;
        if (cursorHidden)
        {
            cursorHidden = false;
            setMouseCursor (juce::MouseCursor::NormalCursor);
        }
        e.source.enableUnboundedMouseMovement (false);
        stoppedDragging();
        if (onDragEnd)
            onDragEnd();
    }
    else
    {
        juce::Slider::mouseUp (e);
    }

    // mouseExit() starts no timer while a button is down, so a release outside the slider has to
    // start it here.
    if (! reallyContains (e.getPosition(), true))
        startTimer (250);
}

void TooltipSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (hasDefaultValue)
    {
        // Only the callbacks are deferred; getValue() returns the default at once, so the label
        // opened next shows it.
        setValue (defaultValue, juce::sendNotificationAsync);
        showPopup();
        return;
    }
    juce::Slider::mouseDoubleClick (e);
}

void TooltipSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Slider::mouseWheelMove (e, wheel);
    showPopup();
    // Has to follow showPopup(), which stops the timer. The label goes after 800 ms even if the
    // pointer is still over the slider.
    startTimer (800);
}

void TooltipSlider::valueChanged()
{
    // Refreshes a label that is showing but never opens one, so a value changed from elsewhere
    // does not make labels appear.
    if (popup != nullptr && popup->isVisible())
    {
        popup->setText (getTextFromValue (getValue()));
        positionPopup();
    }
}

void TooltipSlider::timerCallback()
{
    // A juce::Timer repeats until stopped; this makes it fire once.
    stopTimer();
    if (popup != nullptr)
        popup->setVisible (false);
}

void TooltipSlider::showPopup()
{
    stopTimer();
    if (popup == nullptr)
    {
        popup = std::make_unique<ValueTooltipPopup>();
        popup->setVisible (false);
    }
    // The text comes first because it sets the size that positionPopup() reads.
    popup->setText (getTextFromValue (getValue()));
    positionPopup();
    if (! popup->isOnDesktop())
    {
        popup->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks);
        positionPopup();
    }
    popup->setVisible (true);
    popup->toFront (false);
}

void TooltipSlider::positionPopup()
{
    if (popup == nullptr)
        return;
    const auto s = getScreenBounds();
    const int pw = popup->getWidth(), ph = popup->getHeight();

    juce::Rectangle<int> area;
    // The label is kept within the slider's own window; the display's user area is used only when
    // that window has no size.
    if (auto* top = getTopLevelComponent(); top != nullptr && top->getWidth() > 0 && top->getHeight() > 0)
        area = top->getScreenBounds();
    if (area.isEmpty())
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForPoint (s.getCentre());
        if (display == nullptr)
            display = displays.getPrimaryDisplay();
        if (display != nullptr)
            area = display->userArea;
    }

    // A window 400 wide at x = 0 and a label 48 wide give minX = 4 and maxX = 348. The inner max
    // calls keep maxX from falling below minX, as jlimit requires; a label too wide for the area
    // starts at minX.
    const int minX = area.getX() + 4, maxX = minX + std::max (0, std::max (0, area.getWidth() - 8) - pw);
    const int minY = area.getY() + 4, maxY = minY + std::max (0, std::max (0, area.getHeight() - 8) - ph);

    const int x = juce::jlimit (minX, maxX, s.getX() + s.getWidth() / 2 - pw / 2);
    // Sits 6 px above the slider, or 6 px below it when there is no room: with a label 22 high, a
    // slider at y = 20 would put it at -8.
    int y = s.getY() - ph - 6;
    if (y < minY)
        y = s.getBottom() + 6;
    y = juce::jlimit (minY, maxY, y);
    popup->setTopLeftPosition (x, y);
}

//==============================================================================
namespace KnobFormatters
{
namespace
{
juce::String rounded (double v)
{
    // Going through an integer also avoids a negative zero: -0.3 becomes "0".
    return juce::String ((juce::int64) std::nearbyint (v));
}

// Equal within the smallest normal double or the double epsilon of the larger
// magnitude; values that are not finite compare exactly.
bool nearlyEqual (double a, double b)
{
    // The difference of two equal infinities is not a number and would fail the test below.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;
    const double diff = std::abs (a - b);
    return diff <= std::numeric_limits<double>::min()
           || diff <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

Formatter percent()
{
    return [] (double v) { return rounded (v * 100.0) + "%"; };
}

Formatter percentSigned()
{
    return [] (double v) {
        const auto n = (juce::int64) std::nearbyint (v * 100.0);
        // The sign follows the rounded number, so 0.004 reads "0%" and not "+0%".
        return (n >= 1 ? "+" : "") + juce::String (n) + "%";
    };
}

Formatter integer (const juce::String& suffix)
{
    return [suffix] (double v) { return rounded (v) + suffix; };
}

Formatter decimals (int places, const juce::String& suffix)
{
    return [places, suffix] (double v) { return juce::String (v, places) + suffix; };
}

Formatter hertz()
{
    return [] (double v) {
        if (v >= 1000.0)
            return juce::String (v / 1000.0, 2) + " kHz";
        if (v >= 100.0)
            return rounded (v) + " Hz";
        return juce::String (v, 1) + " Hz";
    };
}

Formatter timeFromNorm (double minSeconds, double maxSeconds)
{
    return [minSeconds, maxSeconds] (double v) {
        // Equal steps of v multiply the time by equal factors, so minSeconds must be above zero.
        // With 0.001 and 5.0, v = 0.5 gives 0.001 * sqrt (5000), about 0.0707 s, shown as "71 ms".
        const double t = minSeconds * std::pow (maxSeconds / minSeconds, juce::jlimit (0.0, 1.0, v));
        if (t < 0.01)
            return juce::String (t * 1000.0, 1) + " ms";
        if (t < 1.0)
            return rounded (t * 1000.0) + " ms";
        if (t < 10.0)
            return juce::String (t, 2) + " s";
        return juce::String (t, 1) + " s";
    };
}

Formatter decibels()
{
    return [] (double v) -> juce::String {
        // A gain of 0.0001 is -80 dB. This test also keeps zero and negative gains away from the
        // logarithm.
        if (v <= 0.0001)
            return "-inf dB";
        const double d = 20.0 * std::log10 (v);
        if (d <= -99.0)
            return "-inf dB";
        // Tiny negative results would otherwise print with a minus sign: a gain of 0.998 is about
        // -0.02 dB.
        if (std::abs (d) < 0.05)
            return "0.0 dB";
        return juce::String (d, 1) + " dB";
    };
}

Formatter forLabel (const juce::String& name)
{
    const auto n = name.toLowerCase();
    // The whole name has to match: "Attack" is a time, "Attack 1" a percentage.
    if (n == "atk" || n == "attack" || n == "dec" || n == "decay")
        return timeFromNorm (0.001, 5.0);
    if (n == "rel" || n == "release")
        return timeFromNorm (0.05, 5.0);
    return percent();
}

Formatter forRange (double minimum, double maximum)
{
    if (nearlyEqual (minimum, 0.0) && nearlyEqual (maximum, 1.0))
        return percent();
    if (nearlyEqual (minimum, -1.0) && nearlyEqual (maximum, 1.0))
        return percentSigned();
    // 0 to 127 is shown in whole numbers; -24 to 24 spans only 48 and gets two decimals.
    if (maximum - minimum >= 50.0)
        return integer ({});
    return decimals (2, {});
}
} // namespace KnobFormatters
