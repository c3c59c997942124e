#include "settings/SettingsMenuComponent.h"

#include "processor/HarmonyTools.h"
#include "processor/ProjectSession.h"

SettingsMenuComponent::SettingsMenuComponent (ProcessorFacets& p) : processor (p)
{
    int id = 1;
    for (const char* item : { "1/4", "1/8", "1/16", "1/32", "1/64", "Smart" })
        snapCombo.addItem (item, id++);
    snapCombo.setSelectedId (6, juce::dontSendNotification);

    // Projects may carry an older factory name: keep the current one from here on.
    auto& session = processor.getProjectSession();
    tuningPresets.currentName = TuningPresetManager::getCanonicalFactoryName (session.getTuningPresetName());
    session.setTuningPresetName (tuningPresets.currentName);
    tuningBrowser.refreshList(); // it was filled before the name was known
    tuningBrowser.getIntervals = [this] { return processor.getHarmonyTools().getCustomIntervals(); };
    tuningBrowser.getSubIntervals = [this] { return processor.getHarmonyTools().getCustomSubIntervals(); };
    tuningBrowser.onPresetLoaded = [this] (const TuningPresetManager::TuningData& preset) { applyTuningPreset (preset); };
    addAndMakeVisible (tuningBrowser);
    addChildComponent (autoSubIntervalsToggle);
    addChildComponent (customSubIntervalsToggle);
}

void SettingsMenuComponent::applyTuningPreset (const TuningPresetManager::TuningData& preset)
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    intervals.setCustomIntervals ({});
    for (const auto& r : preset.intervals)
        intervals.addCustomInterval (r.num, r.den);
    processor.getProjectSession().setTuningPresetName (tuningPresets.currentName);
    calls.push_back ("rebuildChipList");
    intervals.setCustomSubIntervals ({});
    if (preset.subIntervals.empty())
    {
        intervals.setUseCustomSubIntervals (false);
    }
    else
    {
        for (const auto& r : preset.subIntervals)
            intervals.addCustomSubInterval (r.num, r.den);
        intervals.setUseAutoSubIntervals (true);
        intervals.setUseCustomSubIntervals (true);
        autoSubIntervalsToggle.setToggleState (true, juce::dontSendNotification);
    }
    customSubIntervalsToggle.setToggleState (! preset.subIntervals.empty(), juce::dontSendNotification);
    rebuildSubChipList();
    setSize (getWidth(), juce::jmax (getHeight(), 264));
    layoutControls();
}
