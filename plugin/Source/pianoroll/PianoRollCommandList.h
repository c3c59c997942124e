#pragma once

// The chord menu's command list: one row per command, enabled or greyed out;
// a release on an enabled row reports its command id (the owner closes the
// menu after running it). Placement, hit and dismissal rules: ContextPopupRules.h.
// Threads: message thread.

#include "pianoroll/ContextPopupRules.h"
#include "pianoroll/PianoRollComponent.h"

#include <vector>

class PianoRollComponent::ContextCommandDropdownComponent : public pianoroll::ContextPopupBase
{
public:
    struct Item
    {
        int commandId = 0;
        juce::String label;
        bool enabled = true;
    };

    ContextCommandDropdownComponent (std::vector<Item> items, float guiScale, std::function<void (int)> onChoose,
                                     std::function<bool (juce::Point<int>)> isInsideMenus,
                                     std::function<void()> onPointerActivity, std::function<void()> onDismiss);
    ~ContextCommandDropdownComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override {}

    void showAt (juce::Point<int> screenPoint, juce::Component& parent);
    juce::Rectangle<int> rowBounds (int i) const;
    int indexAt (juce::Point<int> local) const;

    std::vector<Item> items;
    int margin = 0, rowHeight = 0, width = 0, height = 0;
    int hoveredIndex = -1;
    std::function<void (int)> onChoose;
};
