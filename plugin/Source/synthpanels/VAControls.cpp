/*
 * Implements the knob and drop-down of the synth panels, each of which reports changes together
 * with its parameter id, so one handler can serve many controls. A knob picks its value text from
 * words in that id and from its range. It is also a drop target for modulation sources: the drag
 * callbacks switch a highlight ring, and a drop passes the source and the knob's destination to
 * onModDrop. The drop-down turns its one-based item ids into zero-based values.
 */
#include "synthpanels/VAControls.h"

#include "synthpanels/VAModulation.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace
{
// JUCE measures arc angles clockwise from the top, so the ring starts at 225 degrees, lower left,
// and a full one covers 270 degrees to the lower right, leaving a gap at the bottom.
constexpr float fullRingSweep = juce::MathConstants<float>::pi * 1.5f;
constexpr float ringStart = juce::MathConstants<float>::pi * 1.25f;

// "+12 st", "0 st", "-5 st"; the unit follows the number as given.
KnobFormatters::Formatter signedInteger (const juce::String& unit)
{
    return [unit] (double v) {
        // Rounded before the sign is chosen, so 0.4 reads as a plain 0 and not +0.
        const int n = juce::roundToInt (v);
        return (n > 0 ? "+" : "") + juce::String (n) + unit;
    };
}

// Precision follows size: 0.0042 gives "4.2 ms", 0.35 "350 ms", 2.5 "2.50 s" and 12 "12.0 s".
juce::String timeText (double seconds)
{
    if (seconds < 0.01)
        return juce::String (seconds * 1000.0, 1) + " ms";
    if (seconds < 1.0)
        return juce::String (juce::roundToInt (seconds * 1000.0)) + " ms";
    if (seconds < 10.0)
        return juce::String (seconds, 2) + " s";
    return juce::String (seconds, 1) + " s";
}
} // namespace

//==============================================================================
void NoArrowComboLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // Inset by half a pixel so that the thin outline stays inside the box.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (0, width - 1), (float) std::max (0, height - 1), 3.0f,
                            0.6f);
}

void NoArrowComboLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // With no arrow to leave room for, the text gets the full width less 2 pixels on each side.
    label.setBounds (2, 0, box.getWidth() - 4, box.getHeight());
    label.setFont (ui::font (11.0f));
}

//==============================================================================
VAKnob::VAKnob (const juce::String& labelText, const juce::String& id, float minimum, float maximum,
                float defaultValue, float interval)
    : label (labelText), paramId (id)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (minimum, maximum, interval);
    // Set before onValueChange is assigned and without notification, so building a knob reports
    // nothing.
    slider.setValue (defaultValue, juce::dontSendNotification);

    slider.setColour (juce::Slider::rotarySliderFillColourId, ColorPalette::accentBlue);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, ColorPalette::knobWellTrack);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    slider.setLookAndFeel (&lookAndFeel);

    slider.setDefaultValue (defaultValue);
    slider.formatter = pickFormatter (paramId, minimum, maximum);

    slider.onValueChange = [this] {
        if (onValueChange)
            onValueChange (paramId, (float) slider.getValue());
    };
    addAndMakeVisible (slider);
}

VAKnob::~VAKnob()
{
    // JUCE expects a component to let go of a look-and-feel before that object is destroyed.
    slider.setLookAndFeel (nullptr);
}

// The first match wins, so the order of the tests matters: an id containing both "cutoff" and
// "time" is shown in hertz. The match is case-sensitive, and an id with none of the words gets a
// text based on its range.
KnobFormatters::Formatter VAKnob::pickFormatter (const juce::String& id, double minimum, double maximum)
{
    if (id.contains ("coarse"))
        return signedInteger (" st");
    // The unit is given as UTF-8 bytes and needs CharPointer_UTF8, since juce::String expects
    // plain char literals to be ASCII.
    if (id.contains ("fine"))
        return signedInteger (juce::String (juce::CharPointer_UTF8 ("\xc2\xa2")));
    if (id.contains ("cutoff"))
        return KnobFormatters::hertz();
    // Two decimals below 1 and one from there on: "0.25 Hz", "5.0 Hz". A rate whose minimum is 1
    // or more is left to the tests below.
    if (id.contains ("rate") && minimum < 1.0)
        return [] (double v) { return juce::String (v, v < 1.0 ? 2 : 1) + " Hz"; };
    if (id.contains ("glide_time") || id.contains ("time"))
        return timeText;
    if (id.contains ("voices"))
        return KnobFormatters::integer ({});
    return KnobFormatters::forRange (minimum, maximum);
}

