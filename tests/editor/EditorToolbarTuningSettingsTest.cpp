// The toolbar's tuning controls: the ratio source, tuning presets with and
// without a selection and the custom EDO alert (also after the editor closed).

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "settings/SettingsMenuComponent.h"
#include "userdata/ZibroPaths.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

// Drives the ratio source button, the preset combo and the EDO combo, and reads the outcome back
// from the processor's interval settings, which this accessor reaches. What the controls display
// is compared with those settings, and the preset test also watches the undo count and the stored
// preset name. Custom EDO values pass through an alert window that closes asynchronously, so those
// tests pump messages before they look at the result.
Sonvale::harmony::IntervalSettings& intervalsOf (ProcessorFacets& p) { return p.getHarmonyTools().getIntervalSettings(); }


// The four modes form a ring: a click or a downward drag step goes forward, an upward one back.
// Each row starts from the mode the row before left, so their order matters: an upward step from 1
// gives 0, and the next one wraps to 3.
TEST (EditorToolbarSettings, RatioSourceCyclesBothWaysByClickAndByDrag)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = intervalsOf (r.p());
    intervals.setRatioSourceMode (0);
    const char* const names[] = { "Series", "Preset", "Tenney", "Window" };
    struct Step
    {
        int via; // 0 click, +1 drag down, -1 drag up
        int mode;
    };
    const Step steps[] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 0 }, { 1, 1 }, { -1, 0 }, { -1, 3 }, { -1, 2 }, { 1, 3 } };
    for (const auto& s : steps)
    {
        if (s.via == 0)
            e.ratioSourceButton.onClick();
        else
            e.ratioSourceButton.onDragStep (s.via);
        EXPECT_EQ (intervals.getRatioSourceMode(), s.mode);
        EXPECT_EQ (e.ratioSourceButton.getButtonText(), names[s.mode]);
        EXPECT_EQ (e.ratioSourceButton.getToggleState(), s.mode != 0);
        // The settings window follows: its combo, and its tab sized for the mode's controls.
        auto& menu = e.settingsMenu;
        // Combo ids start at 1, because JUCE keeps 0 for "nothing selected"; mode 3 is therefore
        // id 4.
        EXPECT_EQ (menu.ratioSourceCombo.getSelectedId(), s.mode + 1);
        // The height has a floor of 264: tab content of 200 gives 236 and stays at 264, while
        // content of 300 gives 336.
        EXPECT_EQ (menu.getHeight(), juce::jmax (264, menu.getTabContentHeight (0) + 36));
    }
}

// The stages build on each other: the intervals, preset name and undo count left by one are what
// the next is compared with.
TEST (EditorToolbarSettings, APresetReplacesTheIntervalsAndResnapsOnlyTheSelection)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = intervalsOf (r.p());
    ASSERT_EQ (e.tuningPresetCombo.getNumItems(), 25);

    // "Harmonic Series 8-16" brings sub-intervals; nothing is selected, so no resnap and no undo step.
    const auto undoBefore = undoCount (r.p());
    // The synchronous notification runs the change handler before the call returns, so the
    // settings can be read right after it.
    e.tuningPresetCombo.setSelectedId (11, juce::sendNotificationSync);
    // 8/8 up to 16/8 makes nine ratios, which puts 11/8 at index 3.
    EXPECT_EQ (intervals.getCustomIntervals().size(), 9u);
    EXPECT_EQ (intervals.getCustomIntervals()[3], (Sonvale::IntervalRatio { 11, 8 }));
    EXPECT_EQ (intervals.getCustomSubIntervals().size(), 9u);
    EXPECT_TRUE (intervals.getUseCustomSubIntervals());
    EXPECT_TRUE (intervals.getUseAutoSubIntervals());
    EXPECT_EQ (EditorProjectState (r.p()).getTuningPresetName(), "Harmonic Series 8-16");
    EXPECT_EQ (undoCount (r.p()), undoBefore);

    // With a selection the linked notes are resnapped (one undo step); no sub-intervals switch them off.
    const int track = r.trackIds (1).front();
    const int note = addNote (r.p(), 60, 0.0f, 1.0f, 100, track);
    setRollSelection (e, { note });
    e.tuningPresetCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (intervals.getCustomIntervals().size(), 13u);
    EXPECT_TRUE (intervals.getCustomSubIntervals().empty());
    EXPECT_FALSE (intervals.getUseCustomSubIntervals());
    EXPECT_EQ (undoCount (r.p()), undoBefore + 1);

    // User presets follow a separator; one that vanished before it is chosen changes nothing.
    const auto folder = ZibroPaths::getTuningPresetsDirectory();
    folder.createDirectory();
    auto gone = folder.getChildFile ("Gone.zibro-tuning");
    auto mine = folder.getChildFile ("Mine.zibro-tuning");
    // The middle interval has a numerator of 0 and must be dropped on loading, so these three
    // entries end up as 1/1 and 7/4.
    const char* doc = "<?xml version=\"1.0\"?><TuningPreset><Interval num=\"1\" den=\"1\"/>"
                      "<Interval num=\"0\" den=\"3\"/><Interval num=\"7\" den=\"4\"/></TuningPreset>";
    ASSERT_TRUE (gone.replaceWithText (doc));
    ASSERT_TRUE (mine.replaceWithText (doc));
    e.refreshToolbarTunings();
    // The 25 items counted at the start plus two files make 27, as the separator is not counted.
    // "Gone" is at index 25 but has id 26, and "Mine" has id 27.
    ASSERT_EQ (e.tuningPresetCombo.getNumItems(), 27);
    EXPECT_EQ (e.tuningPresetCombo.getItemText (25), "Gone");
    EXPECT_EQ (e.tuningPresetCombo.getSelectedId(), 3) << "the current preset is shown after a refill";
    // The combo is not refilled after the deletion, so item 26 still names the missing file when
    // it is chosen.
    ASSERT_TRUE (gone.deleteFile());
    e.tuningPresetCombo.setSelectedId (26, juce::sendNotificationSync);
    EXPECT_EQ (intervals.getCustomIntervals().size(), 13u);
    EXPECT_EQ (EditorProjectState (r.p()).getTuningPresetName(), "5-limit JI (chromatic)");
    // The file listed after it is still the one its item names.
    e.tuningPresetCombo.setSelectedId (27, juce::sendNotificationSync);
    EXPECT_EQ (intervals.getCustomIntervals(),
               (std::vector<Sonvale::IntervalRatio> { { 1, 1 }, { 7, 4 } }));
    EXPECT_EQ (EditorProjectState (r.p()).getTuningPresetName(), "Mine");
}

