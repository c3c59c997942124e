// The toolbar's settings and recording controls: clamped entries and their
// red outline, the twin fields of the settings window, snap, time signature,
// ratio source, tuning presets with and without a selection, the custom EDO
// alert (also after the editor closed), swing rate, the metronome volume
// text, count-in, MIDI recording and its group, beat taps, follow mode and
// the input device list on a fake device manager.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "harmony/IntervalSettings.h"
#include "model/Clip.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/output/IncomingMidi.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/UndoSteps.h"
#include "settings/SettingsMenuComponent.h"
#include "state/UndoHistory.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"
#include "video/MediaClipOperations.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;

juce::Colour outlineOf (const juce::TextEditor& f) { return f.findColour (juce::TextEditor::outlineColourId); }

Sonvale::harmony::IntervalSettings& intervalsOf (ProcessorFacets& p) { return p.getHarmonyTools().getIntervalSettings(); }

std::size_t undoCount (ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoStack().size(); }

TEST (EditorToolbarSettings, NumberFieldsClampWhatIsTypedAndMarkOnlyReturnCorrections)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        const char* typed;
        int shown;
        bool red;
    };
    for (const auto& c : { Case { "300", 128, true }, Case { "64", 64, false }, Case { "0", 1, true } })
    {
        SCOPED_TRACE (c.typed);
        e.maxHarmonicsField.setText (c.typed);
        e.maxHarmonicsField.onReturnKey();
        EXPECT_EQ (e.maxHarmonicsField.getText(), juce::String (c.shown));
        EXPECT_EQ (e.settingsMenu.maxHarmonicsField.getText(), juce::String (c.shown));
        EXPECT_EQ (intervalsOf (r.p()).getMaxHarmonics(), c.shown);
        EXPECT_EQ (outlineOf (e.maxHarmonicsField), c.red ? ColorPalette::accentRed : ColorPalette::surfaceButton);
        // Leaving the field takes the red away.
        e.maxHarmonicsField.onFocusLost();
        EXPECT_EQ (outlineOf (e.maxHarmonicsField), ColorPalette::surfaceButton);
    }
    // A drag commit clamps too, without the mark.
    e.maxHarmonicsField.onDragCommit (140.4);
    EXPECT_EQ (intervalsOf (r.p()).getMaxHarmonics(), 128);
    EXPECT_EQ (outlineOf (e.maxHarmonicsField), ColorPalette::surfaceButton);
    e.maxHarmonicsField.onDragCommit (7.6);
    EXPECT_EQ (e.settingsMenu.maxHarmonicsField.getText(), "8");

    struct TempoCase
    {
        const char* typed;
        double bpm;
        bool red;
    };
    for (const auto& c : { TempoCase { "1200", 999.0, true }, TempoCase { "90", 90.0, false },
                           TempoCase { "10", 20.0, true }, TempoCase { "133.3", 133.3, false } })
    {
        SCOPED_TRACE (c.typed);
        e.tempoField.setText (c.typed);
        e.tempoField.onReturnKey();
        EXPECT_NEAR (r.p().getTransport().getPreviewBpm(), c.bpm, 1e-3);
        EXPECT_EQ (e.tempoField.getText(), juce::String (c.bpm, 1));
        EXPECT_EQ (e.settingsMenu.tempoField.getText(), juce::String (c.bpm, 1));
        EXPECT_EQ (outlineOf (e.tempoField), c.red ? ColorPalette::accentRed : ColorPalette::surfaceButton);
    }
    e.tempoField.setText ("5");
    e.tempoField.onFocusLost();
    EXPECT_EQ (outlineOf (e.tempoField), ColorPalette::surfaceButton) << "only Return marks a correction";
    EXPECT_NEAR (r.p().getTransport().getPreviewBpm(), 20.0, 1e-3);

    // The spacing field keeps its twin and the processor in step and asks for a full repaint.
    const auto before = e.allViewRefreshRequests;
    e.tenneySpacingField.setText ("250");
    e.tenneySpacingField.onReturnKey();
    EXPECT_EQ (e.settingsMenu.tenneySpacingField.getText(), "200");
    EXPECT_FLOAT_EQ (intervalsOf (r.p()).getLowestTenneyMinSpacingCents(), 200.0f);
    EXPECT_GT (e.allViewRefreshRequests, before);
    e.tenneyCeilingField.setText ("1.2");
    e.tenneyCeilingField.onReturnKey();
    EXPECT_EQ (e.tenneyCeilingField.getText(), "2.0");
    e.windowStartField.setText ("5000");
    e.windowStartField.onFocusLost();
    EXPECT_EQ (intervalsOf (r.p()).getHarmonicWindowStart(), 4096);
}

