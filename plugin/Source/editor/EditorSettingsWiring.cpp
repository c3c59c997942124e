// What the editor installs in the settings window and the beat ruler, and the
// small callbacks written for them: the loop section into the processor and
// the timeline views, the ruler's signature into both signature fields, the
// tuning and display refreshes. The processor's signature and groove reach
// the views before the view state is applied. The chord panels' wiring is in
// EditorChordPanelWiring.cpp.
// Message thread.

#include "editor/PluginEditor.h"
#include "editor/EditorNoteEdits.h"
#include "editor/EditorProjectState.h"
#include "editor/MasterOutputStrip.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "devicechain/DevicePanel.h"
#include "editor/EditorTracksAndTimeline.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ProcessorFacets.h"
#include "settings/SettingsMenuComponent.h"
#include "sidebar/TrackSidebarComponent.h"

#include <cmath>

namespace
{
// Marks only; nothing is redrawn until the caller repaints the roll.
void markRollCachesDirty (PianoRollComponent& roll)
{
    roll.geometryDirty = true;
    roll.paintCacheDirty = true;
    roll.layoutDirty = true;
}

// Also serves as the test for a signature's denominator in onTimeSigChanged, so a change here
// alters which signatures can be typed.
bool isGrooveDivision (int d) noexcept { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32; }

juce::String signatureText (int numerator, int denominator)
{
    return juce::String (numerator) + "/" + juce::String (denominator);
}
} // namespace

// ---------------------------------------------------------------------------
// Settings window
// ---------------------------------------------------------------------------

void SonvaleEditor::installSettingsMenuCallbacks()
{
    auto& s = settingsMenu;
    s.onSnapDivisionChanged = [this] { onSnapDivisionChanged(); };
    s.onTimeSigChanged = [this] { onTimeSigChanged(); };
    s.onBpmChanged = [this] { onBpmChanged(); };
    s.onMaxHarmonicsChanged = [this] { onMaxHarmonicsChanged(); };
    // The updater re-reads the setting itself.
    s.onOpenGLChanged = [this] (bool) { openGLSyncUpdater.triggerAsyncUpdate(); };
    s.onImportMidi = [this] { onImportMidi(); };
    s.onImportAudioToMidi = [this] { onImportAudioToMidi(); };
    s.onSaveExportMenu = [this] { showSaveExportMenu(); };
    // The callback carries no values, so both rings are read from the project state each time it
    // runs.
    s.onCircleOfFifthsRingsChanged = [this] {
        const EditorProjectState session (processor);
        circleOfFifths.showMiddleRing = session.showsCircleMiddleRing();
        circleOfFifths.showInnerRing = session.showsCircleInnerRing();
        circleOfFifths.repaint();
    };
    s.onIntervalSettingsChanged = [this] { refreshAfterTuningOptions(); };
    s.onTuningPresetLoaded = [this] { resnapAfterTuningPreset(); };
    // The menu is filled again first, since its controls would otherwise keep showing the settings
    // from before the restore.
    s.onBackupRestored = [this] {
        settingsMenu.syncFromProcessor();
        raiseAllViewRefreshFlags();
    };
    s.onUIScaleChanged = [this] (float scale) { setGuiScale (scale); };
    s.onNoteLabelModeChanged = [this] (int id) {
        for (auto* roll : { &pianoRoll, &auxPianoRoll })
        {
            // The ids start at 1 and the styles at 0: ids 1, 2 and 3 become 0, 1 and 2. An id of 0
            // is held at style 0, and one above 3 at style 2.
            roll->noteLabelStyle = juce::jlimit (0, 2, id - 1);
            roll->repaint();
        }
    };
    s.onGraphicsSettingsChanged = [this] { refreshAfterDisplayPreferences(); };
}

void SonvaleEditor::refreshAfterTuningOptions()
{
    updateToolbarRatioSourceButton();
    // The parameter is a float used as a switch: up to and including 0.5 counts as off and leaves
    // the tuning group visible. This comes before resized(), so the layout sees the button's new
    // visibility.
    tuningGroupButton.setVisible (processor.getRawParameterValue ("twelvetETOnly", 0.0f) <= 0.5f);
    if (isGroupOpen (BottomBarGroup::tuning))
        layoutBottomBarSubRow();
    resized();
    refreshToolbarTunings();
}