// The rows run on the same settings, so each rejected one must keep the value before it: the first
// three leave 19, 100 is cut to 72, and 31 is cancelled with result 0, which keeps 72. Then 2, the
// lowest count allowed, and 41 are taken as typed.
TEST (EditorToolbarSettings, CustomEdoTakesTwoToSeventyTwoAndIgnoresTheRest)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = intervalsOf (r.p());
    intervals.setEdoStepsPerOctave (19);
    e.updateToolbarEdoCombo();
    struct Case
    {
        const char* typed;
        int result; // the dialog's button
        int steps;
    };
    const Case cases[] = { { "0", 1, 19 }, { "1", 1, 19 }, { "abc", 1, 19 }, { "100", 1, 72 },
                           { "31", 0, 72 }, { "2", 1, 2 },  { "41", 1, 41 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Id 1000 is the Custom entry, which opens the alert instead of setting a count.
        e.edoCombo.setSelectedId (1000, juce::sendNotificationSync);
        auto* dialog = e.customEdoDialog.getComponent();
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("edo")->setText (c.typed);
        dialog->exitModalState (c.result);
        // exitModalState only asks the window to close; its callback and deletion follow from the
        // message queue. Checking the settings without pumping would read the old count.
        zibrotest::pumpUntil ([&] { return e.customEdoDialog == nullptr; });
        zibrotest::pumpPending();
        EXPECT_EQ (intervals.getEdoStepsPerOctave(), c.steps);
        EXPECT_EQ (e.edoCombo.getSelectedId(), c.steps) << "the combo is back on the value, not on Custom";
    }
    // 41 is in the list; 23 gets an item of its own.
    intervals.setEdoStepsPerOctave (23);
    e.updateToolbarEdoCombo();
    EXPECT_EQ (e.edoCombo.getText(), "23-EDO");
}

// The test keeps its own SafePointer because the editor's pointer goes away with the editor while
// the alert stays open. Accepting 31 afterwards must run without the editor and leave the count at
// 19.
TEST (EditorToolbarSettings, AnOpenEdoAlertOutlivesTheEditorWithoutCallingIt)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    auto editor = openEditor (*rig.p);
    intervalsOf (*rig.p).setEdoStepsPerOctave (19);
    editor->edoCombo.setSelectedId (1000, juce::sendNotificationSync);
    juce::Component::SafePointer<juce::AlertWindow> dialog = editor->customEdoDialog;
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("edo")->setText ("31");
    closeEditor (*rig.p, editor);
    dialog->exitModalState (1);
    zibrotest::pumpUntil ([&] { return dialog == nullptr; });
    zibrotest::pumpPending();
    EXPECT_EQ (dialog, nullptr);
    EXPECT_EQ (intervalsOf (*rig.p).getEdoStepsPerOctave(), 19) << "the closed editor's choice is dropped";
}

} // namespace
