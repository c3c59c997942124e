// The callbacks the editor installs in the settings window, the beat ruler,
// the chord panels and the processor's suggestion hooks: each settings
// callback's effect, the loop section (zero length, a section switched off
// but kept), the signature and groove at construction (unknown groove
// divisions shown as 4 on the ruler only), the ruler's signature edit with
// the toolbar field in focus, the chord insert length limits, the hooks'
// answer and their teardown, and a theme change reaching every window.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "harmony/IntervalSettings.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/SwingGrid.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"
#include "theme/ThemeManager.h"

namespace
{
using namespace editortest;


bool has (const std::vector<juce::String>& calls, const juce::String& name)
{
    return std::find (calls.begin(), calls.end(), name) != calls.end();
}

TEST (EditorSettingsWiring, EachSettingsCallbackHasTheEffectOfItsRow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& s = e.settingsMenu;
    auto& t = r.p().getTransport();
    auto& link = r.p().getProgramServices().getEditorLink();

    s.snapCombo.setSelectedId (3, juce::dontSendNotification);
    s.onSnapDivisionChanged();
    EXPECT_EQ (e.pianoRoll.snapDivision, 4);
    EXPECT_EQ (e.snapCombo.getSelectedId(), 3);

    s.timeSigField.setText ("7/8", juce::dontSendNotification);
    s.onTimeSigChanged();
    EXPECT_EQ (t.getBeatsPerBar(), 7);
    EXPECT_EQ (t.getBeatDenominator(), 8);
    EXPECT_EQ (e.timeSigField.getText(), "7/8");
    s.timeSigField.setText ("7/6", juce::dontSendNotification);
    s.onTimeSigChanged();
    EXPECT_EQ (s.timeSigField.getText(), "7/8") << "a signature that is none shows the one in force";

    s.tempoField.setText ("133.5", juce::dontSendNotification);
    s.onBpmChanged();
    EXPECT_NEAR (t.getPreviewBpm(), 133.5, 1e-3);
    EXPECT_EQ (e.tempoField.getText(), "133.5");

    s.maxHarmonicsField.setText ("300", juce::dontSendNotification);
    s.onMaxHarmonicsChanged();
    EXPECT_EQ (r.p().getHarmonyTools().getIntervalSettings().getMaxHarmonics(), 128);

    s.onUseOpenGLChanged (false);
    EXPECT_TRUE (e.openGLSyncUpdater.isUpdatePending());
    e.openGLSyncUpdater.cancelPendingUpdate();

    e.windowRequests.clear();
    s.onImportMidi();
    s.onImportAudioToMidi();
    s.onSaveExport();
    EXPECT_EQ (e.windowRequests, (std::vector<juce::String> { "importMidi", "importAudioToMidi", "saveExportMenu" }));

    link.circleThreeRingLayout = true;
    link.circleRomanNumerals = true;
    s.onCircleOptionsChanged();
    EXPECT_TRUE (e.circleOfFifths.threeRingLayout);
    EXPECT_TRUE (e.circleOfFifths.showRomanNumerals);

    r.p().getHarmonyTools().getIntervalSettings().setRatioSourceMode (2);
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    s.onTuningOptionsChanged();
    EXPECT_EQ (e.ratioSourceButton.getButtonText(), "Tenney");
    EXPECT_TRUE (e.ratioSourceButton.getToggleState());
    EXPECT_FALSE (e.tuningGroupButton.isVisible()) << "12-TET only hides the tuning group";
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 0.0f);
    s.onTuningOptionsChanged();
    EXPECT_TRUE (e.tuningGroupButton.isVisible());

