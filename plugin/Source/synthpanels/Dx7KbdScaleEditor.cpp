/*
 * Edits five keyboard scaling values through a reader and a writer callback: 0 is the break point,
 * 1 and 2 the left and right depths, 3 and 4 the left and right curves. The constructor loads each
 * control through readScale, then connects it so that an edit goes straight to writeScale. paint
 * puts the title and curve labels in the gaps that resized leaves, so their measurements must
 * change together.
 */
#include "synthpanels/Dx7KbdScaleEditor.h"

#include "theme/ColorPalette.h"

#include <algorithm>

namespace
{
// Ids start at 1 because JUCE keeps 0 for no selection. The value stored is the item index, 0 to
// 3, so reordering the items would change what stored curves mean.
void fillCurveBox (DraggableComboBox& box)
{
    box.addItem ("-LIN", 1);
    box.addItem ("-EXP", 2);
    box.addItem ("+EXP", 3);
    box.addItem ("+LIN", 4);
    box.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceButton);
    box.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    box.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderSubtle);
}
} // namespace

Dx7KbdScaleEditor::Dx7KbdScaleEditor (Reader read, Writer write)
    : readScale (std::move (read)), writeScale (std::move (write))
{
    breakPoint = std::make_unique<Dx7Knob> ("BRK PT", 0, 99, ColorPalette::accentBlue);
    leftDepth = std::make_unique<Dx7Knob> ("L DEP", 0, 99, ColorPalette::accentTeal);
    rightDepth = std::make_unique<Dx7Knob> ("R DEP", 0, 99, ColorPalette::accentTeal);
    breakPoint->setTooltipFormatter (&Dx7KbdScaleEditor::breakPointName);
    addAndMakeVisible (*breakPoint);
    addAndMakeVisible (*leftDepth);
    addAndMakeVisible (*rightDepth);

    // Loaded before the callbacks below are attached, so loading cannot write back.
    breakPoint->setValue (readScale (0), false);
    leftDepth->setValue (readScale (1), false);
    rightDepth->setValue (readScale (2), false);

    breakPoint->onValueChange = [this] (int v) { writeScale (0, (std::uint8_t) v); };
    leftDepth->onValueChange = [this] (int v) { writeScale (1, (std::uint8_t) v); };
    rightDepth->onValueChange = [this] (int v) { writeScale (2, (std::uint8_t) v); };

    int index = 3;
    for (auto* box : { &leftCurve, &rightCurve })
    {
        fillCurveBox (*box);
        // A stored value above 3 shows as +LIN. The callback captures index by value because the
        // loop moves it on to 4 for the right curve.
        box->setSelectedItemIndex (std::min<int> (readScale (index), 3), juce::dontSendNotification);
        box->onChange = [this, box, index] { writeScale (index, (std::uint8_t) box->getSelectedItemIndex()); };
        addAndMakeVisible (*box);
        ++index;
    }

    // Runs resized at once, which dereferences the knobs, so they must exist by now.
    setSize (200, 152);
}

Dx7KbdScaleEditor::~Dx7KbdScaleEditor() = default;

// Value 0 is MIDI note 21, shown as A-1; 39 is note 60, shown as C3; 99 is note 120, shown as C8.
juce::String Dx7KbdScaleEditor::breakPointName (double value)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int midiNote = juce::roundToInt (value) + 21;
    return juce::String (names[midiNote % 12]) + juce::String (midiNote / 12 - 2);
}

void Dx7KbdScaleEditor::paint (juce::Graphics& g)
{
    g.setColour (ColorPalette::textMuted);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("KEYBOARD SCALING", getLocalBounds().withHeight (std::min (getHeight(), 16)),
                juce::Justification::centred, false);

    const auto b = getLocalBounds().reduced (6);
    const int x = b.getX(), y = b.getY(), w = std::max (0, b.getWidth()), h = std::max (0, b.getHeight());
    // 36 is the 12 px label plus the 24 px curve box that resized puts under it.
    const int labelY = y + h - std::min (h, 36), labelH = std::min (h, 12);
    g.setFont (juce::Font (9.0f));
    g.drawText ("L CURVE", juce::Rectangle<int> (x, labelY, w / 2, labelH), juce::Justification::centred, false);
    g.drawText ("R CURVE", juce::Rectangle<int> (x + w / 2, labelY, w - w / 2, labelH), juce::Justification::centred,
                false);
}

void Dx7KbdScaleEditor::resized()
{
    const auto b = getLocalBounds().reduced (6);
    const int x = b.getX(), y = b.getY(), w = std::max (0, b.getWidth()), h = std::max (0, b.getHeight());
    const int knobTop = y + 16;
    // Knobs take their height first and the boxes get the rest: with h = 90 the knobs keep 60 and
    // the boxes shrink to 14.
    const int knobH = std::max (0, std::min (h - 16, 60));
    breakPoint->setBounds (x, knobTop, w / 3, knobH);
    leftDepth->setBounds (x + w / 3, knobTop, w / 3, knobH);
    rightDepth->setBounds (x + 2 * (w / 3), knobTop, w - 2 * (w / 3), knobH);

    const int free = std::max (0, y + h - (knobTop + knobH));
    const int boxH = std::min (free, 24);
    const int boxY = y + h - boxH;
    leftCurve.setBounds (x + 2, boxY, std::max (0, w / 2 - 4), boxH);
    rightCurve.setBounds (x + w / 2 + 2, boxY, std::max (0, w - w / 2 - 4), boxH);
}
