/*
 * Builds the FM panels' rotary knobs on one shared slider setup and gives the small text values
 * their mouse handling. A turn of a knob runs from the slider through its onValueChange lambda to
 * the owner's callback, which is looked up at that moment and may be empty. Values from the owner
 * are limited to the range and then stored in the slider, which holds the knob's value.
 * MiniDragValue has no slider: its gestures go through change(), while setValue stores directly.
 */
#include "synthpanels/Dx7Knobs.h"

#include "theme/ColorPalette.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// The slider refers to lookAndFeel without owning it, which is why both knob destructors take it
// off again.
void setUpKnobSlider (TooltipSlider& slider, GlassKnobLookAndFeel& lookAndFeel, double minimum, double maximum,
                      double step, juce::Colour accent)
{
    lookAndFeel.setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (minimum, maximum, step);
    slider.setValue (minimum, juce::dontSendNotification);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, ColorPalette::knobWellTrack);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::white);
    slider.setLookAndFeel (&lookAndFeel);
}

// A 60 x 40 area gives a 40 x 40 square inset 10 from the left, so slider and label share one
// centre.
juce::Rectangle<int> centredSquare (juce::Rectangle<int> bounds)
{
    const int side = std::min (bounds.getWidth(), bounds.getHeight());
    return bounds.withSizeKeepingCentre (side, side);
}

void paintKnobLabel (juce::Graphics& g, juce::Rectangle<int> square, const juce::String& label)
{
    g.setColour (ColorPalette::textMuted);
    g.setFont (juce::Font (10.0f));
    g.drawText (label, square, juce::Justification::centred, false);
}
} // namespace

Dx7Knob::Dx7Knob (const juce::String& labelText, int minimum, int maximum, juce::Colour accent)
    : label (labelText), minValue (minimum), maxValue (maximum)
{
    setUpKnobSlider (slider, lookAndFeel, minimum, maximum, 1.0, accent);
    slider.formatter = [maximum] (double v) { return formatValue (v, maximum); };
    slider.onValueChange = [this] {
        if (onValueChange)
            onValueChange ((int) slider.getValue());
    };
    addAndMakeVisible (slider);
}

Dx7Knob::~Dx7Knob()
{
    // lookAndFeel is declared after slider and so is destroyed before it; without this the slider
    // would still refer to it.
    slider.setLookAndFeel (nullptr);
}

juce::String Dx7Knob::formatValue (double value, int maximum)
{
    const int v = juce::roundToInt (value);
    juce::String text (v);
    // A value of 99 out of 99 reads "99 (100%)", while a range ending at 14 shows the bare number.
    if (maximum == 99 || maximum == 100)
        text << " (" << juce::roundToInt ((double) v * 100.0 / (double) maximum) << "%)";
    return text;
}

void Dx7Knob::setValue (int value, bool notify)
{
    slider.setValue (std::clamp (value, minValue, maxValue), notify ? juce::sendNotificationSync : juce::dontSendNotification);
    // Runs after the slider has taken the value, so with notify true the owner's callback has
    // already returned by now.
    slider.setDefaultValue (slider.getValue());
}

int Dx7Knob::getValue() const
{
    return (int) slider.getValue();
}

void Dx7Knob::setTooltipFormatter (std::function<juce::String (double)> formatter)
{
    slider.formatter = std::move (formatter);
}

// The label is drawn here because the slider is a child and would cover anything drawn in paint.
void Dx7Knob::paintOverChildren (juce::Graphics& g)
{
    paintKnobLabel (g, centredSquare (getLocalBounds()), label);
}

void Dx7Knob::resized()
{
    slider.setBounds (centredSquare (getLocalBounds()));
}

Dx7FloatKnob::Dx7FloatKnob (const juce::String& labelText, float minimum, float maximum, juce::Colour accent)
    : label (labelText)
{
    setUpKnobSlider (slider, lookAndFeel, minimum, maximum, 0.01, accent);
    slider.formatter = KnobFormatters::forRange (minimum, maximum);
    slider.onValueChange = [this] {
        if (onValueChange)
            onValueChange ((float) slider.getValue());
    };
    addAndMakeVisible (slider);
}

Dx7FloatKnob::~Dx7FloatKnob()
{
    slider.setLookAndFeel (nullptr);
}

void Dx7FloatKnob::setValue (float value, bool notify)
{
    // The slider rounds to its 0.01 step, so 0.333 is kept as 0.33; the default below is read back
    // to match.
    slider.setValue (std::clamp ((double) value, slider.getMinimum(), slider.getMaximum()),
                     notify ? juce::sendNotificationSync : juce::dontSendNotification);
    slider.setDefaultValue (slider.getValue());
}

float Dx7FloatKnob::getValue() const
{
    return (float) slider.getValue();
}

void Dx7FloatKnob::paintOverChildren (juce::Graphics& g)
{
    paintKnobLabel (g, centredSquare (getLocalBounds()), label);
}

void Dx7FloatKnob::resized()
{
    slider.setBounds (centredSquare (getLocalBounds()));
}

MiniDragValue::MiniDragValue (const juce::String& labelText, int minimum, int maximum, const juce::String& tooltip)
    : label (labelText), minValue (minimum), maxValue (maximum)
{
    setTooltip (tooltip);
}

MiniDragValue::~MiniDragValue() = default;

// Unlike change(), this reports the limited value even when it equals the current one.
void MiniDragValue::setValue (int newValue, bool notify)
{
    value = std::clamp (newValue, minValue, maxValue);
    repaint();
    if (notify && onChange)
        onChange (value);
}

void MiniDragValue::change (int candidate)
{
    // Limiting before comparing keeps the ends quiet: at 7 of 0..7 a step up becomes 7 again and
    // reports nothing.
    candidate = std::clamp (candidate, minValue, maxValue);
    if (candidate == value)
        return;
    value = candidate;
    repaint();
    if (onChange)
        onChange (value);
}

void MiniDragValue::paint (juce::Graphics& g)
{
    g.setColour (pressed || isMouseOver() ? ColorPalette::textBrightest : ColorPalette::textDim);
    g.setFont (juce::Font (9.0f));
    g.drawText (displayText(), getLocalBounds(), juce::Justification::centredLeft, false);
}

void MiniDragValue::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void MiniDragValue::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void MiniDragValue::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = value;
    pressed = true;
    dragged = false;
    repaint();
}

void MiniDragValue::mouseDrag (const juce::MouseEvent& e)
{
    const int dy = e.getDistanceFromDragStartY();
    // Movement of up to 3 pixels still counts as a click. Once passed, dragged stays set, so
    // returning to the start restores the old value and the release does not step it.
    if (! dragged && std::abs (dy) <= 3)
        return;
    dragged = true;
    const int pixelsPerStep = e.mods.isShiftDown() ? 24 : 8;
    // Counted from the value at the press, so steps don't accumulate between events. From 2,
    // moving up 20 pixels gives 2 + 20 / 8 = 4; with Shift 20 / 24 is 0 and it stays 2.
    change (dragStartValue + (-dy) / pixelsPerStep); // integer division truncates toward zero
}

void MiniDragValue::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    if (! dragged)
        change (value < maxValue ? value + 1 : minValue);
    // Needed even if the value stayed the same, since the pressed colour has to go.
    repaint();
}

void MiniDragValue::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // One step per event whatever the wheel distance; change() stops at the ends, where a click
    // would wrap.
    change (wheel.deltaY > 0.0f ? value + 1 : value - 1);
}