    // A preset re-snaps the links of the selection (one undo step), and nothing without one.
    const auto ids = r.trackIds (1);
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 100, ids[0]);
    const int b = addNote (r.p(), 67, 0.0f, 1.0f, 100, ids[0]);
    linkNotes (r.p(), b, a);
    auto undo = undoCount (r.p());
    r.clearFlags();
    s.onTuningPresetApplied();
    EXPECT_EQ (undoCount (r.p()), undo);
    EXPECT_TRUE (r.allFlags());
    e.pianoRoll.selectedNoteIds = { a, b };
    s.onTuningPresetApplied();
    EXPECT_EQ (undoCount (r.p()), undo + 1);

    r.clearFlags();
    s.calls.clear();
    s.onRecoverySnapshotLoaded();
    EXPECT_TRUE (has (s.calls, "syncFromProcessor"));
    EXPECT_TRUE (r.allFlags());

    s.onGuiScaleChanged (1.5f);
    EXPECT_FLOAT_EQ (e.getGuiScale(), 1.5f);
    s.onGuiScaleChanged (1.0f);

    // "Roman numeral" reaches both rolls at once.
    s.onNoteLabelStyleChanged (3);
    EXPECT_EQ (e.pianoRoll.noteLabelStyle, 2);
    EXPECT_EQ (e.auxPianoRoll.noteLabelStyle, 2);
    s.onNoteLabelStyleChanged (1);
    EXPECT_EQ (e.auxPianoRoll.noteLabelStyle, 0);

    r.clearFlags();
    for (auto* roll : { &e.pianoRoll, &e.auxPianoRoll })
        roll->geometryDirty = roll->paintCacheDirty = roll->layoutDirty = false;
    s.onDisplayPreferencesChanged();
    EXPECT_TRUE (r.allFlags());
    for (auto* roll : { &e.pianoRoll, &e.auxPianoRoll })
        EXPECT_TRUE (roll->geometryDirty && roll->paintCacheDirty && roll->layoutDirty);
}

TEST (EditorSettingsWiring, LoopSectionReachesTheProcessorThroughOneSetterAndTheViewsOnlyWhenReal)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    struct Case
    {
        float start, end;
        bool shown;
    };
    // A drag to zero length, a reversed pair and a negative start are no loop.
    for (const auto& c : { Case { 4.0f, 8.0f, true }, Case { 6.0f, 6.0f, false }, Case { 2.0f, 10.0f, true },
                           Case { 9.0f, 3.0f, false }, Case { -1.0f, 4.0f, false } })
    {
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end));
        t.setLoopSection (true, 1.0, 2.0); // whatever was there before
        const int progressionsBefore = e.circleProgressionUpdates;
        e.beatRuler.loopStartBeat = c.start;
        e.beatRuler.loopEndBeat = c.end;
        e.windowRequests.clear();
        r.clearFlags();
        e.beatRuler.onLoopRangeChanged();
        EXPECT_EQ (t.isLoopEnabled(), c.shown);
        EXPECT_DOUBLE_EQ (t.getLoopSectionStart(), c.shown ? c.start : -1.0);
        EXPECT_DOUBLE_EQ (t.getLoopSectionEnd(), c.shown ? c.end : -1.0);
        EXPECT_EQ (e.arrangerView.loopShown, c.shown);
        EXPECT_EQ (e.clipLane.loopShown, c.shown);
        EXPECT_FLOAT_EQ (e.arrangerView.loopStart, juce::jmin (c.start, c.end));
        EXPECT_FLOAT_EQ (e.arrangerView.loopEnd, juce::jmax (c.start, c.end));
        for (auto* panel : { &e.ccLanePanel, &e.auxCcLanePanel })
        {
            EXPECT_EQ (panel->loopShown, c.shown);
            EXPECT_FLOAT_EQ (panel->loopStart, c.start);
            EXPECT_FLOAT_EQ (panel->loopEnd, c.end);
        }
        EXPECT_TRUE (e.viewRefreshFlags[0] != 0 && e.viewRefreshFlags[4] != 0);
        EXPECT_GT (e.circleProgressionUpdates, progressionsBefore);
    }

    // The ruler's "Disable Loop" keeps the section (off) in the processor, so "Enable Loop" still can.
    t.setLoopSection (false, 4.0, 8.0);
    e.beatRuler.loopStartBeat = e.beatRuler.loopEndBeat = -1.0f;
    e.beatRuler.onLoopRangeChanged();
    EXPECT_FALSE (t.isLoopEnabled());
    EXPECT_DOUBLE_EQ (t.getLoopSectionStart(), 4.0);
    EXPECT_DOUBLE_EQ (t.getLoopSectionEnd(), 8.0);
    EXPECT_FALSE (e.arrangerView.loopShown);
}