void SonvaleEditor::resnapAfterTuningPreset()
{
    // Only the main roll's selected notes are snapped again; the views are refreshed even when
    // nothing is selected.
    if (! pianoRoll.selectedNoteIds.empty())
        EditorNoteEdits::resnapLinkedNotes (processor, pianoRoll.selectedNoteIds);
    raiseAllViewRefreshFlags();
}

void SonvaleEditor::refreshAfterDisplayPreferences()
{
    raiseAllViewRefreshFlags();
    // The caches are marked before the repaints below. A repaint alone could draw from cached
    // content made with the old display settings.
    markRollCachesDirty (pianoRoll);
    markRollCachesDirty (auxPianoRoll);
    // The components have different classes, so the list has to name the common base type. The
    // master strip is handled apart because it may not exist.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &pianoRoll, &auxPianoRoll, &trackSidebar,
                                                                          &auxTrackSidebar, &devicePanel })
        c->repaint();
    if (masterOutputStrip != nullptr)
        masterOutputStrip->repaint();
}

// Parses the settings field and then shows what the timeline holds. "7/8" gives 7 and 8, and "3"
// alone gives 3/4. "3/" gives a denominator of 0 and "abc" a numerator of 0, so both are refused
// and the signature stays as it was.
void SonvaleEditor::onTimeSigChanged()
{
    auto t = EditorTimeline (processor);
    const auto text = settingsMenu.timeSigField.getText().trim();
    const int n = text.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    const int d = text.containsChar ('/') ? text.fromFirstOccurrenceOf ("/", false, false).getIntValue() : 4;
    if (n >= 1 && n <= 32 && isGrooveDivision (d))
    {
        pianoRoll.setBeatsPerBar (n);
        pianoRoll.setBeatDenominator (d);
        t.setBaseTimeSignature (n, d);
    }
    // An entry that is no signature shows the one in force again.
    const auto shown = signatureText (t.getBeatsPerBar(), t.getBeatDenominator());
    // Written without a notification, so putting the text back does not count as another edit.
    settingsMenu.timeSigField.setText (shown, juce::dontSendNotification);
    if (! timeSigField.hasKeyboardFocus (true))
        timeSigField.setText (shown, juce::dontSendNotification);
    // The ruler takes its numbers from the timeline, not from the parsed entry, so a refused entry
    // cannot reach it.
    beatRuler.timeSigNumerator = t.getBeatsPerBar();
    beatRuler.timeSigDenominator = t.getBeatDenominator();
    beatRuler.repaint();
    raiseAllViewRefreshFlags();
}

// Text that is no number arrives at commitTempo as 0.
void SonvaleEditor::onBpmChanged() { commitTempo (settingsMenu.tempoField.getText().getDoubleValue(), false); }

// ---------------------------------------------------------------------------
// Time signature and groove at construction
// ---------------------------------------------------------------------------

void SonvaleEditor::copyTimeSignatureAndGroove()
{
    auto t = EditorTimeline (processor);
    const int n = t.getBeatsPerBar(), d = t.getBeatDenominator();
    pianoRoll.setBeatsPerBar (n);
    pianoRoll.setBeatDenominator (d);
    pianoRoll.repaint();
    beatRuler.timeSigNumerator = n;
    beatRuler.timeSigDenominator = d;
    beatRuler.repaint();

    const bool enabled = t.isGridSwingEnabled();
    const float amount = t.getGridSwingAmount();
    const int division = t.getGridSwingDivision();
    pianoRoll.setGridSwingSettings (enabled, amount, division);
    arrangerView.setGridSwingSettings (enabled, amount, division);
    // The ruler draws only the divisions it knows; the views keep what is stored.
    const float rulerAmount = juce::jlimit (-1.0f, 1.0f, amount);
    // A stored division of 3, for example, shows as 4 on the ruler, while the roll and the
    // arranger above still received 3.
    const int rulerDivision = isGrooveDivision (division) ? division : 4;
    // This has to be worked out before the three assignments below, which would make every
    // comparison equal.
    const bool changed = beatRuler.swingEnabled != enabled || beatRuler.swingDivision != rulerDivision
                         || std::abs (beatRuler.swingAmount - rulerAmount) >= 1.0e-4f;
    beatRuler.swingEnabled = enabled;
    beatRuler.swingDivision = rulerDivision;
    beatRuler.swingAmount = rulerAmount;
    if (changed)
        beatRuler.repaint();

    settingsMenu.timeSigField.setText (signatureText (n, d), juce::dontSendNotification);
    // The numbers and the map's revision are recorded together, so they describe the same state of
    // the signature map.
    shownTimeSigNumerator = n;
    shownTimeSigDenominator = d;
    shownTimeSigRevision = t.getTimeSignatureMap().getRevision();
}

