#pragma once

// One tile of the device strip of the selected track: a 40-pixel title strip
// at the left with the device's name written upwards, one row of rotary knobs
// each with its name inside, an optional button column at the right (remove
// and power) and an optional narrow level meter. The block draws itself and
// owns its knobs, labels and their look-and-feel, but decides nothing about
// the device: its owner builds it from a title, an accent colour and knob
// definitions, sets its flags, wires each knob to a parameter through getKnob
// and receives every gesture through the callbacks below.
//
// Threads: message thread only, meterSource included (called from tickMeter).
// Lifecycle: a block lives from its owner's rebuild of the device list to the
// next one; blocks are never reused.

#include "sidebar/GlassKnobLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KnobLabel;

class DeviceBlock : public juce::Component, public juce::TooltipClient
{
public:
    struct KnobDef
    {
        juce::String name; // the label; also picks the value text when formatter is empty
        juce::Colour colour; // the arc's fill
        float minValue = 0.0f;
        float maxValue = 1.0f;
        float value = 0.0f;
        float interval = 0.0f;
        std::function<juce::String (double)> formatter;
    };

    DeviceBlock (const juce::String& title, const juce::Colour& colour, const std::vector<KnobDef>& knobDefs);
    ~DeviceBlock() override;

    // A left click in the title strip; also lets the strip light up under the mouse.
    std::function<void()> onTitleClick;
    // The remove button, and Delete or Backspace while selected.
    std::function<void (DeviceBlock*)> onRemove;
    // A left click in the title strip while hasEditor is set; before onTitleClick.
    std::function<void()> onOpenEditor;
    // Every other left click, and the start of a knob drag.
    std::function<void (DeviceBlock*)> onSelect;
    std::function<void (DeviceBlock*)> onBypassToggle;
    // Any right press; without it a right press acts as a left one.
    std::function<void (const juce::MouseEvent&)> onContextMenu;

    bool selected = false;         // the accent outline; enables the delete keys
    bool showRemoveButton = false; // also enables the delete keys
    bool hasEditor = false;
    bool showBypassButton = false;
    int chainIndex = -1; // the device's place in its owner's list, read back by the owner's callbacks
    // Fills the level and ceiling in dB; false when the device reports nothing.
    // When set, the block reserves a meter column and tickMeter polls it.
    std::function<bool (float& levelDb, float& ceilingDb)> meterSource;

    juce::Slider* getKnob (int index) const noexcept;
    KnobLabel* getKnobLabel (int index) const noexcept;
    int getNumKnobs() const noexcept { return knobs.size(); }

    // Each repaints only on a change.
    void setDetail (const juce::String& detail);
    void setBypassed (bool shouldBeBypassed);
    bool isBypassed() const noexcept { return bypassed; }
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getDetail() const noexcept { return subtitle; }

    // The width the owner gives the block at this height (0 or less: its own).
    int getIdealWidth (int height) const;
    int getMeterPad() const noexcept { return meterSource ? 18 : 0; }
    int getOverlayButtonPad() const noexcept { return showRemoveButton || showBypassButton ? 24 : 0; }
    juce::Rectangle<int> getCloseButtonRect() const;
    juce::Rectangle<int> getBypassButtonRect() const;
    juce::Rectangle<int> getMeterRect() const;

    // Polls meterSource and eases the shown level towards it (up fast, down
    // slowly); repaints only for a change above 0.1 dB.
    void tickMeter();
    float getMeterLevelDb() const noexcept { return meterLevelDb; }
    float getMeterCeilingDb() const noexcept { return meterCeilingDb; }

    static constexpr int titleStripWidth = 40;
    static constexpr float meterFloorDb = -42.0f, meterTopDb = 6.0f;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    juce::String getTooltip() override { return {}; }

private:
    // A button's click zone: its box grown by 3 pixels on every side.
    static juce::Rectangle<int> clickZone (juce::Rectangle<int> box) { return box.expanded (3); }
    bool inBypassZone (juce::Point<int> p) const;
    bool inRemoveZone (juce::Point<int> p) const;
    bool titleStripOpens() const;
    // The part the pointer is over: a move repaints only when it changes, as
    // the strip and the buttons light under the pointer.
    enum class HoverPart
    {
        none,
        titleStrip,
        body,
        removeButton,
        bypassButton
    };
    HoverPart hoverPartAt (juce::Point<int> p) const;
    void paintButtonBox (juce::Graphics& g, juce::Rectangle<int> box, bool hot) const;
    void paintMeter (juce::Graphics& g) const;

    juce::String title;
    juce::String subtitle;
    juce::Colour colour;
    bool bypassed = false;
    GlassKnobLookAndFeel knobLookAndFeel;
    juce::OwnedArray<juce::Slider> knobs; // TooltipSlider each
    juce::OwnedArray<KnobLabel> knobLabels;
    float meterLevelDb = -120.0f;
    float meterCeilingDb = 0.0f;
    HoverPart hoverPart = HoverPart::none;
};
