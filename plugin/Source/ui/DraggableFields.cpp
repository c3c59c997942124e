#include "ui/DraggableFields.h"

#include "safeio/UntrustedText.h"

#include <cmath>

namespace
{
constexpr float maxPixelsPerEvent = 24.0f;
constexpr float edgeMargin = 24.0f;
constexpr float dragThreshold = 3.0f;

bool passedThreshold (const juce::MouseEvent& e, juce::Point<float> pressScreenPos)
{
    return e.getScreenPosition().toFloat().getDistanceFrom (pressScreenPos) > dragThreshold;
}
} // namespace

void CursorFreezeDrag::begin (juce::Point<float> screenPos)
{
    active = true;
    start = last = screenPos;
}

juce::Point<float> CursorFreezeDrag::update (juce::Component& component, const juce::MouseEvent& e)
{
    if (! active)
        return {};
    const auto p = e.getScreenPosition().toFloat();
    const juce::Point<float> delta (juce::jlimit (-maxPixelsPerEvent, maxPixelsPerEvent, p.x - last.x),
                                    juce::jlimit (-maxPixelsPerEvent, maxPixelsPerEvent, p.y - last.y));
    last = p;

    if (auto* top = component.getTopLevelComponent())
    {
        const auto w = top->getScreenBounds().toFloat();
        if (p.x <= w.getX() + edgeMargin || p.x >= w.getRight() - edgeMargin || p.y <= w.getY() + edgeMargin
            || p.y >= w.getBottom() - edgeMargin)
        {
            auto source = e.source; // a handle: moving it moves the pointer
            source.setScreenPosition ({ (float) (int) start.x, (float) (int) start.y });
            last = start;
        }
    }
    return delta;
}

void CursorFreezeDrag::end()
{
    active = false;
}

void SteppedDrag::press (const juce::MouseEvent& e)
{
    pixelOffset = 0.0f;
    armed = true;
    dragging = false;
    pressScreenPos = e.getScreenPosition().toFloat();
}

bool SteppedDrag::follow (juce::Component& component, const juce::MouseEvent& e)
{
    if (! dragging)
    {
        if (! passedThreshold (e, pressScreenPos))
            return false;
        dragging = true;
        freeze.begin (pressScreenPos);
        component.setMouseCursor (juce::MouseCursor::NoCursor);
    }
    pixelOffset += freeze.update (component, e).y;
    return true;
}

int SteppedDrag::takeStep (bool shift)
{
    const float stepPixels = shift ? 36.0f : 18.0f;
    if (std::abs (pixelOffset) < stepPixels)
        return 0;
    const int direction = pixelOffset > 0.0f ? 1 : -1;
    pixelOffset -= (float) direction * stepPixels;
    return direction;
}

