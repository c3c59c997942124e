/*
 * Turns an operator's 21 bytes into control positions and back, and lays out and paints the
 * section around them. loadFromPatch sets the controls silently, and an edit calls onChange, which
 * carries no value, so a listener gets the new state through writeToPatch. Copy and paste go
 * through the same two methods by way of a scratch voice, which keeps the byte layout in one
 * place. Keyboard scaling has no control here: its five bytes sit in kbdScaling and are edited by
 * the pop-up through getScaleValue and setScaleValue.
 */
#include "synthpanels/Dx7OperatorSection.h"

#include "synthpanels/Dx7KbdScaleEditor.h"
#include "theme/ColorPalette.h"

#include <algorithm>

namespace
{
void styleSwitch (juce::TextButton& button, juce::Colour on, juce::Colour textOff)
{
    button.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    button.setColour (juce::TextButton::buttonOnColourId, on.darker (0.3f));
    button.setColour (juce::TextButton::textColourOffId, textOff);
    button.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
}
} // namespace

// The slot is limited to 0..5 because it is used as an offset: the last block then ends at byte
// 126, inside the 156-byte voice. The operator number is kept as given and serves the titles and
// the toggle index.
Dx7OperatorSection::Dx7OperatorSection (int slot, int number)
    : dataSlot (std::clamp (slot, 0, 5)),
      operatorNumber (number),
      rateScaling ("RS", 0, 7, "Rate scaling: envelope speeds up toward the top of the keyboard"),
      ampModSens ("AMS", 0, 3, "Amp mod sensitivity: how much the LFO/aftertouch modulates this operator's level"),
      velocitySens ("KVS", 0, 7, "Key velocity sensitivity: how much velocity drives this operator's level")
{
    level = std::make_unique<Dx7Knob> ("LEVEL", 0, 99, ColorPalette::knobVolume);
    coarse = std::make_unique<Dx7Knob> ("COARSE", 0, 31, ColorPalette::accentOrange);
    fine = std::make_unique<Dx7Knob> ("FINE", 0, 99, ColorPalette::accentGold);
    detune = std::make_unique<Dx7Knob> ("DETUNE", 0, 14, ColorPalette::accentPurple);
    // Copied into each control's callback. It tests onChange when it fires, so the owner can
    // assign onChange after construction.
    const auto changed = [this] {
        if (onChange)
            onChange();
    };
    for (auto* knob : { level.get(), coarse.get(), fine.get(), detune.get() })
    {
        knob->onValueChange = [changed] (int) { changed(); };
        addAndMakeVisible (*knob);
    }

    envelope.setEditable (true);
    envelope.onChange = changed;
    addAndMakeVisible (envelope);

    onButton.setClickingTogglesState (true);
    onButton.setToggleState (true, juce::dontSendNotification);
    styleSwitch (onButton, ColorPalette::accentGreen, ColorPalette::textMuted);
    // The button has already toggled when onClick runs, so this reports the new state. It bypasses
    // changed() because the switch is not part of the operator block.
    onButton.onClick = [this] {
        if (onOperatorToggle)
            onOperatorToggle (operatorNumber - 1, onButton.getToggleState());
    };

    freqModeButton.setClickingTogglesState (true);
    styleSwitch (freqModeButton, ColorPalette::accentTeal, ColorPalette::textSecondary);
    freqModeButton.onClick = [this, changed] {
        freqModeButton.setButtonText (freqModeButton.getToggleState() ? "FIXED" : "RATIO");
        changed();
    };

    kbdButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceButton);
    kbdButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    kbdButton.setTooltip ("Keyboard level scaling (break point, depths, curves)");
    kbdButton.onClick = [this] { showKbdScalingEditor(); };

    for (auto* button : { &onButton, &freqModeButton, &kbdButton })
        addAndMakeVisible (*button);

    for (auto* value : { &rateScaling, &ampModSens, &velocitySens })
    {
        value->setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        value->onChange = [changed] (int) { changed(); };
        addAndMakeVisible (*value);
    }
}

Dx7OperatorSection::~Dx7OperatorSection() = default;

