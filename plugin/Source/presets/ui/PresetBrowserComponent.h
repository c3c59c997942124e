#pragma once

// The preset panel: "Factory" and "User" tabs over one drop-down list of
// the presets of that kind, which loads the preset chosen in it at once,
// and "Save" (a name prompt, user presets only) and "Del" (a confirmation)
// below it. All preset work goes through the PresetManager it is given; it
// knows nothing of its host, which refreshes it when it shows it and hears
// of every load started from the list through onPresetLoaded.
//
// Threads: message thread. Lifecycle: a member of its host, over the
// processor's preset manager, which outlives it. Its alert windows delete
// themselves when dismissed and do nothing once the browser is gone.

#include "presets/PresetManager.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetBrowserComponent : public juce::Component
{
public:
    explicit PresetBrowserComponent (PresetManager& manager);
    ~PresetBrowserComponent() override;

    // After every load started from the list, whether it succeeded or not.
    std::function<void()> onPresetLoaded;

    // Refills the list for the current mode (selecting the manager's current
    // name, without loading anything) and enables the buttons.
    void refreshPresetList();

    // The prompts the Save and Del buttons open. The save prompt works in
    // either mode; a save switches to the user presets.
    void openSavePrompt();
    void openDeleteConfirmation();

    void paint (juce::Graphics& g) override;
    void resized() override;

    PresetManager& getPresetManager() const noexcept { return manager; }
    bool isShowingFactoryPresets() const noexcept { return factoryMode; }
    juce::ComboBox& getList() noexcept { return list; }
    juce::TextButton& getFactoryTab() noexcept { return factoryTab; }
    juce::TextButton& getUserTab() noexcept { return userTab; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }

    static constexpr int tabRadioGroup = 1001;

private:
    // A text button on the panel's glass: its fill, and the accent while
    // pressed or on.
    class GlassButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    PresetManager& manager;
    bool factoryMode = true;
    juce::Array<juce::File> userPresetFiles; // entry n stands for file n - 1
    GlassButton factoryTab, userTab;
    DraggableComboBox list;
    GlassButton saveButton, deleteButton;

    void showMode (bool factory);
    void presetChosen();
    void saveAnswered (const juce::String& typedName);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserComponent)
};