TEST (EditorToolbarSettings, SnapChoiceReachesEveryViewAndTheSettingsWindow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        int id, division;
    };
    for (const auto& c : { Case { 3, 4 }, Case { 6, 0 }, Case { 1, 1 }, Case { 5, 16 }, Case { 2, 2 } })
    {
        SCOPED_TRACE (e.snapCombo.getItemText (e.snapCombo.indexOfItemId (c.id)));
        e.snapCombo.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (e.pianoRoll.snapDivision, c.division);
        EXPECT_EQ (e.arrangerView.snapDivision, c.division);
        EXPECT_EQ (e.clipLane.snapDivision, c.division);
        EXPECT_EQ (e.beatRuler.snapDivision, c.division);
        EXPECT_EQ (e.settingsMenu.snapCombo.getSelectedId(), c.id);
    }
    // From the settings window's combo the toolbar's follows.
    e.settingsMenu.snapCombo.setSelectedId (4, juce::dontSendNotification);
    e.onSnapDivisionChanged();
    EXPECT_EQ (e.snapCombo.getSelectedId(), 4);
    EXPECT_EQ (e.pianoRoll.snapDivision, 8);
}

TEST (EditorToolbarSettings, TimeSignatureTakesOneNumberAsQuartersAndRestoresARejectedEntry)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    struct Case
    {
        const char* typed;
        int numerator, denominator;
        bool rejected;
    };
    const Case cases[] = {
        { "7", 7, 4, false },  { "7/6", 7, 4, true }, { "3/8", 3, 8, false },
        { "33/4", 3, 8, true }, { "0/4", 3, 8, true }, { "12/16", 12, 16, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        e.timeSigField.setText (c.typed);
        e.timeSigField.onReturnKey();
        const auto shown = juce::String (c.numerator) + "/" + juce::String (c.denominator);
        EXPECT_EQ (t.getBeatsPerBar(), c.numerator);
        EXPECT_EQ (t.getBeatDenominator(), c.denominator);
        EXPECT_EQ (e.timeSigField.getText(), shown);
        EXPECT_EQ (outlineOf (e.timeSigField), c.rejected ? ColorPalette::accentRed : ColorPalette::surfaceButton);
        if (! c.rejected)
        {
            EXPECT_EQ (e.settingsMenu.timeSigField.getText(), shown);
            EXPECT_EQ (e.pianoRoll.getBeatsPerBar(), c.numerator);
        }
    }
}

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
    }
    EXPECT_GE (countOf (e.settingsMenu.calls, "syncFromProcessor"), 9);
    EXPECT_GE (countOf (e.settingsMenu.calls, "rebuildSubChipList"), 9);
}

