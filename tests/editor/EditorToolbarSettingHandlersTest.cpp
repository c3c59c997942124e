// The toolbar's setting handlers: a groove change re-places the stored notes
// (one undo step, none without a change, clip notes left to their clips), the
// EDO list's order with an extra value, the tuning list chosen by name, and
// the maximum harmonics rebuilding the settings tab for the modes that list
// harmonics.

#include "EditorWiringRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/ClipEditing.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"
#include "userdata/ZibroPaths.h"

namespace
{
using namespace editortest;


TEST (EditorToolbarSettingHandlers, AGrooveChangeRePlacesTheStoredNotesAsOneUndoStep)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    auto& notes = r.p().getNotesAndLinks();
    const auto ids = r.trackIds (2);
    t.setBaseTimeSignature (4, 4);
    e.applyGlobalGrooveSettings (false, 0.0f, 2);
    // A clip's note on the first track, stored notes on the second.
    notes.addNoteWithParams (60, 0.5f, 0.25f, 100, ids[0]);
    ASSERT_TRUE (r.p().getClipEditing().wrapTrackMidiInClip (ids[0]));
    const int offBeat = notes.addNoteWithParams (62, 0.5f, 0.25f, 100, ids[1]);
    const int downBeat = notes.addNoteWithParams (64, 0.0f, 0.25f, 100, ids[1]);
    const auto clipNoteStart = [&] { return r.tracks().getTracks()[0].clips.front().notes.front().startBeat; };
    const float clipNoteBefore = clipNoteStart();
    const auto noteOf = [&] (int id) { return *notes.findNoteById (id); };

    const auto undo = undoCount (r.p());
    e.applyGlobalGrooveSettings (true, 0.5f, 2);
    EXPECT_EQ (undoCount (r.p()), undo + 1);
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.625f, 1.0e-5f);
    EXPECT_TRUE (noteOf (offBeat).hasSwingBase);
    EXPECT_NEAR (noteOf (offBeat).swingBaseStartBeat, 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (noteOf (downBeat).startBeat, 0.0f);
    EXPECT_FLOAT_EQ (clipNoteStart(), clipNoteBefore) << "clip notes follow their clip";
    EXPECT_TRUE (t.isGridSwingEnabled());
    EXPECT_EQ (e.swingField.getText(), "50%");
    EXPECT_TRUE (e.grooveButton.getToggleState());

    // The same groove again: no step.
    e.applyGlobalGrooveSettings (true, 0.50001f, 2);
    EXPECT_EQ (undoCount (r.p()), undo + 1);

    // Moved by hand to 0.9, a new amount keeps 0.9 as the straight position.
    {
        auto held = notes.lockNotes();
        notes.findNoteForEdit (offBeat)->startBeat = 0.9f;
    }
    e.applyGlobalGrooveSettings (true, 0.3f, 2);
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.9f, 1.0e-5f);
    EXPECT_NEAR (noteOf (offBeat).swingBaseStartBeat, 0.9f, 1.0e-5f);

    // Off: back to straight, base cleared; one undo brings the swung note back.
    {
        auto held = notes.lockNotes();
        notes.findNoteForEdit (offBeat)->startBeat = 0.575f;
        notes.findNoteForEdit (offBeat)->swingBaseStartBeat = 0.5f;
    }
    e.applyGlobalGrooveSettings (false, 0.3f, 2);
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.5f, 1.0e-5f);
    EXPECT_FALSE (noteOf (offBeat).hasSwingBase);
    undoLastStep (r.p());
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.575f, 1.0e-5f);
}

TEST (EditorToolbarSettingHandlers, EdoListKeepsItsOrderAndAddsAnUnlistedValueAfterSeventyTwo)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    r.p().getHarmonyTools().getIntervalSettings().setEdoStepsPerOctave (15);
    e.updateToolbarEdoCombo();
    std::vector<int> ids;
    for (int i = 0; i < e.edoCombo.getNumItems(); ++i)
        ids.push_back (e.edoCombo.getItemId (i));
    EXPECT_EQ (ids, (std::vector<int> { 5, 7, 12, 17, 19, 22, 24, 31, 41, 53, 72, 15, 1000 }));
    EXPECT_EQ (e.edoCombo.getItemText (2), "12-TET");
    EXPECT_EQ (e.edoCombo.getText(), "15-EDO");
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
        e.tuningPresetCombo.setSelectedId (0, juce::dontSendNotification);
        e.refreshToolbarTunings();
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
    const Case cases[] = { { "0", 0, 1, true }, { "500", 2, 128, true }, { "40", 3, 40, true }, { "20", 1, 20, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        intervals.setRatioSourceMode (c.mode);
        e.settingsMenu.calls.clear();
        e.settingsMenu.maxHarmonicsField.setText (c.typed);
        e.onMaxHarmonicsChanged();
        EXPECT_EQ (intervals.getMaxHarmonics(), c.stored);
        EXPECT_EQ (e.settingsMenu.maxHarmonicsField.getText(), juce::String (c.stored));
        EXPECT_EQ (countOf (e.settingsMenu.calls, "showCurrentTabControls"), c.rebuilt ? 1 : 0);
        if (c.rebuilt)
            EXPECT_EQ (e.settingsMenu.getHeight(), 300 + 36);
    }
}
} // namespace

namespace
{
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
        EXPECT_EQ (e.ratioSourceButton.getToggleState(), mode != 0);
    }
}
} // namespace