TEST (EditorSettingsWiring, GrooveDivisionsTheRulerDoesNotDrawShowAsFourThereOnly)
{
    EDITOR_NEEDS_DISPLAY();
    for (int stored : { 3, 64, -8, 16 })
    {
        SCOPED_TRACE (stored);
        ProcessorRig rig (true);
        rig.p->getTransport().restoreGridSwing (1.6f, true, stored);
        rig.p->getTransport().setBaseTimeSignature (5, 8);
        auto editor = openEditor (*rig.p);
        // The editor stores nothing back; the roll and the arranger get the
        // stored value and apply their own division rule to it.
        EXPECT_EQ (rig.p->getTransport().getGridSwingDivision(), stored);
        EXPECT_EQ (editor->pianoRoll.getGridSwingDivision(), SwingGrid::sanitizeDivision (stored));
        EXPECT_EQ (editor->arrangerView.swingDivision, SwingGrid::sanitizeDivision (stored));
        EXPECT_EQ (editor->beatRuler.swingDivision, stored == 16 ? 16 : 4);
        EXPECT_FLOAT_EQ (editor->beatRuler.swingAmount, 1.0f);
        EXPECT_TRUE (editor->beatRuler.swingEnabled);
        EXPECT_EQ (editor->beatRuler.timeSigNumerator, 5);
        EXPECT_EQ (editor->beatRuler.timeSigDenominator, 8);
        EXPECT_EQ (editor->pianoRoll.getBeatDenominator(), 8);
        EXPECT_EQ (editor->settingsMenu.timeSigField.getText(), "5/8");
        closeEditor (*rig.p, editor);
    }
}

TEST (EditorSettingsWiring, RulerSignatureEditLeavesAFocusedToolbarFieldAlone)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    t.addOrUpdateTimeSignatureMarker (0.0, 3, 4);
    t.addOrUpdateTimeSignatureMarker (12.0, 6, 8); // later markers do not count
    const auto revision = t.getTimeSignatureMap().getRevision();

    e.timeSigField.setText ("9/", juce::dontSendNotification);
    e.timeSigField.setVisible (true);
    e.timeSigField.setBounds (10, 10, 60, 20);
    // Without a window manager the window has the X input focus only when it takes it.
    if (auto* peer = e.getPeer())
        peer->grabFocus();
    zibrotest::pumpUntil ([&] { return e.getPeer() != nullptr && e.getPeer()->isFocused(); }, 2000);
    e.timeSigField.grabKeyboardFocus();
    zibrotest::pumpUntil ([&] { return e.timeSigField.hasKeyboardFocus (true); }, 2000);
    if (! e.timeSigField.hasKeyboardFocus (true))
        GTEST_SKIP() << "the display gives the window no keyboard focus";
    r.clearFlags();
    e.beatRuler.onTimeSignatureEdited();
    EXPECT_EQ (e.timeSigField.getText(), "9/") << "the text being typed stays";
    EXPECT_EQ (e.settingsMenu.timeSigField.getText(), "3/4");
    EXPECT_EQ (e.shownTimeSigNumerator, 3);
    EXPECT_EQ (e.shownTimeSigDenominator, 4);
    EXPECT_EQ (e.shownTimeSigRevision, revision);
    EXPECT_TRUE (r.allFlags());

    e.grabKeyboardFocus();
    zibrotest::pumpUntil ([&] { return ! e.timeSigField.hasKeyboardFocus (true); }, 2000);
    e.beatRuler.onTimeSignatureEdited();
    EXPECT_EQ (e.timeSigField.getText(), "3/4");
}

TEST (EditorSettingsWiring, ChordInsertLengthStepsStopAtAQuarterAndSixteenBeatsFromEveryPanel)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    const std::function<void (int)> steps[] = { e.chordPanel.onLengthStep, e.circleOfFifths.onLengthStep,
                                                e.jiChordPanel.onLengthStep };
    for (const auto& step : steps)
    {
        ASSERT_TRUE (step);
        link.chordInsertLengthBeats = 16.0f;
        for (int i = 0; i < 8; ++i)
            step (i % 2 == 0 ? -1 : 0); // any direction below 1 halves
        EXPECT_FLOAT_EQ (link.chordInsertLengthBeats, 0.25f);
        for (int i = 0; i < 8; ++i)
            step (1);
        EXPECT_FLOAT_EQ (link.chordInsertLengthBeats, 16.0f);
    }
}

