#pragma once

// Stand-in for the settings window the editor keeps as a member and shows as
// an overlay; it already hosts the tuning preset browser with the calls that
// apply a chosen preset to the processor. Message thread.

#include "harmony/IntervalSettings.h"
#include "processor/ProcessorFacets.h"
#include "tuningpresets/TuningPresetManager.h"
#include "tuningpresets/ui/TuningPresetBrowserComponent.h"

#include "store/SoundfontDownloader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class SettingsMenuComponent : public juce::Component
{
public:
    explicit SettingsMenuComponent (ProcessorFacets& p);

    ProcessorFacets& processor;
    std::function<void()> onSnapDivisionChanged, onTimeSigChanged, onBpmChanged, onMaxHarmonicsChanged;
    std::function<void (bool)> onUseOpenGLChanged; // after "useOpenGL" was set on the Graphics tab
    std::function<void()> onImportMidi, onImportAudioToMidi, onSaveExport;
    std::function<void()> onCircleOptionsChanged;  // either circle-of-fifths display option changed
    std::function<void()> onTuningOptionsChanged;  // e.g. "useIntervalSnapping"
    std::function<void()> onTuningPresetApplied;   // from the preset browser
    std::function<void()> onRecoverySnapshotLoaded;
    std::function<void (float)> onGuiScaleChanged;
    // Combo ids: 1 "Note name (12-TET)", 2 "Interval name", 3 "Roman numeral".
    std::function<void (int)> onNoteLabelStyleChanged;
    std::function<void()> onDisplayPreferencesChanged; // after the preferences were saved

    // The content downloads of the settings' store tab.
    SoundfontDownloader soundfontDownloader;

    void syncFromProcessor() { calls.push_back ("syncFromProcessor"); }

    // The controls the main toolbar mirrors, and what the toolbar's tuning
    // changes call to re-lay the window out.
    juce::TextEditor maxHarmonicsField, tenneySpacingField, tempoField, timeSigField;
    juce::ComboBox snapCombo;
    int currentTab = 0;
    std::function<void()> onContentResized;
    void showCurrentTabControls()
    {
        calls.push_back ("showCurrentTabControls");
        if (currentTab == tuningTab)
            showTuningTab();
    }
    void layoutControls() { calls.push_back ("layoutControls"); }
    void rebuildSubChipList() { calls.push_back ("rebuildSubChipList"); }
    int getTabContentHeight (int tab) const { return tab == 0 ? 300 : 200; }

    // The "Tuning:" row and the store it works over; its list is refilled whenever its tab shows.
    static constexpr int tuningTab = 0;
    TuningPresetManager tuningPresets;
    TuningPresetBrowserComponent tuningBrowser { tuningPresets };
    juce::ToggleButton autoSubIntervalsToggle, customSubIntervalsToggle;
    void showTuningTab() { tuningBrowser.refreshList(); }

    void applyTuningPreset (const TuningPresetManager::TuningData& preset);

    void resized() override { tuningBrowser.setBounds (getLocalBounds().removeFromTop (48).reduced (4, 0)); }

    std::vector<juce::String> calls;
};
