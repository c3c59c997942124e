#pragma once

// One FM operator's controls: output level, frequency (ratio or fixed,
// coarse, fine, detune), its envelope, rate scaling, amplitude modulation and
// velocity sensitivities, keyboard level scaling (in a pop-up) and its on/off
// switch. It edits the operator's 21-byte block of the 156-byte voice (the
// block of data slot k starts at byte 21 k; operator n sits in slot 6 - n)
// and holds no copy of the voice: its state is its controls.
//
// A right press on the section offers "Copy Operator n" and "Paste Operator"
// through one clipboard shared by every section in the process, so an
// operator copied in one track's panel pastes into another's. A paste takes
// the whole block but never the on/off switch, which lives outside it.
//
// Threads: message thread only (the clipboard is unguarded for that reason).
// Lifecycle: the menu's and the pop-up's late results find the section through
// a weak reference and are dropped once it is gone.

#include "synthpanels/Dx7EnvelopeVisualizer.h"
#include "synthpanels/Dx7Knobs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class Dx7KbdScaleEditor;

class Dx7OperatorSection : public juce::Component
{
public:
    static constexpr int blockSize = 21;
    static constexpr int voiceSize = 156;

    Dx7OperatorSection (int dataSlot, int operatorNumber);
    ~Dx7OperatorSection() override;

    std::function<void()> onChange;                          // any control but the on/off switch
    std::function<void (int index, bool on)> onOperatorToggle; // index 0..5

    // Shows where the menu and the pop-up appear; tests and hosts without a
    // screen replace them. The defaults open them asynchronously on the desktop.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> presentMenu;
    std::function<void (std::unique_ptr<Dx7KbdScaleEditor>, juce::Rectangle<int> screenArea)> presentKbdEditor;

    // Sets the controls from this operator's block of `voice` without any callback.
    void loadFromPatch (const std::uint8_t* voice);
    // Writes this operator's 21 bytes into `voice`.
    void writeToPatch (std::uint8_t* voice) const;
    void copyOperatorBytes (std::uint8_t* out) const;
    // Loads a 21-byte block as loadFromPatch would, then reports onChange.
    void setOperatorBytes (const std::uint8_t* in);
    void setOperatorOn (bool on);

    std::uint8_t getScaleValue (int index) const;
    void setScaleValue (int index, std::uint8_t value);
    void showKbdScalingEditor();

    int getDataSlot() const noexcept { return dataSlot; }
    int getOperatorNumber() const noexcept { return operatorNumber; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    // One operator block for every section of the process.
    static inline std::array<std::uint8_t, blockSize> opClipboard_ {};
    static inline bool opClipboardValid_ = false;

private:
    void menuResult (int result);

    int dataSlot;
    int operatorNumber;
    std::unique_ptr<Dx7Knob> level, coarse, fine, detune;
    Dx7EnvelopeVisualizer envelope;
    juce::TextButton onButton { "ON" }, freqModeButton { "RATIO" }, kbdButton { "KBD" };
    MiniDragValue rateScaling, ampModSens, velocitySens;
    std::array<std::uint8_t, 5> kbdScaling { 39, 0, 0, 0, 0 };
};
