#pragma once

// Stand-in for the preset browser of the settings window: the preset files
// are not read or written yet, so it shows a disabled list and a disabled
// Save button saying so, loads nothing and never calls onPresetLoaded. The
// real browser replaces it under the same name and calls.
//
// Threads: message thread. Lifecycle: a member of its host, over the
// processor's preset manager, which outlives it.

#include "presets/PresetManager.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetBrowserComponent : public juce::Component
{
public:
    explicit PresetBrowserComponent (PresetManager& presets) : manager (presets)
    {
        label.setText (TRANS ("Preset:"), juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, ColorPalette::textTertiary);
        label.setFont (ui::font (11.0f));
        addAndMakeVisible (label);
        list.setTextWhenNothingSelected (TRANS ("Presets: not available yet"));
        list.setTextWhenNoChoicesAvailable (TRANS ("Presets: not available yet"));
        list.setEnabled (false);
        addAndMakeVisible (list);
        saveButton.setButtonText (TRANS ("Save"));
        saveButton.setEnabled (false);
        addAndMakeVisible (saveButton);
    }

    // After a preset was loaded; never called while presets are unavailable.
    std::function<void()> onPresetLoaded;

    // Nothing to list yet.
    void refreshPresetList() {}

    PresetManager& getPresetManager() const noexcept { return manager; }
    juce::ComboBox& getList() noexcept { return list; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }

    void resized() override
    {
        auto r = getLocalBounds().removeFromTop (24).reduced (0, 2);
        label.setBounds (r.removeFromLeft (60));
        saveButton.setBounds (r.removeFromRight (56));
        r.removeFromRight (4);
        list.setBounds (r);
    }

private:
    PresetManager& manager;
    juce::Label label;
    juce::ComboBox list;
    juce::TextButton saveButton;
};
