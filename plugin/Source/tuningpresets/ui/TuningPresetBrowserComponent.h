#pragma once

// The "Tuning:" row of the settings window: a list of the 25 factory presets
// and the user's preset files, with Save and Del. Choosing an entry loads it
// through the store and hands it to the host; Save writes the host's interval
// sets under a typed name; Del removes a user file after asking. The host owns
// the store and applies presets through the three callbacks; this row never
// touches the processor.
// Threads: message thread. The alert windows delete themselves when dismissed
// and call back into this row, so the row must outlive any it has opened.

#include "model/IntervalSets.h"
#include "tuningpresets/TuningPresetManager.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class TuningPresetBrowserComponent : public juce::Component
{
public:
    explicit TuningPresetBrowserComponent (TuningPresetManager& manager);
    ~TuningPresetBrowserComponent() override;

    // Called only with a preset whose interval list is not empty.
    std::function<void (const TuningPresetManager::TuningData&)> onPresetLoaded;

    // Rebuilds the list and selects the manager's current name.
    void refreshList();
    void onSaveClicked();
    void onDeleteClicked();

    void resized() override;

    // The interval sets Save writes; without getIntervals Save writes nothing.
    std::function<std::vector<Sonvale::IntervalRatio>()> getIntervals, getSubIntervals;

    juce::ComboBox& getList() noexcept { return list; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }
    int getFactoryCount() const noexcept { return factoryCount; }

private:
    TuningPresetManager& manager;
    int factoryCount = 0;
    juce::Array<juce::File> userPresetFiles;
    juce::Label label;
    DraggableComboBox list;
    juce::TextButton saveButton, deleteButton;

    void entryChosen();
    void saveAnswered (juce::AlertWindow& window, int result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPresetBrowserComponent)
};
