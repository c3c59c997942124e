#pragma once

// The value slider of the editor, the settings menu and the synth panels, and
// the formatters that turn its values into text.
//
// TooltipSlider shows its formatted value in a floating ValueTooltipPopup while
// hovered, while dragged and for a moment after a wheel step. Linear and rotary
// styles are dragged with the pointer hidden: the value follows relative
// movement (150 pixels per full range, 600 with Shift), at most 24 pixels per
// event, and the pointer is put back at the press position when it comes
// within 24 pixels of the window's edge, so a drag never runs out of screen.
// The slider's onDragStart and onDragEnd fire at its press and release.
//
// Threads: message thread only.
// Lifecycle: the popup is made on first use and deleted with the slider.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A floating label; never takes clicks, leaves the desktop when deleted.
class ValueTooltipPopup : public juce::Component
{
public:
    ValueTooltipPopup();
    ~ValueTooltipPopup() override;

    // Resizes to the text (at least 40 wide, 22 high); an unchanged text does nothing.
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }
    void paint (juce::Graphics& g) override;

private:
    juce::String text;
};

class TooltipSlider : public juce::Slider, private juce::Timer
{
public:
    TooltipSlider();
    ~TooltipSlider() override;

    std::function<juce::String (double)> formatter;         // used for the popup and the slider's own text
    std::function<void (const juce::MouseEvent&)> onRightClick; // a right press does only this
    double defaultValue = 0.0;
    bool hasDefaultValue = false;

    // What a double-click restores.
    void setDefaultValue (double value);

    // State of a relative drag; public so that owners and tests can see it.
    bool dragging = false;
    bool horizontalDrag = false;
    bool cursorHidden = false;
    double dragStartValue = 0.0;
    double dragPixelOffset = 0.0;
    float lastDragCoordinate = 0.0f;
    juce::Point<float> dragStartScreenPos;

    std::unique_ptr<ValueTooltipPopup> popup;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void valueChanged() override;
    juce::String getTextFromValue (double value) override;
    void timerCallback() override;

    void showPopup();
    void positionPopup();

    bool isHideTimerRunning() const noexcept { return isTimerRunning(); }
    int getHideTimerInterval() const noexcept { return getTimerInterval(); }

private:
    void refreshPopup();
};

// Value-to-text formatters. Rounding to an integer halves to even.
namespace KnobFormatters
{
using Formatter = std::function<juce::String (double)>;

Formatter percent();                          // 0.5 -> "50%"
Formatter percentSigned();                    // "+25%", "0%", "-25%"
Formatter integer (const juce::String& suffix); // suffix follows directly
Formatter decimals (int places, const juce::String& suffix);
Formatter hertz();                            // "1.50 kHz", "440 Hz", "55.0 Hz"
// The value is a normalised position mapped exponentially onto minSeconds..maxSeconds.
Formatter timeFromNorm (double minSeconds, double maxSeconds);
Formatter decibels();                         // the value is a linear gain

// By the knob's name (any case): "atk", "attack", "dec", "decay" are times of
// 1 ms to 5 s, "rel", "release" of 50 ms to 5 s, every other name a percentage.
Formatter forLabel (const juce::String& name);
// percent for 0..1, percentSigned for -1..1, integer for spans of 50 or more, else two decimals.
Formatter forRange (double minimum, double maximum);
} // namespace KnobFormatters