// Expects the start of the whole voice, not of the block: slot 2 reads from byte 42. Knobs and
// small values limit what they are given, so a level byte of 120 shows as 99 and is written back
// as 99.
void Dx7OperatorSection::loadFromPatch (const std::uint8_t* voice)
{
    const std::uint8_t* block = voice + dataSlot * blockSize;
    level->setValue (block[16], false);
    coarse->setValue (block[18], false);
    fine->setValue (block[19], false);
    detune->setValue (block[20], false);

    const bool fixed = block[17] != 0;
    freqModeButton.setToggleState (fixed, juce::dontSendNotification);
    // A silent toggle does not run onClick, so the caption has to be set here as well.
    freqModeButton.setButtonText (fixed ? "FIXED" : "RATIO");

    std::uint8_t rates[4], levels[4];
    for (int i = 0; i < 4; ++i)
    {
        rates[i] = std::min<std::uint8_t> (block[i], 99);
        levels[i] = std::min<std::uint8_t> (block[4 + i], 99);
    }
    envelope.setEnvelope (rates, levels);

    // Bytes 8 to 12 are taken as they are, without limiting.
    std::copy (block + 8, block + 13, kbdScaling.begin());
    rateScaling.setValue (block[13], false);
    ampModSens.setValue (block[14], false);
    velocitySens.setValue (block[15], false);
    repaint();
}

// Fills all 21 bytes of this slot and leaves the rest of the voice alone, so six sections can
// write into one buffer in any order. A mode byte that was loaded as any nonzero value comes back
// as 1.
void Dx7OperatorSection::writeToPatch (std::uint8_t* voice) const
{
    std::uint8_t* block = voice + dataSlot * blockSize;
    std::copy (envelope.getRates().begin(), envelope.getRates().end(), block);
    std::copy (envelope.getLevels().begin(), envelope.getLevels().end(), block + 4);
    std::copy (kbdScaling.begin(), kbdScaling.end(), block + 8);
    block[13] = (std::uint8_t) rateScaling.getValue();
    block[14] = (std::uint8_t) ampModSens.getValue();
    block[15] = (std::uint8_t) velocitySens.getValue();
    block[16] = (std::uint8_t) level->getValue();
    block[17] = freqModeButton.getToggleState() ? 1 : 0;
    block[18] = (std::uint8_t) coarse->getValue();
    block[19] = (std::uint8_t) fine->getValue();
    block[20] = (std::uint8_t) detune->getValue();
}

// Writes into a zeroed scratch voice and cuts this slot's block out of it; `out` needs room for 21
// bytes.
void Dx7OperatorSection::copyOperatorBytes (std::uint8_t* out) const
{
    std::array<std::uint8_t, voiceSize> scratch {};
    writeToPatch (scratch.data());
    std::copy_n (scratch.begin() + dataSlot * blockSize, blockSize, out);
}

// The block is placed at this section's own slot, so bytes copied from slot 0 load just as well
// into slot 5. Loading is silent, so a paste reports one change instead of one per control.
void Dx7OperatorSection::setOperatorBytes (const std::uint8_t* in)
{
    std::array<std::uint8_t, voiceSize> scratch {};
    std::copy_n (in, blockSize, scratch.begin() + dataSlot * blockSize);
    loadFromPatch (scratch.data());
    if (onChange)
        onChange();
}

void Dx7OperatorSection::setOperatorOn (bool on)
{
    // Silent, so a state set by the owner does not come back through onOperatorToggle.
    onButton.setToggleState (on, juce::dontSendNotification);
}

// An index outside 0..4 falls to the nearest end: -1 reads the break point, 7 the right curve.
std::uint8_t Dx7OperatorSection::getScaleValue (int index) const
{
    return kbdScaling[(size_t) std::clamp (index, 0, 4)];
}

// Stores the value as given and reports it even if nothing changed; keeping it in range is up to
// the caller.
void Dx7OperatorSection::setScaleValue (int index, std::uint8_t value)
{
    kbdScaling[(size_t) std::clamp (index, 0, 4)] = value;
    if (onChange)
        onChange();
}

void Dx7OperatorSection::showKbdScalingEditor()
{
    // The pop-up can outlive this section, so its callbacks test this pointer on each use; once
    // the section is gone, reads give 0 and writes do nothing.
    juce::Component::SafePointer<Dx7OperatorSection> self (this);
    auto editor = std::make_unique<Dx7KbdScaleEditor> (
        [self] (int index) -> std::uint8_t { return self != nullptr ? self->getScaleValue (index) : 0; },
        [self] (int index, std::uint8_t value) {
            if (self != nullptr)
                self->setScaleValue (index, value);
        });
    // Screen coordinates, because the call-out box is opened without a parent component.
    const auto area = kbdButton.getScreenBounds();
    if (presentKbdEditor)
        presentKbdEditor (std::move (editor), area);
    else
        juce::CallOutBox::launchAsynchronously (std::move (editor), area, nullptr);
}

