#pragma once

// The pop-up that edits one FM operator's keyboard level scaling: break
// point, left and right depth, left and right curve. It keeps no values: it
// reads them through readScale and writes every change through writeScale
// (index 0 break point, 1 left depth, 2 right depth, 3 left curve, 4 right
// curve; a curve is 0 -LIN, 1 -EXP, 2 +EXP, 3 +LIN), so reopening it always
// shows the operator's current state. Both callbacks are required.
//
// Threads: message thread only.
// Lifecycle: lives as long as the call-out box that shows it.

#include "synthpanels/Dx7Knobs.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class Dx7KbdScaleEditor : public juce::Component
{
public:
    using Reader = std::function<std::uint8_t (int index)>;
    using Writer = std::function<void (int index, std::uint8_t value)>;

    Dx7KbdScaleEditor (Reader read, Writer write);
    ~Dx7KbdScaleEditor() override;

    // The note name of a break point byte: 0 A-1, 39 C3, 60 A4, 99 C8.
    static juce::String breakPointName (double value);

    Dx7Knob& breakPointKnob() noexcept { return *breakPoint; }
    Dx7Knob& leftDepthKnob() noexcept { return *leftDepth; }
    Dx7Knob& rightDepthKnob() noexcept { return *rightDepth; }
    DraggableComboBox& leftCurveBox() noexcept { return leftCurve; }
    DraggableComboBox& rightCurveBox() noexcept { return rightCurve; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Reader readScale;
    Writer writeScale;
    std::unique_ptr<Dx7Knob> breakPoint, leftDepth, rightDepth;
    DraggableComboBox leftCurve, rightCurve;
};