TEST (EditorToolbarSettings, APresetReplacesTheIntervalsAndResnapsOnlyTheSelection)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = intervalsOf (r.p());
    ASSERT_EQ (e.tuningPresetCombo.getNumItems(), 25);

    // "Harmonic Series 8-16" brings sub-intervals; nothing is selected, so no resnap and no undo step.
    const auto undoBefore = undoCount (r.p());
    e.tuningPresetCombo.setSelectedId (11, juce::sendNotificationSync);
    EXPECT_EQ (intervals.getCustomIntervals().size(), 9u);
    EXPECT_EQ (intervals.getCustomIntervals()[3], (Sonvale::IntervalRatio { 11, 8 }));
    EXPECT_EQ (intervals.getCustomSubIntervals().size(), 9u);
    EXPECT_TRUE (intervals.getUseCustomSubIntervals());
    EXPECT_TRUE (intervals.getUseAutoSubIntervals());
    EXPECT_EQ (r.p().getProjectSession().getTuningPresetName(), "Harmonic Series 8-16");
    EXPECT_EQ (undoCount (r.p()), undoBefore);

    // With a selection the linked notes are resnapped (one undo step); no sub-intervals switch them off.
    const int track = r.trackIds (1).front();
    const int note = r.p().getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, track);
    e.pianoRoll.selectedNoteIds = { note };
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
    const char* doc = "<?xml version=\"1.0\"?><TuningPreset><Interval num=\"1\" den=\"1\"/>"
                      "<Interval num=\"0\" den=\"3\"/><Interval num=\"7\" den=\"4\"/></TuningPreset>";
    ASSERT_TRUE (gone.replaceWithText (doc));
    ASSERT_TRUE (mine.replaceWithText (doc));
    e.refreshToolbarTunings();
    ASSERT_EQ (e.tuningPresetCombo.getNumItems(), 27);
    EXPECT_EQ (e.tuningPresetCombo.getItemText (25), "Gone");
    EXPECT_EQ (e.tuningPresetCombo.getSelectedId(), 3) << "the current preset is shown after a refill";
    ASSERT_TRUE (gone.deleteFile());
    e.tuningPresetCombo.setSelectedId (26, juce::sendNotificationSync);
    EXPECT_EQ (intervals.getCustomIntervals().size(), 13u);
    EXPECT_EQ (r.p().getProjectSession().getTuningPresetName(), "5-limit JI (chromatic)");
    // The file listed after it is still the one its item names.
    e.tuningPresetCombo.setSelectedId (27, juce::sendNotificationSync);
    EXPECT_EQ (intervals.getCustomIntervals(),
               (std::vector<Sonvale::IntervalRatio> { { 1, 1 }, { 7, 4 } }));
    EXPECT_EQ (r.p().getProjectSession().getTuningPresetName(), "Mine");
}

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
        e.edoCombo.setSelectedId (1000, juce::sendNotificationSync);
        auto* dialog = e.customEdoDialog.getComponent();
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("edo")->setText (c.typed);
        dialog->exitModalState (c.result);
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

TEST (EditorToolbarSettings, SwingRateComboShowsOnlyRatesWithAnItem)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        int stored, selected;
    };
    for (const auto& c : { Case { 1, 0 }, Case { 32, 0 }, Case { 8, 8 }, Case { 3, 4 }, Case { 16, 16 } })
    {
        SCOPED_TRACE (c.stored);
        ProcessorRig rig (true);
        rig.p->getTransport().restoreGridSwing (0.25f, true, c.stored);
        auto editor = openEditor (*rig.p);
        EXPECT_EQ (editor->swingRateCombo.getSelectedId(), c.selected);
        EXPECT_EQ (editor->swingField.getText(), "25%");
        EXPECT_TRUE (editor->grooveButton.getToggleState());
        closeEditor (*rig.p, editor);
    }
}

TEST (EditorToolbarSettings, GrooveControlsStoreOneSettingWithOneUndoStepEach)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    const auto undo0 = undoCount (r.p());
    e.swingField.setText ("150%");
    e.swingField.onReturnKey();
    EXPECT_FLOAT_EQ (t.getGridSwingAmount(), 1.0f);
    EXPECT_EQ (e.swingField.getText(), "100%");
    EXPECT_FLOAT_EQ (e.pianoRoll.getGridSwingAmount(), 1.0f);
    EXPECT_EQ (undoCount (r.p()), undo0 + 1);
    // The same value again is no change.
    e.swingField.setText ("100");
    e.swingField.onReturnKey();
    EXPECT_EQ (undoCount (r.p()), undo0 + 1);
    // "-" alone restores the stored amount.
    e.swingField.setText ("-");
    e.swingField.onFocusLost();
    EXPECT_EQ (e.swingField.getText(), "100%");

    e.swingRateCombo.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (t.getGridSwingDivision(), 8);
    EXPECT_EQ (e.arrangerView.swingDivision, 8);
    const bool on = t.isGridSwingEnabled();
    e.grooveButton.onDragStep (1);
    EXPECT_EQ (t.isGridSwingEnabled(), ! on);
    EXPECT_EQ (e.grooveButton.getToggleState(), ! on);
}

TEST (EditorToolbarSettings, MetronomeVolumeTextInDecibels)
{
    struct Case
    {
        double value;
        const char* text;
    };
    for (const auto& c : { Case { 100, "0.0 dB" }, Case { 50, "-6.0 dB" }, Case { 0, "-inf dB" }, Case { 0.01, "-inf dB" },
                           Case { 10, "-20.0 dB" }, Case { 99.7, "0.0 dB" } })
        EXPECT_EQ (SonvaleEditor::metronomeVolumeText (c.value), c.text) << c.value;
}

