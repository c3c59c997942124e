#pragma once

// The modulation matrix of the virtual-analog panel: 16 slots, each a source,
// a destination and a signed amount, in a scrolling list of rows under a
// header. Every change of a row is reported as "mod_slot_" + slot (0-based) +
// "_source", "_dest" or "_amount"; a box reports its item position, the
// amount its value in steps of 0.01. The lists are those of VAModulation.h.
// The panel reads and writes the boxes and sliders directly, without
// notification, on a state load and when it assigns a dropped modulation.
//
// Threads: message thread only.

#include "synthpanels/VAControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VAModMatrixTable : public juce::Component
{
public:
    static constexpr int slotCount = 16;
    static constexpr int rowHeight = 22;
    static constexpr int scrollBarThickness = 6;

    // Only paints: a faint stripe on every odd row.
    class StripedRows : public juce::Component
    {
    public:
        ~StripedRows() override;
        void paint (juce::Graphics& g) override;
    };

    VAModMatrixTable();
    ~VAModMatrixTable() override;

    // The destination list, item ids index + 1, "None" selected.
    static void populateDestCombo (juce::ComboBox& box);

    ParamChangeCallback onParamChange;

    juce::Viewport& getViewport() noexcept { return viewport; }
    StripedRows& getRows() noexcept { return rows; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Viewport viewport;
    StripedRows rows;

public:
    juce::OwnedArray<DraggableComboBox> sourceBoxes;
    juce::OwnedArray<DraggableComboBox> destBoxes;
    juce::OwnedArray<TooltipSlider> amountSliders;
};