float VAKnob::ringSweep (float amount) noexcept
{
    // Written as a negated comparison so that NaN also ends up with no ring, like zero and
    // negative amounts. An amount of 0.5 gives 135 degrees, and anything from 1 up the full 270.
    if (! (amount > 0.001f))
        return 0.0f;
    return amount < 1.0f ? amount * fullRingSweep : fullRingSweep;
}

// The 1.5 pixel inset leaves room for the outer half of the 2 pixel stroke. Bounds of 40 x 50 give
// a 37 x 37 square at (1.5, 6.5); below 3 pixels the side becomes 0.
juce::Rectangle<float> VAKnob::ringSquare (juce::Rectangle<float> bounds) noexcept
{
    const juce::Rectangle<float> inner (bounds.getX() + 1.5f, bounds.getY() + 1.5f,
                                        std::max (0.0f, bounds.getWidth() - 3.0f),
                                        std::max (0.0f, bounds.getHeight() - 3.0f));
    const float side = std::min (inner.getWidth(), inner.getHeight());
    return inner.withSizeKeepingCentre (side, side);
}

void VAKnob::paint (juce::Graphics&) {}

void VAKnob::paintOverChildren (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ColorPalette::textMuted);
    g.setFont (ui::font (10.0f));
    g.drawText (label, bounds, juce::Justification::centred, true);

    const float sweep = ringSweep (modAmount);
    // The highlight has to show on a knob without modulation too, so both conditions must fail
    // before the ring is skipped.
    if (sweep <= 0.0f && ! dragHover)
        return;
    const auto square = ringSquare (bounds);
    if (sweep > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (square.getCentreX(), square.getCentreY(), square.getWidth() * 0.5f,
                           square.getHeight() * 0.5f, 0.0f, ringStart, ringStart + sweep, true);
        g.setColour (ColorPalette::accentTeal.withAlpha (0.9f));
        g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    if (dragHover)
    {
        g.setColour (ColorPalette::accentTeal.withAlpha (0.6f));
        g.drawEllipse (square, 2.0f);
    }
}

void VAKnob::resized()
{
    slider.setBounds (getLocalBounds());
}

bool VAKnob::isInterestedInDragSource (const SourceDetails& details)
{
    // The second argument tells whether a drop handler is set at the time of the drag.
    return vamod::targetWants (modDestination, onModDrop != nullptr, details.description);
}

void VAKnob::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void VAKnob::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void VAKnob::itemDropped (const SourceDetails& details)
{
    // A drop ends the drag without a call to itemDragExit, so the highlight is cleared here as
    // well.
    dragHover = false;
    repaint();
    const int source = vamod::sourceIndexOf (details.description);
    // Source indices of 0 and below are ignored.
    if (source > 0 && onModDrop)
        onModDrop (source, modDestination);
}

//==============================================================================
VASelector::VASelector (const juce::String& labelText, const juce::String& id, const juce::StringArray& items)
    : label (labelText), paramId (id)
{
    combo.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceButton);
    combo.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    combo.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderSubtle);
    combo.setLookAndFeel (&lookAndFeel);

    // Ids start at 1 because JUCE uses 0 for no selection; onChange takes the 1 off again, so the
    // third item reports 2.
    for (int i = 0; i < items.size(); ++i)
        combo.addItem (items[i], i + 1);
    combo.setSelectedId (1, juce::dontSendNotification);

    combo.onChange = [this] {
        if (onChange)
            onChange (paramId, (float) (combo.getSelectedId() - 1));
    };
    addAndMakeVisible (combo);
}

VASelector::~VASelector()
{
    combo.setLookAndFeel (nullptr);
}

void VASelector::setCaption (bool show)
{
    showLabel = show;
    // The component's own bounds stay the same, so JUCE would not call this by itself and the box
    // would keep its old place.
    resized();
    repaint();
}

void VASelector::paint (juce::Graphics& g)
{
    if (! showLabel)
        return;
    const auto b = getLocalBounds();
    g.setColour (ColorPalette::textMuted);
    g.setFont (ui::font (9.0f, true));
    g.drawText (label.toUpperCase(), b.getX() + 1, b.getY(), std::max (0, b.getWidth() - 1),
                std::min (b.getHeight(), 12), juce::Justification::centredLeft, true);
}

void VASelector::resized()
{
    auto b = getLocalBounds();
    // The same 12 pixels that paint() uses for the caption: a height of 30 leaves 18 for the box,
    // and a height of 10 leaves none.
    if (showLabel)
        b.removeFromTop (std::min (b.getHeight(), 12));
    combo.setBounds (b);
}