TEST (EditorToolbarSettings, BothCountInCombosSetOneValueAndTheVolumeSliderTheClick)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& metronome = r.p().getTransport().getMetronomeSettings();
    e.recordCountInCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (metronome.countInBars.load(), 2);
    EXPECT_EQ (e.playCountInCombo.getSelectedId(), 1) << "the other combo shows it only in the next editor";
    e.playCountInCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (metronome.countInBars.load(), 1);

    ASSERT_TRUE (e.metronomeVolumeSlider.formatter != nullptr);
    EXPECT_EQ (e.metronomeVolumeSlider.formatter (50.0), "-6.0 dB");
    e.metronomeVolumeSlider.setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.p().getTransport().getMetronome().volume.load(), 0.25f);

    // The group button switches the click and opens its group; switching off closes it.
    const bool was = metronome.enabled.load();
    e.metronomeGroupButton.onClick();
    EXPECT_EQ (metronome.enabled.load(), ! was);
    e.metronomeGroupButton.onClick();
    EXPECT_EQ (metronome.enabled.load(), was);
    if (! was)
    {
        EXPECT_EQ (e.bottomBarGroup, 0);
        EXPECT_FALSE (e.metronomeButton.getToggleState());
    }
}

TEST (EditorToolbarSettings, RecordMidiAsksForTheHeldNoteClearAndClosesOnlyItsOwnGroup)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& previews = r.p().getNotePreviews();
    auto& incoming = r.p().getTunedOutput().getIncomingMidi();

    e.recordMidiButton.onClick();
    EXPECT_TRUE (previews.isRecordingMidiInput());
    EXPECT_TRUE (incoming.isHeldNoteClearPending()) << "the audio thread clears the table, not the editor";
    EXPECT_TRUE (e.isGroupOpen (G::midiRecord));
    EXPECT_TRUE (e.recordMidiButton.getToggleState());
    EXPECT_TRUE (e.recordCountInCombo.isVisible());
    e.recordMidiButton.onClick();
    EXPECT_FALSE (previews.isRecordingMidiInput());
    EXPECT_EQ (e.bottomBarGroup, 0);
    EXPECT_FALSE (e.recordCountInCombo.isVisible());

    // Off while another group is open leaves that group open.
    e.recordMidiButton.onClick();
    e.snapGroupButton.onClick();
    EXPECT_TRUE (e.isGroupOpen (G::snap));
    EXPECT_TRUE (e.recordMidiButton.getToggleState()) << "lit while recording, whatever group is open";
    e.recordMidiButton.onClick();
    EXPECT_TRUE (e.isGroupOpen (G::snap));
    EXPECT_TRUE (e.snapCombo.isVisible());
    EXPECT_FALSE (e.recordMidiButton.getToggleState());
}

TEST (EditorToolbarSettings, TapMarkersOffWarpsOnlyATargetClipWithMarkers)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    Sonvale::MediaClipOperations ops;
    ops.tracks = &r.tracks().getTracksForEdit();
    e.arrangerView.mediaOperations = &ops;

    const int track = r.trackIds (1).front();
    auto& clips = r.tracks().getTracksForEdit()[(std::size_t) r.tracks().trackIndexForId (track)].clips;
    struct Case
    {
        int kind;
        bool markers;
        const char* call; // empty: the clip is left alone
    };
    const Case cases[] = {
        { Sonvale::Clip::kindVideo, true, "video-stretch" },
        { Sonvale::Clip::kindAudio, true, "audio-stretch" },
        { Sonvale::Clip::kindVideo, false, "" },
        { Sonvale::Clip::kindMidi, true, "" },
    };
    int clipId = 100;
    for (const auto& c : cases)
    {
        Sonvale::Clip clip;
        clip.id = ++clipId;
        clip.kind = c.kind;
        if (c.markers)
            (c.kind == Sonvale::Clip::kindAudio ? clip.audioMarkers : clip.videoMarkers).push_back ({});
        clips.push_back (clip);
    }

    // Before any tap the target is -1/-1: no clip is touched.
    e.tapMarkersButton.onClick();
    EXPECT_TRUE (link.tapMarkerMode.load());
    EXPECT_TRUE (link.tapTargetArmed.load());
    EXPECT_EQ (link.tapTargetTrackId.load(), -1);
    EXPECT_EQ (link.tapTargetClipId.load(), -1);
    EXPECT_TRUE (e.tapMarkersButton.getToggleState());
    e.tapMarkersButton.onClick();
    EXPECT_FALSE (link.tapMarkerMode.load());
    EXPECT_FALSE (e.tapMarkersButton.getToggleState());
    EXPECT_TRUE (ops.recordedCalls().empty());

    clipId = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (clipId + 1);
        const auto start = ops.recordedCalls().size();
        e.tapMarkersButton.onClick();
        link.tapTargetTrackId.store (track);
        link.tapTargetClipId.store (++clipId);
        e.tapMarkersButton.onClick();
        const auto all = ops.recordedCalls();
        const std::vector<juce::String> calls (all.begin() + (std::ptrdiff_t) start, all.end());
        if (juce::String (c.call).isEmpty())
        {
            EXPECT_TRUE (calls.empty());
        }
        else
        {
            ASSERT_EQ (calls.size(), 1u);
            EXPECT_EQ (calls[0], juce::String (c.call) + " " + juce::String (track) + " " + juce::String (clipId) + " 1 0 undo");
        }
    }
    e.arrangerView.mediaOperations = nullptr;
}

