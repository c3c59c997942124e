#pragma once

// The small controls of the FM panels. Dx7Knob is an integer rotary knob
// (DX7 parameters such as 0..99) and Dx7FloatKnob a continuous one (filter and
// unison settings); both draw their label over the knob's centre and show
// their value in the slider's floating pop-up. MiniDragValue is a one-line
// "label:value" number for the small per-operator sensitivities: dragged up
// or down, clicked to step (wrapping at the top), or wheeled.
//
// Values set from outside never report back: setValue (v, false) shows the
// value and makes it the knob's double-click value.
//
// Threads: message thread only.

#include "sidebar/GlassKnobLookAndFeel.h"
#include "ui/KnobTooltip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Dx7Knob : public juce::Component
{
public:
    Dx7Knob (const juce::String& labelText, int minimum, int maximum, juce::Colour accent);
    ~Dx7Knob() override;

    std::function<void (int)> onValueChange;

    // Limited to the range; notify false reports nothing.
    void setValue (int value, bool notify);
    int getValue() const;
    void setTooltipFormatter (std::function<juce::String (double)> formatter);

    // "17" on 0..31; "50 (51%)" where the range ends at 99 or 100.
    static juce::String formatValue (double value, int maximum);

    TooltipSlider& getSlider() noexcept { return slider; }
    const juce::String& getLabel() const noexcept { return label; }

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    juce::String label;
    int minValue, maxValue;
    TooltipSlider slider;
    GlassKnobLookAndFeel lookAndFeel;
};

class Dx7FloatKnob : public juce::Component
{
public:
    Dx7FloatKnob (const juce::String& labelText, float minimum, float maximum, juce::Colour accent);
    ~Dx7FloatKnob() override;

    std::function<void (float)> onValueChange;

    void setValue (float value, bool notify);
    float getValue() const;

    TooltipSlider& getSlider() noexcept { return slider; }

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    juce::String label;
    TooltipSlider slider;
    GlassKnobLookAndFeel lookAndFeel;
};

class MiniDragValue : public juce::Component, public juce::SettableTooltipClient
{
public:
    MiniDragValue (const juce::String& labelText, int minimum, int maximum, const juce::String& tooltip);
    ~MiniDragValue() override;

    std::function<void (int)> onChange;

    void setValue (int newValue, bool notify);
    int getValue() const noexcept { return value; }
    const juce::String& getLabel() const noexcept { return label; }
    juce::String displayText() const { return label + ":" + juce::String (value); }
    bool isPressed() const noexcept { return pressed; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    // Stores, repaints and reports a value that differs from the current one.
    void change (int candidate);

    juce::String label;
    int minValue, maxValue;
    int value = 0;
    int dragStartValue = 0;
    bool pressed = false;
    bool dragged = false;
};
