/*
 * Builds one row of two boxes and a slider per matrix slot and shows the rows in a viewport below
 * a painted header. The constructor fills the controls before it attaches their callbacks, which
 * turn a user's change into a parameter name and value for onParamChange. resized() places the
 * rows in three columns, and paint() draws the titles into the strip that resized() keeps free
 * above the viewport.
 */
#include "synthpanels/VAModMatrixTable.h"

#include "synth/va/Modulation.h"
#include "synthpanels/VAModulation.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace
{
static_assert (VAModMatrixTable::slotCount == VA::ModMatrix::NUM_SLOTS, "one row per slot of the engine's matrix");

void colourBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceButton);
    box.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    box.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderSubtle);
}
} // namespace

VAModMatrixTable::StripedRows::~StripedRows() = default;

// The first stripe starts one row down and the step is two rows, so y runs 22, 66, 110 and tints
// rows 1, 3, 5 counted from 0.
void VAModMatrixTable::StripedRows::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.03f));
    for (int y = rowHeight; y < getHeight(); y += 2 * rowHeight)
        g.fillRect (0, y, getWidth(), rowHeight);
}

VAModMatrixTable::VAModMatrixTable()
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);

    for (int slot = 0; slot < slotCount; ++slot)
    {
        // The callbacks capture this string by value, as it ends with the loop pass while they
        // live on in their controls.
        const juce::String prefix = "mod_slot_" + juce::String (slot);

        auto* source = sourceBoxes.add (new DraggableComboBox());
        vamod::addSourceItems (*source);
        source->setSelectedId (1, juce::dontSendNotification);

        auto* dest = destBoxes.add (new DraggableComboBox());
        populateDestCombo (*dest);

        colourBox (*source);
        colourBox (*dest);

        auto* amount = amountSliders.add (new TooltipSlider());
        amount->setSliderStyle (juce::Slider::LinearHorizontal);
        amount->setTextBoxStyle (juce::Slider::TextBoxRight, false, 35, 16);
        amount->setRange (-1.0, 1.0, 0.01);
        amount->setValue (0.0, juce::dontSendNotification);
        amount->setColour (juce::Slider::trackColourId, ColorPalette::accentBlue);
        amount->setColour (juce::Slider::thumbColourId, ColorPalette::textBrightest);
        amount->setColour (juce::Slider::textBoxTextColourId, ColorPalette::textSecondary);
        amount->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

        // Item ids are index + 1, so id 6 reports 5. With nothing selected the id is 0 and the
        // reported value would be -1.
        source->onChange = [this, source, prefix] {
            if (onParamChange)
                onParamChange (prefix + "_source", (float) (source->getSelectedId() - 1));
        };
        dest->onChange = [this, dest, prefix] {
            if (onParamChange)
                onParamChange (prefix + "_dest", (float) (dest->getSelectedId() - 1));
        };
        amount->onValueChange = [this, amount, prefix] {
            if (onParamChange)
                onParamChange (prefix + "_amount", (float) amount->getValue());
        };

        // The arrays own the controls and rows merely shows them. They are declared after rows, so
        // the controls are deleted first and detach from a parent that still exists.
        rows.addAndMakeVisible (source);
        rows.addAndMakeVisible (dest);
        rows.addAndMakeVisible (amount);
    }

    // False leaves ownership with this object: rows is a member and must not be deleted by the
    // viewport.
    viewport.setViewedComponent (&rows, false);
    addAndMakeVisible (viewport);
}

VAModMatrixTable::~VAModMatrixTable()
{
    // Members die in reverse order, rows before viewport, so the viewport lets go of its content
    // first.
    viewport.setViewedComponent (nullptr, false);
}

// Appends to the box without clearing it. Pass an empty one, because item ids must be unique
// within a ComboBox.
void VAModMatrixTable::populateDestCombo (juce::ComboBox& box)
{
    vamod::addDestinationItems (box);
    box.setSelectedId (1, juce::dontSendNotification);
}

void VAModMatrixTable::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (ColorPalette::bgDeep.withAlpha (0.4f));
    g.fillRoundedRectangle (b, 3.0f);

    g.setColour (ColorPalette::textMuted);
    g.setFont (ui::font (11.0f, true));
    const float third = b.getWidth() / 3.0f;
    const float strip = std::min (b.getHeight(), 16.0f);
    g.drawText (juce::translate ("Source"), juce::Rectangle<float> (b.getX(), b.getY(), third, strip),
                juce::Justification::centred, true);
    g.drawText (juce::translate ("Dest"), juce::Rectangle<float> (b.getX() + third, b.getY(), third, strip),
                juce::Justification::centred, true);
    g.drawText (juce::translate ("Amount"),
                juce::Rectangle<float> (b.getX() + 2.0f * third, b.getY(), b.getWidth() - 2.0f * third, strip),
                juce::Justification::centred, true);
}

void VAModMatrixTable::resized()
{
    const auto b = getLocalBounds();
    const int header = std::min (b.getHeight(), 18);
    // Rounds down to whole rows, but never below one: a height of 200 leaves 182 under the header,
    // which gives 8 rows or 176 pixels.
    const int visible = std::max (rowHeight, rowHeight * ((b.getHeight() - header) / rowHeight));
    viewport.setBounds (b.getX(), b.getY() + header, b.getWidth(), visible);

    // Keeps the columns clear of the scroll bar. A width of 308 gives 300 and columns of 100;
    // pixels lost in the division by 3 go to the slider.
    const int width = std::max (0, b.getWidth() - scrollBarThickness - 2);
    rows.setSize (width, slotCount * rowHeight);
    const int column = width / 3;
    for (int slot = 0; slot < slotCount; ++slot)
    {
        const int y = slot * rowHeight + 1;
        sourceBoxes[slot]->setBounds (1, y, std::max (0, column - 2), 20);
        destBoxes[slot]->setBounds (column + 1, y, std::max (0, column - 2), 20);
        amountSliders[slot]->setBounds (2 * column + 1, y, std::max (0, width - 2 * column - 2), 20);
    }
}
