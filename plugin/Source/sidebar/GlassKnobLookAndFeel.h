#pragma once

// The look-and-feel the knob panels install on their controls: every rotary
// slider is painted by the active knob skin, so a theme or skin change
// restyles every knob without touching the panels; a panel colours its knobs
// through the slider's rotary fill colour only. Text buttons get a small glass
// button in palette colours. No state: each owner holds its own instance and
// passes it to setLookAndFeel.
//
// Threads: message thread only, like all painting.

#include <juce_gui_basics/juce_gui_basics.h>

class GlassKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The colour the button asks for is not used: the glass button is the same
    // on every panel. Pressed wins over highlighted.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // One colour in every state; the button's own text colours are not used.
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    // The angles the slider passes are not used: the skin decides the sweep.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