TEST (EditorSettingsWiring, ChordPanelsStartHiddenWithTheTemplatesAndTheProcessorsFlags)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (false);
    auto& link = rig.p->getProgramServices().getEditorLink();
    link.chordCommonOnly = true;
    link.chordStackedInsert = true;
    auto editor = openEditor (*rig.p);
    auto& e = *editor;
    EXPECT_EQ (e.chordPanel.templates.size(), Sonvale::chords::getChordTemplates().size());
    EXPECT_FALSE (e.chordPanel.templates.empty());
    EXPECT_TRUE (e.chordPanel.commonChordsOnly && e.chordPanel.commonButton.getToggleState());
    EXPECT_TRUE (e.chordPanel.stackedInsert && e.chordPanel.stackedButton.getToggleState());
    EXPECT_EQ (countOf (e.chordPanel.calls, "buildItems"), 2) << "built again after the common flag changed";
    for (juce::Component* c : std::initializer_list<juce::Component*> { &e.circleOfFifths, &e.chordPanel, &e.jiChordPanel })
    {
        EXPECT_EQ (c->getParentComponent(), &e);
        EXPECT_FALSE (c->isVisible());
    }
    e.chordPanel.onCommonOnlyChanged (false);
    e.chordPanel.onStackedChanged (false);
    EXPECT_FALSE (link.chordCommonOnly || link.chordStackedInsert);

    // The circle inserts stacked while the processor's stacked link mode is on, then follows the progression.
    link.stackedLinkMode = true;
    e.windowRequests.clear();
    const int progressionsBefore = e.circleProgressionUpdates;
    e.circleOfFifths.onChordClicked (0, "Major", 0);
    EXPECT_EQ (e.windowRequests, (std::vector<juce::String> { "circleChord 0 Major 0 stacked" }));
    EXPECT_EQ (e.circleProgressionUpdates, progressionsBefore + 1);
    closeEditor (*rig.p, editor);
}

TEST (EditorSettingsWiring, SuggestionHooksAnswerAnUnknownChordAndGoWithTheEditor)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    auto& link = rig.p->getProgramServices().getEditorLink();
    auto editor = openEditor (*rig.p);
    ASSERT_TRUE (link.suggestionHoverHandler && link.suggestionClickHandler);
    const auto known = juce::String (Sonvale::chords::getChordTemplates().front().name);
    for (const auto* handler : { &link.suggestionHoverHandler, &link.suggestionClickHandler })
    {
        EXPECT_EQ ((*handler) ("No Such Chord", 60, 0), "error: chord not found");
        EXPECT_EQ ((*handler) ("", 60, 0), "error: chord not found");
        EXPECT_EQ ((*handler) (known, 62, 1), "ok");
    }
    EXPECT_EQ (editor->windowRequests.back(), "suggestionClick " + known + " 62 1");
    closeEditor (*rig.p, editor);
    EXPECT_FALSE (link.suggestionHoverHandler || link.suggestionClickHandler)
        << "a local client can no longer reach a closed editor";
}

// Counts the look-and-feel changes a top-level window (or a child) is sent.
struct LookProbe : juce::Component
{
    int changes = 0;
    void lookAndFeelChanged() override { ++changes; }
};

TEST (EditorSettingsWiring, AThemeChangeRestylesEveryTopLevelWindow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    LookProbe inEditor, otherWindow;
    r.e().addChildComponent (inEditor);
    otherWindow.setSize (100, 100);
    otherWindow.addToDesktop (0);
    auto params = ThemeManager::getInstance().getCurrentParams();
    params.hueBase = std::fmod (params.hueBase + 40.0f, 360.0f);
    ThemeManager::getInstance().setCurrentParams (params);
    EXPECT_GE (inEditor.changes, 1) << "the editor's window";
    EXPECT_GE (otherWindow.changes, 1) << "a second window";
    otherWindow.removeFromDesktop();
    r.e().removeChildComponent (&inEditor);
    ThemeManager::getInstance().resetToDefaultTheme();
}
} // namespace