// ---------------------------------------------------------------------------
// Beat ruler
// ---------------------------------------------------------------------------

void SonvaleEditor::installRulerCallbacks()
{
    beatRuler.onLoopRangeChanged = [this] { handleLoopRangeChanged(); };
    beatRuler.onTimeSignatureEdited = [this] { handleRulerTimeSignatureEdited(); };
}

void SonvaleEditor::handleLoopRangeChanged()
{
    viewRefreshFlags[0] = 1;
    viewRefreshFlags[4] = 1;
    const float s = beatRuler.loopStartBeat, e = beatRuler.loopEndBeat;
    // A loop needs a start at or after beat 0 and an end after it. Start and end both at 4 is no
    // loop, nor is a start of -1.
    const bool shown = s >= 0.0f && s < e;

    // One setter, so the audio thread never sees a half-written section. A
    // section the ruler switched off but keeps (its "Disable Loop") stays in
    // the processor, so "Enable Loop" can bring it back.
    auto t = EditorTimeline (processor);
    // A section survives only if the processor's loop is already off when this runs and its stored
    // ends are valid. With 4 to 12 stored and switched off, the setter is skipped and 4 to 12
    // remain. If the loop is still on, the section is cleared to -1 and -1.
    const bool keptOff = ! shown && ! t.isLoopEnabled() && t.getLoopSectionStart() >= 0.0
                         && t.getLoopSectionEnd() > t.getLoopSectionStart();
    if (shown)
        t.setLoopSection (true, s, e);
    else if (! keptOff)
        t.setLoopSection (false, -1.0, -1.0);

    // The arranger and the clip lane get the ends in ascending order, the lane panels further down
    // get them as the ruler has them. Ends of 12 and 4 reach the first two as 4 and 12, with the
    // loop marked as not shown.
    const float lo = juce::jmin (s, e), hi = juce::jmax (s, e);
    arrangerView.loopShown = shown;
    arrangerView.loopStart = lo;
    arrangerView.loopEnd = hi;
    arrangerView.repaint();
    clipLane.loopShown = shown;
    clipLane.loopStart = lo;
    clipLane.loopEnd = hi;
    clipLane.repaint();
    for (auto* panel : { &ccLanePanel, &auxCcLanePanel })
    {
        // Unlike the arranger and the clip lane, which repaint on every call, a lane panel is left
        // alone when it already holds these values.
        if (panel->loopShown == shown && panel->loopStart == s && panel->loopEnd == e)
            continue;
        panel->loopShown = shown;
        panel->loopStart = s;
        panel->loopEnd = e;
        panel->repaint();
    }
    // Comes last, when the processor and the views already hold the new section.
    updateCircleProgression();
}

void SonvaleEditor::handleRulerTimeSignatureEdited()
{
    auto t = EditorTimeline (processor);
    // This is a local copy of the list, so the pointer taken into it below stays valid whatever
    // happens to the map.
    const auto markers = t.getTimeSignatureMap().getMarkers();
    int n = 4, d = 4;
    if (! markers.empty())
    {
        // Finds the signature at the start of the timeline. The last marker in the list at beat 0,
        // with a little room for rounding, wins; if none lies there, the first marker is used, and
        // an empty map gives 4/4. With 3/4 at beat 0 and 7/8 at beat 16 the result is 3/4; with
        // only 6/8 at beat 8 it is 6/8.
        const TimeSignatureMarker* at = &markers.front();
        for (const auto& m : markers)
            if (m.beat <= 0.001)
                at = &m;
        n = at->numerator;
        d = at->denominator;
    }
    const auto text = signatureText (n, d);
    settingsMenu.timeSigField.setText (text, juce::dontSendNotification);
    // Someone typing in the toolbar's field keeps what they typed.
    if (! timeSigField.hasKeyboardFocus (true))
        timeSigField.setText (text, juce::dontSendNotification);
    // Recorded even when the toolbar's field was skipped because someone is typing in it.
    shownTimeSigNumerator = n;
    shownTimeSigDenominator = d;
    shownTimeSigRevision = t.getTimeSignatureMap().getRevision();
    raiseAllViewRefreshFlags();
}