bool SteppedDrag::release (juce::Component& component)
{
    const bool wasDrag = dragging;
    if (dragging)
    {
        const bool wasActive = freeze.active;
        freeze.end();
        if (wasActive)
            component.setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    pixelOffset = 0.0f;
    armed = dragging = false;
    return wasDrag;
}

//==============================================================================
DraggableNumberField::DraggableNumberField() : juce::TextEditor (juce::String())
{
}

DraggableNumberField::~DraggableNumberField() = default;

void DraggableNumberField::configure (double minimum, double maximum, double stepSize, int decimalPlaces,
                                      const juce::String& unit)
{
    minValue = minimum;
    maxValue = maximum;
    step = stepSize;
    decimals = decimalPlaces;
    suffix = unit;
}

void DraggableNumberField::mouseDown (const juce::MouseEvent& e)
{
    if (dragEnabled && e.mods.isLeftButtonDown())
    {
        dragPixelOffset = 0.0;
        armed = true;
        dragging = false;
        hasDragValue = false;
        auto text = getText().trim();
        if (suffix.isNotEmpty() && text.endsWithIgnoreCase (suffix))
            text = text.dropLastCharacters (suffix.length()).trim();
        // Typed text: a number JUCE's reader would overflow on reads as 0, as other text does.
        dragStartValue = juce::jlimit (minValue, maxValue, zibro::safeio::parseUntrustedDouble (text).value_or (0.0));
    }
    juce::TextEditor::mouseDown (e);
}

void DraggableNumberField::mouseDrag (const juce::MouseEvent& e)
{
    if (! armed || ! dragEnabled)
    {
        juce::TextEditor::mouseDrag (e);
        return;
    }

    if (! dragging)
    {
        if (e.getDistanceFromDragStart() <= (int) dragThreshold)
            return;
        dragging = true;
        freeze.begin (e.getScreenPosition().toFloat());
        cursorBeforeDrag = getMouseCursor();
        setMouseCursor (juce::MouseCursor::NoCursor);
        moveCaretToEnd (false);
    }

    const double factor = e.mods.isShiftDown() ? 0.25 : 1.0;
    dragPixelOffset -= freeze.update (*this, e).y * factor;

    double v = juce::jlimit (minValue, maxValue, dragStartValue + (dragPixelOffset / pixelsPerStep) * step);
    v = juce::jlimit (minValue, maxValue, std::round ((v - minValue) / step) * step + minValue);

    if (hasDragValue && std::abs (v - lastDragValue) < std::max (std::abs (step) * 0.25, 1e-9))
        return;
    hasDragValue = true;
    lastDragValue = v;
    const auto number = decimals > 0 ? juce::String (v, decimals) : juce::String ((juce::int64) std::round (v));
    setText (number + suffix, false);
}

void DraggableNumberField::mouseUp (const juce::MouseEvent& e)
{
    if (dragging && freeze.active)
    {
        freeze.end();
        setMouseCursor (cursorBeforeDrag);
    }
    juce::TextEditor::mouseUp (e);

    const bool commit = dragging && hasDragValue && lastDragValue != dragStartValue;
    armed = dragging = hasDragValue = false;
    dragPixelOffset = 0.0;
    if (commit && onDragCommit)
        onDragCommit (lastDragValue);
}

//==============================================================================
DraggableComboBox::DraggableComboBox() : juce::ComboBox (juce::String())
{
}

DraggableComboBox::~DraggableComboBox() = default;

void DraggableComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
    {
        juce::ComboBox::mouseDown (e);
        return;
    }
    drag.press (e);
}

void DraggableComboBox::mouseDrag (const juce::MouseEvent& e)
{
    const int items = getNumItems();
    if (! drag.armed || items <= 1 || ! drag.follow (*this, e))
        return;
    while (const int direction = drag.takeStep (e.mods.isShiftDown()))
    {
        const int current = getSelectedItemIndex();
        const int next = current < 0 ? (direction > 0 ? 0 : items - 1) : juce::jlimit (0, items - 1, current + direction);
        setSelectedItemIndex (next, juce::sendNotificationSync);
    }
}

void DraggableComboBox::mouseUp (const juce::MouseEvent& e)
{
    const bool armed = drag.armed;
    if (! drag.release (*this))
    {
        if (armed)
            showPopup();
        else
            juce::ComboBox::mouseUp (e);
    }
}

//==============================================================================
DragCycleButton::DragCycleButton() = default;

DragCycleButton::~DragCycleButton() = default;

void DragCycleButton::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
    {
        juce::TextButton::mouseDown (e);
        return;
    }
    drag.press (e);
}

void DragCycleButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! drag.armed)
    {
        juce::TextButton::mouseDrag (e);
        return;
    }
    if (! onDragStep || ! drag.follow (*this, e))
        return;
    while (const int direction = drag.takeStep (e.mods.isShiftDown()))
    {
        onDragStep (direction); // may be cleared by the callback; the loop reads it again
        if (! onDragStep)
            break;
    }
}

void DragCycleButton::mouseUp (const juce::MouseEvent& e)
{
    const bool armed = drag.armed;
    if (! drag.release (*this))
    {
        if (armed)
            triggerClick(); // delivered through the click message, after this handler returns
        else
            juce::TextButton::mouseUp (e);
    }
}
