// The callbacks the editor installs in the settings window: each settings
// callback's effect on the views, the transport and the tuning options.

#include "EditorWiringRig.h"
#include "ChooserAnswers.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/ProjectSession.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"
#include "state/SettingsTypes.h"
#include "support/HostParameters.h"

namespace
{
using namespace editortest;

// One long pass over a single editor: each block sets a control or a stored setting, calls the
// matching callback by hand and checks what it reached. Controls are set without notification, so
// the callback runs just once, when the test calls it. State carries over from block to block, so
// the order matters; the 7/8 of the signature block, for instance, is what the refused 7/6 falls
// back to.
TEST (EditorSettingsWiring, EachSettingsCallbackHasTheEffectOfItsRow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& s = e.settingsMenu;
    auto& t = r.p().getTransport();

    s.snapCombo.setSelectedId (3, juce::dontSendNotification);
    s.onSnapDivisionChanged();
    // Item 3 of the combo stands for division 4; the toolbar's combo uses the same item ids.
    EXPECT_EQ (snapDivisionOf (e.pianoRoll), 4);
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
    // 300 is over the limit and is stored as 128.
    EXPECT_EQ (r.p().getHarmonyTools().getIntervalSettings().getMaxHarmonics(), 128);

    s.onOpenGLChanged (false);
    // The switch is only queued here. It is cancelled so that it cannot run later in the test.
    EXPECT_TRUE (e.openGLSyncUpdater.isUpdatePending());
    e.openGLSyncUpdater.cancelPendingUpdate();

    {
        std::vector<juce::String> chooserTitles;
        // While this object lives, file choosers go to the lambda, which notes the title and never
        // answers. No dialog opens, and the imports stop there.
        const ScopedChooserAnswers answers ([&chooserTitles] (const editorfiles::ChooserRequest& request,
                                                               editorfiles::ChooserAnswer) {
            chooserTitles.push_back (request.title);
        });
        s.onImportMidi();
        s.onImportAudioToMidi();
        s.onSaveExportMenu();
        // Just two titles, as the save and export entry opens a popup and asks for no file.
        EXPECT_EQ (chooserTitles, (std::vector<juce::String> { "Import File", "Import Audio to MIDI" }));
        EXPECT_NE (e.quickFileDropdown, nullptr) << "the Save / Export popup";
        e.quickFileDropdown.reset();
    }

    // The circle view takes both saved ring flags.
    auto& rings = r.p().getProjectSession().getContextMenuSettings();
    // The flags are written to the project session's settings and not to the menu's toggles,
    // because the callback takes them from there.
    rings.circleShowMiddleRing = false;
    s.onCircleOfFifthsRingsChanged();
    EXPECT_FALSE (e.circleOfFifths.showMiddleRing);
    EXPECT_TRUE (e.circleOfFifths.showInnerRing);
    rings.circleShowMiddleRing = true;
    rings.circleShowInnerRing = false;
    s.onCircleOfFifthsRingsChanged();
    EXPECT_TRUE (e.circleOfFifths.showMiddleRing);
    EXPECT_FALSE (e.circleOfFifths.showInnerRing);

    // Ratio source 2 is the one the toolbar button names Tenney.
    r.p().getHarmonyTools().getIntervalSettings().setRatioSourceMode (2);
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    s.onIntervalSettingsChanged();
    EXPECT_EQ (e.ratioSourceButton.getButtonText(), "Tenney");
    EXPECT_TRUE (e.ratioSourceButton.getToggleState());
    EXPECT_FALSE (e.tuningGroupButton.isVisible()) << "12-TET only hides the tuning group";
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 0.0f);
    s.onIntervalSettingsChanged();
    EXPECT_TRUE (e.tuningGroupButton.isVisible());

    // A preset re-snaps the links of the selection (one undo step), and nothing without one.
    const auto ids = r.trackIds (1);
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 100, ids[0]);
    const int b = addNote (r.p(), 67, 0.0f, 1.0f, 100, ids[0]);
    // The preset has something to re-snap only if the selection holds a link, so the two notes are
    // joined first.
    linkNotes (r.p(), b, a);
    auto undo = undoCount (r.p());
    r.clearFlags();
    s.onTuningPresetLoaded();
    // With nothing selected no undo step is added, yet the views are still told to refresh.
    EXPECT_EQ (undoCount (r.p()), undo);
    EXPECT_TRUE (r.allFlags());
    setRollSelection (e, { a, b });
    s.onTuningPresetLoaded();
    EXPECT_EQ (undoCount (r.p()), undo + 1);

    // After a restore the menu shows the restored settings.
    r.clearFlags();
    // The combo's ids are one above the modes, so mode 3 must show as item 4.
    r.p().getHarmonyTools().getIntervalSettings().setRatioSourceMode (3);
    s.onBackupRestored();
    EXPECT_EQ (s.ratioSourceCombo.getSelectedId(), 4);
    EXPECT_TRUE (r.allFlags());

    s.onUIScaleChanged (1.5f);
    EXPECT_FLOAT_EQ (e.getGuiScale(), 1.5f);
    s.onUIScaleChanged (1.0f);

    // "Roman numeral" reaches both rolls at once.
    s.onNoteLabelModeChanged (3);
    EXPECT_EQ (noteLabelStyleOf (e.pianoRoll), 2);
    EXPECT_EQ (noteLabelStyleOf (e.auxPianoRoll), 2);
    s.onNoteLabelModeChanged (1);
    EXPECT_EQ (noteLabelStyleOf (e.auxPianoRoll), 0);

    r.clearFlags();
    // Both rolls start with clean caches, so the dirty marks checked below come from this callback
    // alone.
    for (auto* roll : { &e.pianoRoll, &e.auxPianoRoll })
        markRollCachesClean (*roll);
    s.onGraphicsSettingsChanged();
    EXPECT_TRUE (r.allFlags());
    for (auto* roll : { &e.pianoRoll, &e.auxPianoRoll })
        EXPECT_TRUE (allRollCachesDirty (*roll));
}
} // namespace
