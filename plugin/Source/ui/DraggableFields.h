#pragma once

// Controls that are edited by dragging up or down as well as in the usual way:
// a numeric text field, a combo box whose selection steps through its items,
// and a text button that cycles values on click and steps them by dragging.
// A press and release without movement keeps the control's usual meaning
// (caret placement, opening the list, a click). During a drag the pointer is
// hidden and CursorFreezeDrag turns raw positions into relative movement:
// at most 24 pixels per event, and the pointer goes back to the drag's start
// when it comes within 24 pixels of the window's edge.
//
// Threads: message thread only.
// Lifecycle per control: idle -> armed (left press) -> dragging (more than
// 3 pixels of movement) -> idle (release); release always shows the pointer.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct CursorFreezeDrag
{
    bool active = false;
    juce::Point<float> start; // where the pointer is put back
    juce::Point<float> last;  // previous event's screen position

    void begin (juce::Point<float> screenPos);
    // The movement since the previous event, each axis clamped to 24 pixels;
    // (0, 0) when not active.
    juce::Point<float> update (juce::Component& component, const juce::MouseEvent& e);
    void end();
};

// The drag the combo box and the cycle button share: a left press arms it,
// more than 3 pixels starts it, and every 18 pixels of vertical travel (36
// with shift) is one step, +1 downwards.
struct SteppedDrag
{
    CursorFreezeDrag freeze;
    bool armed = false;
    bool dragging = false;
    float pixelOffset = 0.0f;
    juce::Point<float> pressScreenPos;

    void press (const juce::MouseEvent& e);
    // Starts the drag once past the threshold (hiding the pointer) and adds
    // the event's travel; false while the drag has not started.
    bool follow (juce::Component& component, const juce::MouseEvent& e);
    // One whole step of the travel held, taken off it: +1, -1, or 0 for none.
    int takeStep (bool shift);
    // Ends a press; true when it was a drag (the pointer is shown again).
    bool release (juce::Component& component);
};

class DraggableNumberField : public juce::TextEditor
{
public:
    DraggableNumberField();
    ~DraggableNumberField() override;

    bool dragEnabled = false; // off: a plain text field
    double minValue = 0.0, maxValue = 1.0;
    double step = 1.0;          // grid anchored at minValue
    double pixelsPerStep = 8.0; // vertical travel per step
    int decimals = 0;           // 0 shows an integer
    juce::String suffix;        // appended directly to the number
    std::function<void (double)> onDragCommit; // a drag ended on a changed value

    CursorFreezeDrag freeze;
    bool armed = false;
    bool dragging = false;
    bool hasDragValue = false;
    double dragStartValue = 0.0;
    double dragPixelOffset = 0.0;
    double lastDragValue = 0.0;

    void configure (double minimum, double maximum, double stepSize, int decimalPlaces, const juce::String& unit);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    juce::MouseCursor cursorBeforeDrag;
};

// Drags notify the selection synchronously, like a user's choice.
class DraggableComboBox : public juce::ComboBox
{
public:
    DraggableComboBox();
    ~DraggableComboBox() override;

    SteppedDrag drag;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
};

// Clicks go through the button's click callback; drag steps through onDragStep.
class DragCycleButton : public juce::TextButton
{
public:
    DragCycleButton();
    ~DragCycleButton() override;

    std::function<void (int direction)> onDragStep; // +1 downwards, -1 upwards

    SteppedDrag drag;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
};
