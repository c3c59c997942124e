#pragma once

// The small popup of the editor's file commands (the "Load / Import" and
// "Save / Export" menus and the instrument choice before a MIDI import): a
// borderless, always-on-top grid of labelled cells in a desktop window of
// its own, at most three columns. It closes itself (through onDismiss, which
// its opener uses to delete it) on a click outside, a loss of focus, Escape
// or a click on an enabled cell, whose action runs after that. It listens
// to every mouse event of the desktop while it lives.
// Threads: message thread.

#include "editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class SonvaleEditor::QuickFileDropdownComponent : public juce::Component
{
public:
    using Item = QuickFileItem;

    static constexpr int cellWidth = 162, cellHeight = 34, inset = 7;

    QuickFileDropdownComponent (std::vector<Item> items, std::function<void()> onDismiss);
    ~QuickFileDropdownComponent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;

    // The grid for a number of items, and the popup's size for it.
    static int columnsFor (int itemCount) noexcept { return juce::jlimit (1, 3, itemCount); }
    static int rowsFor (int itemCount) noexcept
    {
        const int c = columnsFor (itemCount);
        return juce::jmax (1, (itemCount + c - 1) / c);
    }
    static juce::Rectangle<int> cellBounds (int index, int columns) noexcept;
    // Where a popup of this size goes against an anchor (screen coordinates)
    // inside a display's user area: centred above the anchor, below it when
    // there is no room above, kept 8 pixels inside the area.
    static juce::Point<int> placeAgainst (juce::Rectangle<int> anchor, juce::Rectangle<int> userArea, int width,
                                          int height) noexcept;

    const std::vector<Item>& getItems() const noexcept { return items; }
    int getColumns() const noexcept { return columns; }
    int getRows() const noexcept { return rows; }
    int getHoveredIndex() const noexcept { return hoveredIndex; }

private:
    int cellAt (juce::Point<int> local) const noexcept;
    bool isFromHere (const juce::MouseEvent& e) const noexcept;
    void dismiss();

    std::vector<Item> items;
    std::function<void()> onDismiss;
    int hoveredIndex = -1;
    int columns = 1, rows = 1;
    bool dismissed = false;
    // The desktop's listeners see each press and release on the popup a
    // second time; the first one is the one that counts.
    juce::Time lastReleaseTime;

    JUCE_DECLARE_NON_COPYABLE (QuickFileDropdownComponent)
};