void Dx7OperatorSection::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Copy Operator " + juce::String (operatorNumber));
    // Greyed out until some section has copied an operator.
    menu.addItem (2, "Paste Operator", opClipboardValid_);
    juce::Component::SafePointer<Dx7OperatorSection> self (this);
    auto onResult = [self] (int result) {
        if (self != nullptr)
            self->menuResult (result);
    };
    if (presentMenu)
        presentMenu (menu, std::move (onResult));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), std::move (onResult));
}

// A dismissed menu gives 0, which matches neither branch.
void Dx7OperatorSection::menuResult (int result)
{
    JUCE_ASSERT_MESSAGE_THREAD // the clipboard has no lock
    if (result == 1)
    {
        copyOperatorBytes (opClipboard_.data());
        opClipboardValid_ = true;
    }
    else if (result == 2 && opClipboardValid_)
    {
        setOperatorBytes (opClipboard_.data());
    }
}

void Dx7OperatorSection::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto boundsF = bounds.toFloat();
    g.setColour (ColorPalette::bgBase);
    g.fillRoundedRectangle (boundsF, 4.0f);
    g.setColour (ColorPalette::borderSubtle);
    g.drawRoundedRectangle (boundsF, 4.0f, 0.5f);

    // The same 16 pixels that resized() sets aside for the title before it places the buttons.
    const int stripH = std::min (bounds.getHeight(), 16);
    g.setColour (ColorPalette::surfaceButton.withAlpha (0.3f));
    g.fillRoundedRectangle (juce::Rectangle<float> ((float) bounds.getX() + 1.0f, (float) bounds.getY(),
                                                    (float) std::max (bounds.getWidth() - 2, 0), (float) stripH),
                            3.0f);
    g.setColour (ColorPalette::textBrightest);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("OP " + juce::String (operatorNumber), bounds.withHeight (stripH), juce::Justification::centred, false);
}

void Dx7OperatorSection::resized()
{
    const auto b = getLocalBounds().reduced (2);
    const int x = b.getX(), w = std::max (0, b.getWidth()), h = std::max (0, b.getHeight());
    const int bottom = b.getY() + h;
    int top = b.getY();
    // Hands out height from the top and never more than is left, so a section that is too small
    // gets empty rows instead of negative ones.
    const auto take = [&] (int wanted) {
        const int got = std::max (0, std::min (bottom - top, wanted));
        top += got;
        return got;
    };

    take (16);
    const int rowTop = top;
    const int r = take (18);
    const auto buttonCell = [&] (juce::TextButton& button, int cellX, int cellW) {
        button.setBounds (cellX + 1, rowTop + 1, std::max (0, cellW - 2), std::max (0, r - 2));
    };
    buttonCell (onButton, x, w / 3);
    buttonCell (freqModeButton, x + w / 3, w / 3);
    // The last cell takes the rounding remainder: a width of 136 splits into 45, 45 and 46.
    buttonCell (kbdButton, x + 2 * (w / 3), w - 2 * (w / 3));

    take (2);
    const int u = bottom - top;
    // The envelope gets a third of what remains after the 14-pixel value row, but at least 24
    // while there is room: 160 gives 48, 60 gives 24, and 10 gives all 10.
    const int e = u < 89 ? std::min (u, 24) : std::min (u, (u - 14) / 3);
    envelope.setBounds (x + 2, top + 1, std::max (0, w - 4), std::max (0, e - 2));
    top += e;

    const int rowH = std::min (u - e, 14);
    // The value row is fixed to the bottom edge, and the knobs below get whatever height lies
    // between it and the envelope.
    const int valuesTop = bottom - rowH;
    const int valueX = x + std::min (w, 4);
    const int valueW = std::max (0, (w - 4) / 3);
    rateScaling.setBounds (valueX, valuesTop, valueW, rowH);
    ampModSens.setBounds (valueX + valueW, valuesTop, valueW, rowH);
    velocitySens.setBounds (valueX + 2 * valueW, valuesTop, std::max (0, x + w - (valueX + 2 * valueW)), rowH);

    const int knobH = std::max (0, valuesTop - top);
    level->setBounds (x, top, w / 4, knobH);
    coarse->setBounds (x + w / 4, top, w / 4, knobH);
    fine->setBounds (x + 2 * (w / 4), top, w / 4, knobH);
    detune->setBounds (x + 3 * (w / 4), top, w - 3 * (w / 4), knobH);
}
