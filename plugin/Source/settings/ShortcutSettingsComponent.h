#pragma once

// The Keys tab's content: every action of the shortcut table under its
// category heading, each with a box showing the key it answers to. A click
// on a box starts capturing a key for that action (the next key press
// becomes its custom key); the "x" beside a custom key removes it, so the
// default applies again; "Reset All" removes every custom key. The table is
// edited in place and reaches disk with the saved state; no conflict check
// is made (two actions may share a key).
//
// Threads: message thread. Lifecycle: the settings menu makes one for its
// whole life; its rows are rebuilt after a key is assigned and after Reset
// All (rows hold no keys, so a cleared key only repaints).

#include "settings/ShortcutManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ShortcutSettingsComponent : public juce::Component
{
public:
    static constexpr int headingHeight = 20, actionHeight = 22;

    struct Row
    {
        int type = 0; // 0 a category heading, 1 an action
        juce::String actionId; // empty for a heading
        juce::String name;     // the action's name; a heading's category
        juce::String category;
        int y = 0;
    };

    explicit ShortcutSettingsComponent (ShortcutManager& manager);
    ~ShortcutSettingsComponent() override;

    void rebuildRows();

    ShortcutManager& shortcuts;
    // After every change of a binding.
    std::function<void()> onChange;
    juce::TextButton resetAllButton;
    juce::String capturingActionId; // empty: no capture
    int totalHeight = 0;
    std::vector<Row> rows;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    void resetAll();
    void changed();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutSettingsComponent)
};
