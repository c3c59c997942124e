// The settings window's "Tuning:" row on a real processor: a chosen preset
// replaces the interval sets and the project's preset name, Save writes the
// processor's sets, and an older preset name in the project is renamed at opening.

#include "EditorRig.h"

#include "editor/EditorProjectState.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "settings/SettingsMenuComponent.h"

namespace
{
using namespace editortest;
using Ratios = std::vector<Sonvale::IntervalRatio>;

Sonvale::harmony::IntervalSettings& intervalsOf (ProcessorFacets& p) { return p.getHarmonyTools().getIntervalSettings(); }

TEST (SettingsTuningBrowser, ChosenPresetsReplaceTheProcessorsIntervalSets)
{
    ProcessorRig r (true);
    auto& p = *r.p;
    EditorProjectState (p).setTuningPresetName ("Farey Sequence");
    SettingsMenuComponent settings (p);
    EXPECT_EQ (EditorProjectState (p).getTuningPresetName(), "Low-integer ratio set");
    EXPECT_EQ (settings.tuningPresetManager.currentName, "Low-integer ratio set");
    EXPECT_EQ (settings.tuningBrowser.getList().getSelectedId(), 20);

    // A preset file added meanwhile shows once the tab shows again.
    TuningPresetManager::getPresetFolder().getChildFile ("Added.zibro-tuning").replaceWithText (
        "<TuningPreset><Interval num=\"1\" den=\"1\"/></TuningPreset>");
    settings.currentTab = SettingsMenuComponent::harmonyTab;
    settings.showCurrentTabControls();
    EXPECT_EQ (settings.tuningBrowser.getList().getItemText (25), "Added");

    auto& list = settings.tuningBrowser.getList();
    list.setSelectedId (11, juce::sendNotificationSync); // Harmonic Series 8-16
    auto& intervals = intervalsOf (p);
    EXPECT_EQ (intervals.getCustomIntervals().size(), 9u);
    EXPECT_EQ (intervals.getCustomSubIntervals().size(), 9u);
    EXPECT_TRUE (intervals.getUseAutoSubIntervals());
    EXPECT_TRUE (intervals.getUseCustomSubIntervals());
    EXPECT_TRUE (settings.autoSubIntervalsToggle.getToggleState());
    EXPECT_TRUE (settings.customSubIntervalsToggle.getToggleState());
    EXPECT_EQ (EditorProjectState (p).getTuningPresetName(), "Harmonic Series 8-16");
    EXPECT_GE (settings.getHeight(), 264);

    list.setSelectedId (1, juce::sendNotificationSync); // Pythagorean Dorian
    EXPECT_EQ (intervals.getCustomIntervals(),
               (Ratios { { 1, 1 }, { 9, 8 }, { 32, 27 }, { 4, 3 }, { 3, 2 }, { 27, 16 }, { 16, 9 }, { 2, 1 } }));
    EXPECT_TRUE (intervals.getCustomSubIntervals().empty());
    EXPECT_FALSE (intervals.getUseCustomSubIntervals());
    EXPECT_FALSE (settings.customSubIntervalsToggle.getToggleState());
    EXPECT_EQ (EditorProjectState (p).getTuningPresetName(), "Pythagorean Dorian");

    // The save providers hand over the processor's current sets.
    intervals.addCustomSubInterval (7, 4);
    EXPECT_EQ (settings.tuningBrowser.getIntervals(), intervals.getCustomIntervals());
    EXPECT_EQ (settings.tuningBrowser.getSubIntervals(), (Ratios { { 7, 4 } }));
}
} // namespace