TEST (EditorToolbarSettings, FollowModeOffClearsTheShortcutOverlay)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.followPlayheadButton.onClick();
    EXPECT_TRUE (e.followPlayheadMode);
    EXPECT_TRUE (e.followPlayheadButton.getToggleState());
    e.youtubeOverlayKeys.push_back ({ 'Z', r.now });
    e.refreshYoutubeShortcutOverlay();
    ASSERT_TRUE (e.heldKeysText.isNotEmpty());
    e.followPlayheadButton.onClick();
    EXPECT_FALSE (e.followPlayheadMode);
    EXPECT_TRUE (e.youtubeOverlayKeys.empty());
    EXPECT_TRUE (e.heldKeyLabels.isEmpty());
    EXPECT_TRUE (e.heldKeysText.isEmpty());
}

// A device type with two inputs, one of which fails to open.
struct FakeDevice : juce::AudioIODevice
{
    FakeDevice (const juce::String& in, bool fails) : juce::AudioIODevice ("Out", "Fake"), fails (fails) { juce::ignoreUnused (in); }
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "In" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = ! fails;
        return fails ? "the input is busy" : juce::String();
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    bool fails = false, opened = false;
};

struct FakeType : juce::AudioIODeviceType
{
    FakeType() : juce::AudioIODeviceType ("Fake") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        return wantInputs ? juce::StringArray { "Mic A", "Broken Mic" } : juce::StringArray { "Out" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d == nullptr ? -1 : getDeviceNames (asInput).indexOf (asInput ? d->getName() : d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& in) override
    {
        return new FakeDevice (in, in == "Broken Mic");
    }
};

TEST (EditorToolbarSettings, InputDeviceListChoosesNoneANameOrShowsTheDeviceError)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    juce::AudioDeviceManager dm;
    dm.addAudioDeviceType (std::make_unique<FakeType>());
    dm.setCurrentAudioDeviceType ("Fake", true);
    e.setStandaloneAudioDeviceSettings (dm, nullptr, false, 2, 2, false);

    e.audioRecordGroupButton.onClick();
    ASSERT_TRUE (e.inputDeviceCombo.isVisible());
    ASSERT_EQ (e.inputDeviceCombo.getNumItems(), 3);
    EXPECT_EQ (e.inputDeviceCombo.getItemText (0), "No input");
    EXPECT_EQ (e.inputDeviceCombo.getItemText (2), "Broken Mic");

    e.inputDeviceCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dm.getAudioDeviceSetup().inputDeviceName, "Mic A");
    EXPECT_EQ (e.inputDeviceCombo.getSelectedId(), 2);
    e.inputDeviceCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dm.getAudioDeviceSetup().inputDeviceName, "");

    e.toggleBottomBarGroup ((int) G::snap);
    e.inputDeviceCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (e.isGroupOpen (G::audioRecord)) << "the error opens the audio-record row";
    EXPECT_TRUE (e.audioRecordStatusLabel.getText().startsWith ("Audio device: "));
    EXPECT_TRUE (e.audioRecordStatusLabel.getText().contains ("the input is busy"));
    EXPECT_EQ (e.audioRecordStatusLabel.findColour (juce::Label::textColourId), ColorPalette::accentRed);
    // After its four seconds the status line is the plain one again.
    r.now += 4001.0;
    e.updateAudioRecordUi();
    EXPECT_EQ (e.audioRecordStatusLabel.findColour (juce::Label::textColourId), ColorPalette::textTertiary);
    e.standaloneDeviceManager = nullptr;
}
} // namespace
