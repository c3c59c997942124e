// The toolbar's setting handlers: the EDO list's order with an extra value,
// the tuning list chosen by name, the maximum harmonics rebuilding the
// settings tab for the modes that list harmonics, and the ratio source
// button. The groove handler is beside it.

#include "EditorWiringRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/ProjectSession.h"
#include "settings/SettingsMenuComponent.h"
#include "userdata/ZibroPaths.h"

namespace
{
using namespace editortest;

TEST (EditorToolbarSettingHandlers, EdoListKeepsItsOrderAndAddsAnUnlistedValueAfterSeventyTwo)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Fifteen steps is a value the fixed list lacks, so the combo has to add an entry for it.
    r.p().getHarmonyTools().getIntervalSettings().setEdoStepsPerOctave (15);
    e.updateToolbarEdoCombo();
    std::vector<int> ids;
    for (int i = 0; i < e.edoCombo.getNumItems(); ++i)
        ids.push_back (e.edoCombo.getItemId (i));
    // The ids up to 72 are the steps per octave themselves. The added 15 goes after 72 rather than
    // into numeric order, so the listed entries keep their places and index 2 is still 12.
    EXPECT_EQ (ids, (std::vector<int> { 5, 7, 12, 17, 19, 22, 24, 31, 41, 53, 72, 15, 1000 }));
    EXPECT_EQ (e.edoCombo.getItemText (2), "12-TET");
    EXPECT_EQ (e.edoCombo.getText(), "15-EDO");
    // A copy of the counter from before the change; applying one value must raise it by exactly
    // one.
    const auto counter = e.sharedTimeline.changeCounter;
    e.applyEdoStepsPerOctave (31);
    EXPECT_EQ (r.p().getHarmonyTools().getIntervalSettings().getEdoStepsPerOctave(), 31);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter + 1);
}

TEST (EditorToolbarSettingHandlers, TheTuningListShowsUserPresetsAndSelectsByName)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto folder = ZibroPaths::getTuningPresetsDirectory();
    folder.createDirectory();
    const char* doc = "<?xml version=\"1.0\"?><TuningPreset><Interval num=\"3\" den=\"2\"/></TuningPreset>";
    // The second name is also a factory one, which gives the list two entries of the same name to
    // choose between.
    for (const char* name : { "Alpha", "Bohlen-Pierce JI" })
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".zibro-tuning").replaceWithText (doc));
    auto& session = r.p().getProjectSession();
    struct Case
    {
        const char* current;
        int selectedId;
    };
    // A factory name wins over a user preset of the same name; an unknown name selects nothing.
    for (const auto& c : { Case { "Alpha", 26 }, Case { "Bohlen-Pierce JI", 24 }, Case { "Septimal Chromatic", 8 },
                           Case { "Nowhere", 0 } })
    {
        SCOPED_TRACE (c.current);
        session.setTuningPresetName (c.current);
        // Clearing the selection first makes the result come from the refresh and not from the
        // case before, which matters most for the unknown name that must end at 0.
        // dontSendNotification keeps the combo's change handler out of it.
        e.tuningPresetCombo.setSelectedId (0, juce::dontSendNotification);
        e.refreshToolbarTunings();
        // The user presets close the list: Alpha has id 26, and the user's Bohlen-Pierce JI is the
        // item at index 26, the twenty-seventh. The selection still goes to id 24, the factory
        // entry.
        ASSERT_EQ (e.tuningPresetCombo.getNumItems(), 27);
        EXPECT_EQ (e.tuningPresetCombo.getItemText (26), "Bohlen-Pierce JI");
        EXPECT_EQ (e.tuningPresetCombo.getSelectedId(), c.selectedId);
        EXPECT_EQ (e.refreshCache.tuningName, c.current);
    }
}

TEST (EditorToolbarSettingHandlers, MaximumHarmonicsClampAndRebuildTheTabOfTheModesThatListThem)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = r.p().getHarmonyTools().getIntervalSettings();
    struct Case
    {
        const char* typed;
        int mode, stored;
        bool rebuilt;
    };
    // The stored range is 1 to 128, so 0 becomes 1 and 500 becomes 128. Preset mode stores its 20
    // like the others but must leave the chips alone.
    const Case cases[] = { { "0", 0, 1, true }, { "500", 2, 128, true }, { "40", 3, 40, true }, { "20", 1, 20, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        intervals.setRatioSourceMode (c.mode);
        auto& menu = e.settingsMenu;
        // Counted after the mode is set and before the handler runs, so a difference can only come
        // from the handler.
        const auto chipsBefore = menu.intervalChips.size();
        menu.maxHarmonicsField.setText (c.typed);
        e.onMaxHarmonicsChanged();
        EXPECT_EQ (intervals.getMaxHarmonics(), c.stored);
        EXPECT_EQ (menu.maxHarmonicsField.getText(), juce::String (c.stored));
        // The series, Tenney and window chips follow the new count; the preset list does not depend on it.
        const auto listed = c.mode == 0 ? SettingsMenuComponent::getHarmonicSeriesDisplayIntervals (c.stored).size()
                                        : intervals.getActiveIntervals().size();
        EXPECT_EQ (menu.intervalChips.size(), c.rebuilt ? listed : chipsBefore);
        if (c.rebuilt)
        {
            // The menu never gets lower than 264: a content height of 200 gives 236 and so 264,
            // one of 300 gives 336.
            EXPECT_EQ (menu.getHeight(), juce::jmax (264, menu.getTabContentHeight (0) + 36));
        }
    }
}

TEST (EditorToolbarSettingHandlers, TheRatioSourceButtonNamesEachModeAndPresetForAnyOther)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = r.p().getHarmonyTools().getIntervalSettings();
    const std::pair<int, const char*> modes[] = { { 0, "Series" }, { 1, "Preset" }, { 2, "Tenney" }, { 3, "Window" } };
    for (auto [mode, text] : modes)
    {
        intervals.setRatioSourceMode (mode);
        e.updateToolbarRatioSourceButton();
        EXPECT_EQ (e.ratioSourceButton.getButtonText(), text);
        // The button is lit for every mode tested but Series, the one numbered 0.
        EXPECT_EQ (e.ratioSourceButton.getToggleState(), mode != 0);
    }
}
} // namespace
