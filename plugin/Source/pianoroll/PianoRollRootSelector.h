#pragma once

// The chord menu's root selector: one row per menu section with a line icon,
// its label and a chevron. Resting on a row or clicking it opens that
// section's chord browser or command list beside the row; the selector stays
// open. Placement, hit and dismissal rules: ContextPopupRules.h.
// Threads: message thread.

#include "pianoroll/ContextPopupRules.h"
#include "pianoroll/PianoRollChordBrowser.h"
#include "pianoroll/PianoRollCommandList.h"

#include <vector>

class PianoRollComponent::ContextRootDropdownComponent : public pianoroll::ContextPopupBase
{
public:
    struct Entry
    {
        juce::String label;
        std::vector<ChordDropdownComponent::Item> chordItems;
        std::vector<ContextCommandDropdownComponent::Item> commandItems;
    };

    ContextRootDropdownComponent (std::vector<Entry> entries, float guiScale,
                                  std::function<void (const Entry&, juce::Point<int>)> onEntry,
                                  std::function<bool (juce::Point<int>)> isInsideMenus,
                                  std::function<void()> onPointerActivity, std::function<void()> onDismiss);
    ~ContextRootDropdownComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override {}

    void showAt (juce::Point<int> screenPoint, juce::Component& parent);
    juce::Rectangle<int> rowBounds (int i) const;
    int indexAt (juce::Point<int> local) const;
    void setHoverIndex (int index);
    void openEntry (int index);
    // The line icon of a section, chosen by the first word of its label found in a fixed order.
    static void drawMenuIcon (juce::Graphics& g, const juce::String& label, juce::Rectangle<float> area, bool active);

    std::vector<Entry> entries;
    int margin = 0, rowHeight = 0, width = 0, height = 0;
    int hoveredIndex = -1;
    int openIndex = -1; // the entry whose submenu opened last
    std::function<void (const Entry&, juce::Point<int>)> onEntry;
};
