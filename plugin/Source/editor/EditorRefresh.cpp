// The editor's 30 Hz refresh. The views never poll the processor: each step
// here compares a processor or view value with a cached copy and acts only
// on a change, and repaints are coalesced through viewRefreshFlags and issued
// once at the end of the tick, so an idle editor does almost no work. Also
// the track selection handed to every view and the editor's own mouse
// surface (the sidebar edge and the aux split). Message thread.

#include "editor/PluginEditor.h"
#include "editor/EditorInstruments.h"
#include "editor/EditorEditSteps.h"
#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "editor/MasterOutputStrip.h"
#include "harmony/IntervalSettings.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "log/DebugLog.h"
#include "model/Track.h"
#include "pianoroll/PianoRollComponent.h"
#include "preferences/FreezeWatchdog.h"
#include "preferences/UserPreferences.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "processor/UserSettings.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/SettingsMenuComponent.h"
#include "shell/CapsLockHelper.h"
#include "shell/WindowClassHelper.h"
#include "sidebar/TrackSidebarComponent.h"
#include "tutorial/TutorialOverlay.h"
#include "video/MediaClipOperations.h"
#include "vocaledit/ExpressionLaneComponent.h"

#include "ZibroImages.h"

#include <cmath>

namespace
{
// The region stays "editor.timerCallback" for the whole tick, whichever way it ends.
struct WatchdogRegion
{
    WatchdogRegion() { FreezeWatchdog::setCurrentRegion ("editor.timerCallback"); }
    ~WatchdogRegion() { FreezeWatchdog::setCurrentRegion ("idle"); }
};

void setTextIfDiffers (juce::TextEditor& field, const juce::String& text)
{
    // Called on every tick, so it must not disturb the user: a field being typed in keeps its
    // text, and equal text is not set again. No notification is sent, so the display update does
    // not come back as an edit.
    if (! field.hasKeyboardFocus (true) && field.getText() != text)
        field.setText (text, juce::dontSendNotification);
}

int knownSwingDivision (int division) noexcept
{
    // Limits a stored division to the values the views and the rate box are given: powers of two
    // from 1 to 32. Any other value, such as 0 or 3, becomes 4.
    switch (division)
    {
        case 1: case 2: case 4: case 8: case 16: case 32: return division;
        default: return 4;
    }
}
} // namespace

// Gives the tempo at a beat from (beat, bpm) points, which must be sorted by beat. Without points
// it is 120; before the first and after the last point the tempo stays flat; in between it runs in
// a straight line. With points (0, 120) and (8, 140), beat 2 gives 120 + 20 * 2 / 8 = 125.
double SonvaleEditor::tempoAtBeat (const std::vector<std::pair<double, double>>& points, double beat)
{
    if (points.empty())
        return 120.0;
    if (points.size() == 1 || beat <= points.front().first)
        return points.front().second;
    if (beat >= points.back().first)
        return points.back().second;
    // Finds the first point strictly later than the beat. The tests above have excluded both ends,
    // so this point exists and has one before it. Where two points share a beat, the later one in
    // the list becomes the start of the segment, which makes a sudden tempo change take effect
    // exactly on its beat.
    const auto after = std::upper_bound (points.begin(), points.end(), beat,
                                         [] (double b, const std::pair<double, double>& p) { return b < p.first; });
    const auto before = after - 1;
    const double span = after->first - before->first;
    if (span <= 0.0)
        return after->second;
    return before->second + (after->second - before->second) * (beat - before->first) / span;
}

// The order of the steps matters. The sync methods compare values and raise viewRefreshFlags;
// dispatchDirtyRepaints and syncAuxPianoRoll come last and turn those flags into repaints. A step
// added after them would have its flags served one tick late at the earliest.
void SonvaleEditor::timerCallback()
{
    const WatchdogRegion region;
    const double startMs = clockMs();

    // The counter moves only while a job runs, because && skips the increment otherwise. Every
    // eighth tick at 30 Hz is a little under four polls a second.
    if (aiJobRunning && ++refreshCache.aiPollTicks % 8 == 0)
        pollAiJob();

    if (! refreshCache.firstTickDone)
    {
        // The first tick fills the cache with the current values, so that the comparisons further
        // down do not take the state at opening for a change and redraw or set up everything
        // again.
        refreshCache.firstTickDone = true;
        appendStartupLog ("editor first timer tick; main UI ready");
        // The constructor copied signature and groove into the views already.
        const auto t = EditorTimeline (processor);
        refreshCache.timeSigNumerator = t.getBeatsPerBar();
        refreshCache.timeSigDenominator = t.getBeatDenominator();
        refreshCache.timeSigRevision = t.getTimeSignatureMap().getRevision();
        refreshCache.grooveKnown = true;
        refreshCache.swingAmount = t.getGridSwingAmount();
        refreshCache.swingEnabled = t.isGridSwingEnabled();
        refreshCache.swingDivision = t.getGridSwingDivision();
        refreshCache.stateRestores = EditorProjectState (processor).getStateRestoreGeneration();
        // The warm-up runs after a delay, by which time the editor may have been closed. The safe
        // pointer is then null and the call does nothing.
        juce::Component::SafePointer<SonvaleEditor> safe (this);
        auto warmUp = [safe] {
            if (auto* editor = safe.getComponent())
                EditorInstruments (editor->processor).startSoundfontWarmup();
        };
        // A scheduler that has been set receives the delayed call; otherwise JUCE's timer does.
        // Just one branch runs, so moving the callable in both is sound.
        if (auto& scheduler = startupScheduler())
            scheduler (soundfontWarmupDelayMs, std::move (warmUp));
        else
            juce::Timer::callAfterDelay (soundfontWarmupDelayMs, std::move (warmUp));
        refreshCache.tuningName = EditorProjectState (processor).getTuningPresetName();
        refreshCache.ratioSourceMode = processor.getHarmonyTools().getIntervalSettings().getRatioSourceMode();
    }
    // The program's window is named and classed once it has a native window,
    // so the desktop's task list and window rules know it as the program.
    if (! refreshCache.windowNamed && processor.isStandalone())
        if (auto* top = getTopLevelComponent(); top != nullptr && top->getPeer() != nullptr)
        {
            refreshCache.windowNamed = true;
            top->setName ("Zibro");
            WindowClassHelper::setWindowClass ((unsigned long) (juce::pointer_sized_uint) top->getPeer()->getNativeHandle(),
                                               "Zibro");
        }
    // The welcome tour once per user: the preference is saved before the tour starts.
    if (! refreshCache.welcomeChecked && getWidth() > 0 && getHeight() > 0)
    {
        // Set whether or not the tour is due, so the preference is read once for this editor and
        // not on each tick. The size test above holds the check back until the editor has been
        // laid out.
        refreshCache.welcomeChecked = true;
        auto& prefs = processor.getUserSettings().getUserPreferences();
        if (! prefs.getWelcomeTutorialAutoShown())
        {
            prefs.setWelcomeTutorialAutoShown (true);
            // The tour is queued as a window request and not opened from inside the tick.
            windowRequests.push_back ("startTutorial welcome");
        }
    }
    // The EDO list follows the parameter, but never under an open pop-up; the
    // rolls' grids are drawn again for the new steps whatever made the change.
    if (const int edo = (int) std::lround (processor.getRawParameterValue ("edoStepsPerOctave", 12.0f));
        edo != refreshCache.edo && ! edoCombo.isPopupActive())
    {
        // A negative cached value means that no EDO has been seen yet, so the first pass fills the
        // cache without redrawing. While the pop-up is open the cache is left alone, and the
        // change is picked up on a tick after it closes.
        const bool first = refreshCache.edo < 0;
        refreshCache.edo = edo;
        if (edo != edoCombo.getSelectedId())
            updateToolbarEdoCombo();
        if (! first)
        {
            // The auxiliary roll's grid image is dropped here by hand, because its flag (4) asks
            // for a plain repaint. For the main roll, flag 1 makes dispatchDirtyRepaints drop the
            // image and the caches.
            auxPianoRoll.gridImage = {};
            viewRefreshFlags[0] = viewRefreshFlags[1] = viewRefreshFlags[4] = 1;
        }
    }
    // Repeated each tick so that views raised in the meantime cannot cover the tutorial. The
    // argument false leaves the keyboard focus where it is. The picker takes precedence over the
    // overlay.
    if (tutorialPicker != nullptr)
        tutorialPicker->toFront (false);
    else if (tutorialOverlay != nullptr)
        tutorialOverlay->toFront (false);
    if (followPlayheadMode)
        refreshYoutubeShortcutOverlay();
    // The audio status line's message expires, and a take's duration runs, between transport updates.
    if (bottomBarGroup == audioRecordGroup && (audioRecordErrorText.isNotEmpty() || audioTakeRecording()))
        updateAudioRecordUi();

    {
        // Both states are noted before the sync so that its effect can be seen afterwards. The
        // costly layout runs only if the roll or its button appeared or disappeared.
        const bool wasShown = auxPianoRollShown, buttonWasShown = auxToggleButton.isVisible();
        syncAuxVisibility();
        if (wasShown != auxPianoRollShown || buttonWasShown != auxToggleButton.isVisible())
        {
            syncAuxLocalTrackSelection();
            resized();
            raiseAllViewRefreshFlags();
        }
    }

    // Our icon on the native window, tried once.
    if (! refreshCache.iconSet)
        if (auto* peer = getPeer())
        {
            // Marked before the image is decoded, so an image that fails to load is not tried
            // again on the following ticks.
            refreshCache.iconSet = true;
            const auto icon = juce::ImageFileFormat::loadFrom (ZibroImages::ZibroIcon_png, (size_t) ZibroImages::ZibroIcon_pngSize);
            if (icon.isValid())
                peer->setIcon (icon);
        }

    syncMusicalTypingHardware();
    syncToolButtons();
    syncTransformDialogHighlights();
    syncTimelineScrollAndZoom();
    syncLaneVisibility();
    syncSubPanelScrollAndZoom();
    arrangerView.repaintIfNeeded();
    syncClipLaneRenameField();
    if (undockedPianoRollWindow != nullptr)
        undockedPianoRollWindow->repaint();
    if (undockedArrangerWindow != nullptr)
        undockedArrangerWindow->repaint();

    // The keyboard lines up with the roll's rows.
    if (pianoKeyboard.viewY != pianoRollViewport.getViewPositionY() || pianoKeyboard.noteHeight != pianoRoll.noteHeight)
    {
        pianoKeyboard.viewY = pianoRollViewport.getViewPositionY();
        pianoKeyboard.noteHeight = pianoRoll.noteHeight;
        viewRefreshFlags[3] = 1;
    }
    syncViewportScrollState();
    // Resolved note geometry: a new snapshot redraws both rolls.
    if (const auto snapshot = EditorNotes (processor).getResolvedNoteGeometrySnapshot();
        snapshot.get() != refreshCache.geometrySnapshot)
    {
        // Only the address is kept, to recognise a new snapshot. The cache does not keep the
        // snapshot alive, so this pointer must not be dereferenced later.
        refreshCache.geometrySnapshot = snapshot.get();
        viewRefreshFlags[0] = viewRefreshFlags[4] = 1;
    }
    syncPlayheadStop();
    syncChordCursorRepaint();
    extendTimelineIfNearEdge();
    syncTransportSettings();
    syncBeatWidthToShared();

    // A restored state brings its own view options and aux split.
    if (const auto restores = EditorProjectState (processor).getStateRestoreGeneration();
        restores != refreshCache.stateRestores)
    {
        refreshCache.stateRestores = restores;
        // The fraction has to be in place before resized(), which lays the views out again for the
        // restored state.
        auxSplitFraction = EditorProjectState (processor).getAuxSplitFraction();
        syncViewOptionsFromProcessor();
        syncAuxVisibility();
        resized();
    }

    // Link labels show more while shift or alt is held.
    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    if (const bool held = mods.isShiftDown() || mods.isAltDown(); held != refreshCache.shiftOrAltHeld)
    {
        // Both rolls draw the labels, hence flags 0 and 4. Pressing the second modifier while the
        // first is held changes nothing here.
        refreshCache.shiftOrAltHeld = held;
        viewRefreshFlags[0] = viewRefreshFlags[4] = 1;
    }

    // Comes before the selection is copied to the link below, so that the ids of deleted notes are
    // taken out of the rolls first and are not written back into the record.
    syncSelectionWithNotes();
    syncViewsWithNoteChanges();
    syncCircleOfFifths();
    updateToolbarVisibility();
    syncVideoViewportTimeline();

    // The command server reads the selection from the processor; an empty one keeps the last.
    if (! pianoRoll.selectedNoteIds.empty())
    {
        auto& record = processor.getProgramServices().getEditorLink().selectedNoteIds;
        // The sets are compared first, so an unchanged selection is not copied again on each tick.
        if (record != pianoRoll.selectedNoteIds)
            record = pianoRoll.selectedNoteIds;
    }
    updateChordSuggestions();
    updateHintText();

    dispatchDirtyRepaints();
    // Runs last because it takes over the main roll's zoom, length and swing, and the shared
    // scroll position, all of which the steps above may have changed in this tick.
    syncAuxPianoRoll();

    // At 30 Hz a tick has about 33 ms, so one that takes more than 50 ms has already delayed the
    // next.
    if (const double took = clockMs() - startMs; took > 50.0)
        appendDebugLog ("[WATCHDOG] slow editor tick " + juce::String (took, 1) + "ms");
}

// Removes deleted notes from the selections. It asks about the union of three sets: both rolls'
// selections and the link's record, which can hold ids that neither roll has, as it keeps the last
// selection when the rolls are empty.
void SonvaleEditor::syncSelectionWithNotes()
{
    const auto generation = EditorNotes (processor).getNoteLinkGeneration();
    if (generation == refreshCache.selectionCheckedAt)
        return;
    // Stored before the early return for an empty selection, so that case too waits for the next
    // change of the notes.
    refreshCache.selectionCheckedAt = generation;
    auto& record = processor.getProgramServices().getEditorLink().selectedNoteIds;
    std::set<int> held (record);
    held.insert (pianoRoll.selectedNoteIds.begin(), pianoRoll.selectedNoteIds.end());
    held.insert (auxPianoRoll.selectedNoteIds.begin(), auxPianoRoll.selectedNoteIds.end());
    if (held.empty())
        return;
    if (const auto gone = EditorNotes (processor).missingNotes (held); ! gone.empty())
        forgetNotes (gone);
}

// Has its own copy of the generation, apart from the one in syncSelectionWithNotes. With a shared
// copy, the method that runs first would hide the change from the other.
void SonvaleEditor::syncViewsWithNoteChanges()
{
    const auto generation = EditorNotes (processor).getNoteLinkGeneration();
    if (generation == refreshCache.viewsNoteGeneration)
        return;
    refreshCache.viewsNoteGeneration = generation;
    // The rolls follow the solved geometry; these draw the notes' other forms.
    if (arrangerViewShown)
        arrangerView.repaint();
    // Hidden lanes are skipped; JUCE paints a component anyway when it is shown.
    for (auto* view : std::initializer_list<juce::Component*> { &clipLane, &ccLanePanel, &auxCcLanePanel, &automationPanel })
        if (view->isVisible())
            view->repaint();
}

// Takes the given ids out of the link's record and out of both rolls. The record is edited
// directly because the tick copies only non-empty selections: if the last selected note is
// deleted, the copy would leave its id behind.
void SonvaleEditor::forgetNotes (const std::set<int>& gone)
{
    auto& record = processor.getProgramServices().getEditorLink().selectedNoteIds;
    for (const int id : gone)
        record.erase (id);
    // A roll reports whether its selection lost anything. Only then is it redrawn and its listener
    // told, so a roll without any of these notes stays quiet. The callback may be unset and is
    // tested first.
    for (auto* roll : { &pianoRoll, &auxPianoRoll })
        if (roll->forgetNotes (gone))
        {
            roll->repaint();
            if (roll->onSelectionChanged)
                roll->onSelectionChanged();
        }
}

void SonvaleEditor::syncCircleOfFifths()
{
    if (! circleOfFifthsShown)
        return;
    // The progression is worked out every tenth tick, about three times a second; the playhead
    // below is checked on each tick. While the circle is hidden, neither happens.
    if (++refreshCache.circleTicks % 10 == 0)
        updateCircleProgression();
    // Movements of up to 0.01 beat are ignored. At 120 bpm one tick covers about 0.067 beat, so
    // the circle still follows a running playhead on each tick.
    if (const double beat = EditorTimeline (processor).getPreviewPlayheadBeat(); std::abs (beat - circleOfFifths.playheadBeat) > 0.01)
    {
        circleOfFifths.playheadBeat = static_cast<float> (beat);
        circleOfFifths.repaint();
    }
}

void SonvaleEditor::syncVideoViewportTimeline()
{
    // At 30 Hz, 60 ticks are about two seconds. The counter also runs while there is no video
    // helper, so the first sync after one appears can take up to that long.
    if (++refreshCache.videoSyncTicks % 60 != 0)
        return;
    if (auto* media = arrangerView.mediaOperations; media != nullptr && media->videoHelperExists.load())
        media->videoViewportSyncTimeline ({}, false);
}

// Carries the visible viewport's horizontal position into the shared timeline, which the other
// views follow. Vertical scrolling is taken from the piano roll alone, whichever view is showing.
void SonvaleEditor::syncViewportScrollState()
{
    juce::Viewport& active = arrangerViewShown ? (juce::Viewport&) arrangerViewport : pianoRollViewport;
    if (const int x = active.getViewPositionX(); x != refreshCache.viewX)
    {
        // The cache keeps the raw position, while the shared value is never below 0. The shared
        // counter rises only if the shared value really changes, because code such as
        // syncClipLaneRenameField takes a new count as a reason to work.
        refreshCache.viewX = x;
        if (sharedTimeline.scrollX != juce::jmax (0, x))
        {
            sharedTimeline.scrollX = juce::jmax (0, x);
            ++sharedTimeline.changeCounter;
        }
        viewRefreshFlags[2] = 1;
        // The arranger is drawn at once; the roll waits for the dispatch.
        if (arrangerViewShown)
            arrangerView.repaint();
        else
            viewRefreshFlags[0] = 1;
    }
    if (const int y = pianoRollViewport.getViewPositionY(); y != refreshCache.viewY)
    {
        refreshCache.viewY = y;
        // The keyboard (flag 3) must be redrawn with the roll (flag 0), or its keys would no
        // longer line up with the rows.
        viewRefreshFlags[3] = viewRefreshFlags[0] = 1;
    }
}

void SonvaleEditor::syncBeatWidthToShared()
{
    // Takes a zoom made in the main roll over into the shared timeline. The comparison is with the
    // roll's values from the last change, not with the shared width, which may differ through
    // clamping.
    if (pianoRoll.pixelsPerBeat == refreshCache.rollPixelsPerBeat && pianoRoll.noteHeight == refreshCache.rollNoteHeight)
        return;
    const float ppb = juce::jlimit (minBeatWidth, maxBeatWidth, pianoRoll.pixelsPerBeat);
    if (std::abs (sharedTimeline.pixelsPerBeat - ppb) >= 1.0e-6f)
    {
        sharedTimeline.pixelsPerBeat = ppb;
        ++sharedTimeline.changeCounter;
    }
    // Flag 1 alone paints nothing: dispatchDirtyRepaints handles it together with flag 0, so the
    // roll's caches are rebuilt at its next flagged repaint.
    viewRefreshFlags[1] = 1;
    // The roll's own width is cached, not the clamped one. Otherwise a width outside the limits
    // would look like a new change on each tick.
    refreshCache.rollPixelsPerBeat = pianoRoll.pixelsPerBeat;
    refreshCache.rollNoteHeight = pianoRoll.noteHeight;
}

// Brings the toolbar, settings menu and views into line with time signature, swing, tempo, tuning
// and interval settings, wherever these were changed. Most blocks compare with a cached value
// first; the plain text fields rely on setTextIfDiffers instead.
void SonvaleEditor::syncTransportSettings()
{
    auto transport = EditorTimeline (processor);

    const int num = transport.getBeatsPerBar(), den = transport.getBeatDenominator();
    if (num != refreshCache.timeSigNumerator || den != refreshCache.timeSigDenominator)
    {
        // If the roll already has the new signature, the views and fields are left as they are,
        // and only the cache and the flags are brought up to date.
        if (num != pianoRoll.getBeatsPerBar() || den != pianoRoll.getBeatDenominator())
        {
            pianoRoll.setBeatsPerBar (num);
            pianoRoll.setBeatDenominator (den);
            beatRuler.timeSigNumerator = num;
            beatRuler.timeSigDenominator = den;
            pianoRoll.repaint();
            beatRuler.repaint();
            const auto text = juce::String (num) + "/" + juce::String (den);
            settingsMenu.timeSigField.setText (text, juce::dontSendNotification);
            setTextIfDiffers (timeSigField, text);
        }
        refreshCache.timeSigNumerator = num;
        refreshCache.timeSigDenominator = den;
        raiseAllViewRefreshFlags();
    }
    // Checked apart from the two numbers above, so an edit of the map that leaves both of them
    // unchanged still redraws the views.
    if (const auto revision = transport.getTimeSignatureMap().getRevision(); revision != refreshCache.timeSigRevision)
    {
        refreshCache.timeSigRevision = revision;
        raiseAllViewRefreshFlags();
    }

    const float amount = transport.getGridSwingAmount();
    const bool swingOn = transport.isGridSwingEnabled();
    const int division = transport.getGridSwingDivision();
    if (! refreshCache.grooveKnown || std::abs (amount - refreshCache.swingAmount) > 1.0e-4f
        || swingOn != refreshCache.swingEnabled || division != refreshCache.swingDivision)
    {
        // The views draw a swing within one step either way; the field shows what is stored.
        const float drawn = juce::jlimit (-1.0f, 1.0f, amount);
        // The views get the supported division, but the cache further down keeps the stored one. A
        // stored 3 is drawn as 4 and cached as 3, so the next tick finds no difference.
        const int known = knownSwingDivision (division);
        pianoRoll.setGridSwingSettings (swingOn, drawn, known);
        pianoRoll.gridImage = {};
        pianoRoll.repaint();
        arrangerView.setGridSwingSettings (swingOn, drawn, known);
        beatRuler.swingEnabled = swingOn;
        beatRuler.swingAmount = drawn;
        beatRuler.swingDivision = known;
        beatRuler.repaint();
        grooveButton.setToggleState (swingOn, juce::dontSendNotification);
        // Uses the stored amount, not the drawn one: 1.2 is drawn as 1.0 and shown as "120%".
        setTextIfDiffers (swingField, juce::String (juce::roundToInt (amount * 100.0f)) + "%");
        if (swingRateCombo.getSelectedId() != known)
            swingRateCombo.setSelectedId (known, juce::dontSendNotification);
        refreshCache.grooveKnown = true;
        refreshCache.swingAmount = amount;
        refreshCache.swingEnabled = swingOn;
        refreshCache.swingDivision = division;
        raiseAllViewRefreshFlags();
    }

    // Tempo: the lane's tempo at the playhead while it has points, else the preview tempo by whole numbers.
    if (EditorTimeline (processor).tempoLaneHasPoints())
    {
        // This branch needs no cache: the tempo can change with each movement of the playhead, and
        // setTextIfDiffers drops repeats. At 124.26 bpm the toolbar shows "124.3" and the settings
        // menu "124".
        std::vector<std::pair<double, double>> points;
        for (const auto& p : transport.getTempoMap().getPoints())
            points.emplace_back (p.beat, p.bpm);
        const auto text = juce::String (tempoAtBeat (points, transport.getPreviewPlayheadBeat()), 1);
        setTextIfDiffers (settingsMenu.tempoField, juce::String (juce::roundToInt (text.getDoubleValue())));
        setTextIfDiffers (tempoField, text);
    }
    else
    {
        const double bpm = transport.getPreviewBpm();
        const int whole = (int) std::floor (bpm);
        // The cached number is optional, and an empty one counts as a change, so the fields are
        // filled the first time. A step from 120.4 to 121.0 rewrites them, as the whole number
        // goes from 120 to 121.
        if (! refreshCache.previewBpmWhole || *refreshCache.previewBpmWhole != whole)
        {
            const auto text = juce::String (bpm, 1);
            setTextIfDiffers (settingsMenu.tempoField, juce::String (juce::roundToInt (bpm)));
            setTextIfDiffers (tempoField, text);
            refreshCache.previewBpmWhole = whole;
        }
    }

    if (const auto& name = EditorProjectState (processor).getTuningPresetName(); name != refreshCache.tuningName)
    {
        refreshCache.tuningName = name;
        refreshToolbarTunings();
    }
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    setTextIfDiffers (maxHarmonicsField, juce::String (juce::roundToInt (processor.getRawParameterValue ("maxHarmonics", 16.0f))));
    setTextIfDiffers (tenneySpacingField, juce::String (juce::roundToInt (intervals.getLowestTenneyMinSpacingCents())));
    setTextIfDiffers (tenneyCeilingField, juce::String (intervals.getHarmonicGraphTenneyCeiling(), 1));
    setTextIfDiffers (windowStartField, juce::String (intervals.getHarmonicWindowStart()));
    // The box's ids are one above the stored direction, since id 0 means "nothing selected" in
    // JUCE: direction 0 selects id 1.
    if (const int direction = intervals.getHarmonicWindowDirection() + 1; windowTypeCombo.getSelectedId() != direction)
        windowTypeCombo.setSelectedId (direction, juce::dontSendNotification);
    if (const int mode = intervals.getRatioSourceMode(); mode != refreshCache.ratioSourceMode)
    {
        refreshCache.ratioSourceMode = mode;
        updateToolbarForMode();
    }

    // Leaving for 12-TET closes what only just intonation offers.
    if (const bool tet = EditorNotes (processor).is12TETOnlyEffective(); tet != twelveTetMode)
    {
        // Entering 12-TET closes the circle and the JI chord panel; leaving it reopens neither.
        // The toolbars are refreshed in both cases.
        twelveTetMode = tet;
        if (tet)
        {
            if (circleOfFifthsShown)
            {
                circleOfFifthsShown = false;
                circleOfFifths.setVisible (false);
            }
            if (jiChordPanelVisible)
            {
                jiChordPanelVisible = false;
                setJIChordWindowShown (false);
            }
            // The chord cursor stays if the chord panel or step input still uses it. Otherwise its
            // position is set to -1, which syncChordCursorRepaint reads as "no chord cursor" and
            // replaces with the playhead.
            const bool keep = chordPanelVisible || processor.getProgramServices().getEditorLink().stepInputActive.load();
            updateChordCursor (keep);
            if (! keep)
                processor.getTunedOutput().setChordCursorPosition (-1.0);
            circleOfFifthsButton.setToggleState (false, juce::dontSendNotification);
            jiChordButton.setToggleState (false, juce::dontSendNotification);
        }
        updateToolbarForMode();
        updateToolbarVisibility();
        updateContextToolbar();
    }

    if (const bool gl = processor.getRawParameterValue ("useOpenGL", 1.0f) > 0.5f; gl != openGLStateOn)
    {
        openGLStateOn = gl;
        // The renderer is switched by an asynchronous update, after this tick has returned to the
        // message loop. Until then openGLStateOn already holds the wanted state, so the change is
        // requested once.
        openGLSyncUpdater.triggerAsyncUpdate();
    }
}

// Lets Caps Lock switch musical typing. Only a change of the key acts, so typing switched on or
// off in another way keeps its state until Caps Lock changes. A probe function, if set, is asked
// in place of the real key.
void SonvaleEditor::syncMusicalTypingHardware()
{
    const bool caps = capsLockProbe ? capsLockProbe() : CapsLockHelper::isCapsLockOn();
    if (caps != refreshCache.capsLock)
    {
        refreshCache.capsLock = caps;
        if (caps != musicalTyping.enabled)
        {
            musicalTyping.enabled = musicalTypingEnabled = caps;
            if (! caps)
            {
                // Sounding notes are stopped before the held keys are forgotten; afterwards no key
                // release would be left to end them.
                EditorTimeline (processor).stopAllPreviews();
                musicalTyping.heldKeys.clear();
            }
            musicalTyping.setVisible (caps);
            musicalTyping.repaint();
            if (caps)
            {
                resized();
                musicalTyping.toFront (false);
                pianoRoll.bringActiveDialogToFront();
            }
        }
        musicalTypingButton.setToggleState (caps, juce::dontSendNotification);
    }
    // Keys let go while the editor had no key events.
    if (musicalTyping.enabled && ! musicalTyping.heldKeys.empty())
    {
        bool released = false;
        // The loop erases while it walks, so it advances by the iterator that erase returns; only
        // keys that are still down use the plain increment.
        for (auto it = musicalTyping.heldKeys.begin(); it != musicalTyping.heldKeys.end();)
            if (! juce::KeyPress::isKeyCurrentlyDown (it->first))
            {
                EditorTimeline (processor).stopAllPreviews();
                it = musicalTyping.heldKeys.erase (it);
                released = true;
            }
            else
                ++it;
        if (released)
            musicalTyping.repaint();
    }
}

// Redraws around the chord cursor and the playhead when either has moved. Without a chord cursor
// (a negative position), the cursor stands at the playhead's beat.
void SonvaleEditor::syncChordCursorRepaint()
{
    auto& tuned = processor.getTunedOutput();
    const double transportBeat = EditorTimeline (processor).getPreviewPlayheadBeat();
    const double cursor = tuned.getChordCursorPosition() >= 0.0 ? tuned.getChordCursorPosition() : transportBeat;
    const bool moved = cursor != refreshCache.chordCursorBeat || transportBeat != refreshCache.transportCursorBeat;
    if (! moved)
        return;
    // While playing this moves every tick: only the strips the cursor (its
    // line and diamond) leaves and enters are drawn again, never whole views.
    const double strips[] = { refreshCache.chordCursorBeat, refreshCache.transportCursorBeat, cursor, transportBeat };
    // The old positions must already be in strips[] before they are overwritten here, or the
    // previous lines would stay on screen. With the chord cursor at 4 and the playhead going from
    // 6 to 6.1, the strips lie at 4, 6, 4 and 6.1.
    refreshCache.chordCursorBeat = cursor;
    refreshCache.transportCursorBeat = transportBeat;
    for (const double beat : strips)
    {
        if (beat < 0.0)
            continue;
        pianoRoll.repaintBeatRange (beat, beat, 12);
        if (auxPianoRollShown)
            auxPianoRoll.repaintBeatRange (beat, beat, 12);
        if (arrangerViewShown)
        {
            // The strip reaches 12 pixels to either side of the line: at 50 pixels per beat, beat
            // 4 is x = 200 and the area from 188 to 212 is redrawn.
            const int x = (int) (sharedTimeline.beatWidth * beat);
            arrangerView.repaint (x - 12, 0, 24, arrangerView.getHeight());
        }
    }
    viewRefreshFlags[2] = 1;
}

// Decides whether the expression lane must suit a vocal track and whether the clip lane should
// show, and asks for a new layout if either differs from the screen. An unknown selected track
// leaves the pointer null, which counts as not vocal and hides the clip lane.
void SonvaleEditor::syncLaneVisibility()
{
    const auto tracks = EditorTracks (processor);
    const int index = tracks.trackIndexForId (tracks.getSelectedTrackId());
    const Sonvale::Track* track = index >= 0 ? &tracks.getTracks()[(std::size_t) index] : nullptr;
    const bool vocal = track != nullptr
                       && (track->synthType == Sonvale::SynthType::DiffSinger || track->synthType == Sonvale::SynthType::Utau);
    bool wanted = clipLaneShown && ! arrangerViewShown && ! pianoRoll.multiTrackEdit && track != nullptr;
    if (wanted && track->clips.empty())
    {
        const auto generation = EditorNotes (processor).getNoteLinkGeneration();
        // A track without clips still gets the lane if it has notes outside clips. That search is
        // repeated only for another track or after a change of the notes, and its result is kept
        // between ticks.
        if (track->id != refreshCache.freeNotesTrack || generation != refreshCache.freeNotesGeneration)
        {
            float start = 0.0f, end = 0.0f;
            int count = 0;
            refreshCache.freeNotesFound = EditorNotes (processor).getTrackFreeformMidiBounds (track->id, start, end, count);
            refreshCache.freeNotesTrack = track->id;
            refreshCache.freeNotesGeneration = generation;
        }
        wanted = refreshCache.freeNotesFound;
    }
    const bool differs = vocal != expressionLanePanel.showsVocalTrack || wanted != clipLane.isVisible();
    // Asked once per change: a layout that cannot give it (the aux split) is not asked every tick.
    const int key = (vocal ? 1 : 0) | (wanted ? 2 : 0);
    if (differs && key != refreshCache.laneWanted)
        resized();
    // Recorded even when no layout was needed, so that a later return to an earlier combination
    // counts as a change again.
    refreshCache.laneWanted = key;
}

// Keeps the rename field on its clip while the timeline scrolls or zooms. The shared change
// counter tells when that is needed.
void SonvaleEditor::syncClipLaneRenameField()
{
    if (sharedTimeline.changeCounter == refreshCache.clipLaneCounter)
        return;
    refreshCache.clipLaneCounter = sharedTimeline.changeCounter;
    auto& field = clipLane.clipNameEditor;
    if (! field.isVisible() || clipLane.renameTrackId < 0 || clipLane.renameClipId < 0)
        return;
    const float ppb = sharedTimeline.pixelsPerBeat;
    const Sonvale::Clip* found = nullptr;
    for (const auto& track : EditorTracks (processor).getTracks())
        if (track.id == clipLane.renameTrackId)
            for (const auto& clip : track.clips)
                if (clip.id == clipLane.renameClipId)
                    found = &clip;
    // With 50 pixels per beat, a scroll of 100 and a clip of 4 beats at beat 4, the field starts
    // at 200 - 100 + 4 = 104 and is 200 - 8 = 192 wide. Short clips get at least 48 pixels. If the
    // clip no longer exists, the field gets empty bounds.
    if (ppb > 0.0f && found != nullptr)
        field.setBounds (juce::roundToInt (ppb * found->startBeat - (float) sharedTimeline.scrollX) + 4, 4,
                         juce::jmax (48, juce::roundToInt (ppb * found->lengthBeats) - 8), 28);
    else
        field.setBounds ({});
    clipLane.repaint();
}

// Turns the flags collected during the tick into at most one repaint request per view. Flag 0
// stands for the main roll, 1 for its cached geometry and grid, 2 for the ruler and 3 for the
// keyboard. Flags 4 and 5, the auxiliary roll and its keyboard, are left for syncAuxPianoRoll.
void SonvaleEditor::dispatchDirtyRepaints()
{
    auto& flags = viewRefreshFlags;
    if (flags[0] != 0)
    {
        // The caches are invalidated before the repaint is requested, so the paint that follows
        // rebuilds them. Without flag 0 this flag stays raised.
        if (flags[1] != 0)
        {
            pianoRoll.geometryDirty = pianoRoll.paintCacheDirty = pianoRoll.layoutDirty = true;
            pianoRoll.gridImage = {};
            flags[1] = 0;
        }
        flags[0] = 0;
        pianoRoll.repaint();
        if (ccLanePanel.isVisible())
            ccLanePanel.repaint();
    }
    if (flags[2] != 0)
    {
        flags[2] = 0;
        beatRuler.repaint();
    }
    if (flags[3] != 0)
    {
        flags[3] = 0;
        pianoKeyboard.repaint();
    }
}

// Makes the auxiliary roll follow the main one in length, zoom, swing, time signature and
// horizontal scroll. Its vertical scroll and note height remain its own.
void SonvaleEditor::syncAuxPianoRoll()
{
    // The aux side's flags wait while the aux roll is hidden.
    if (! auxPianoRollShown)
        return;
    auto& aux = auxPianoRoll;
    aux.totalBeats = pianoRoll.totalBeats;
    // The shared width goes to both rolls, so the main roll also takes the clamped value while the
    // two are shown together.
    aux.pixelsPerBeat = pianoRoll.pixelsPerBeat = sharedTimeline.pixelsPerBeat;
    const float amount = juce::jlimit (-1.0f, 1.0f, pianoRoll.getGridSwingAmount());
    const int division = knownSwingDivision (pianoRoll.getGridSwingDivision());
    const bool on = pianoRoll.getGridSwingEnabled();
    // Compared with the auxiliary roll's own settings, so no extra cache is needed and a newly
    // shown roll is corrected on its first tick.
    if (on != aux.getGridSwingEnabled() || division != aux.getGridSwingDivision()
        || std::abs (amount - aux.getGridSwingAmount()) >= 1.0e-4f)
    {
        aux.setGridSwingSettings (on, amount, division);
        aux.gridImage = {};
        aux.repaint();
    }
    // The height covers the 128 MIDI notes: at 12 pixels a row that is 1536, and 64 beats at 50
    // pixels are 3200 wide. The size is set before the scroll position below, because a viewport
    // limits its position to the size of its content.
    const int w = (int) ((float) aux.totalBeats * aux.pixelsPerBeat), h = (int) (128.0f * aux.noteHeight);
    if (aux.getWidth() != w || aux.getHeight() != h)
        aux.setSize (w, h);
    if (aux.getBeatsPerBar() != pianoRoll.getBeatsPerBar())
        aux.setBeatsPerBar (pianoRoll.getBeatsPerBar());
    if (aux.getBeatDenominator() != pianoRoll.getBeatDenominator())
        aux.setBeatDenominator (pianoRoll.getBeatDenominator());
    if (aux.perChordTransform != nullptr)
        aux.relayoutPerChordTransform();
    if (auxPianoRollViewport.getViewPositionX() != sharedTimeline.scrollX)
        auxPianoRollViewport.setViewPosition (sharedTimeline.scrollX, auxPianoRollViewport.getViewPositionY());
    if (const int y = auxPianoRollViewport.getViewPositionY(); y != auxPianoKeyboard.viewY || aux.noteHeight != auxPianoKeyboard.noteHeight)
    {
        auxPianoKeyboard.viewY = y;
        auxPianoKeyboard.noteHeight = aux.noteHeight;
        // Raised just before the two flags are served, so the roll and its keyboard are redrawn in
        // the same tick and stay aligned.
        viewRefreshFlags[4] = viewRefreshFlags[5] = 1;
    }
    if (viewRefreshFlags[4] != 0)
    {
        viewRefreshFlags[4] = 0;
        aux.repaint();
    }
    if (viewRefreshFlags[5] != 0)
    {
        viewRefreshFlags[5] = 0;
        auxPianoKeyboard.repaint();
    }
}

// ---------------------------------------------------------------------------
// Track selection
// ---------------------------------------------------------------------------

void SonvaleEditor::syncMainTrackSelection (int trackId, bool exclusive)
{
    // Hands one track selection to the processor, rolls, sidebar and lane panels. -1 means no
    // track. An id that is not in the list falls back to the first track, or to -1 if the list is
    // empty: with tracks 3 and 8, asking for 5 selects 3.
    auto tracks = EditorTracks (processor);
    const auto& list = tracks.getTracks();
    int resolved = trackId;
    if (resolved != -1 && std::none_of (list.begin(), list.end(), [resolved] (const auto& t) { return t.id == resolved; }))
        resolved = list.empty() ? -1 : list.front().id;
    // The processor marks the project (or the host's state parameter) on a change.
    if (tracks.getSelectedTrackId() != resolved)
        tracks.setSelectedTrackId (resolved);
    pianoRoll.selectedTrackId = tracks.getSelectedTrackId();
    // The keyboard keeps the position asked for, clamped to the list.
    const int count = (int) list.size();
    pianoKeyboard.trackIndex = count == 0 ? -1 : juce::jlimit (0, count - 1, trackId);
    pianoKeyboard.previewChannel = pianoRoll.selectedTrackId;
    // Without exclusive, the set of selected tracks and the anchor are left as they are, so a
    // multiple selection survives a change of the main track.
    if (exclusive)
    {
        // The set holds the selected track itself (an index would name another track).
        std::set<int> set;
        if (resolved >= 0)
            set.insert (resolved);
        trackSidebar.selectedTrackIds = set;
        trackSidebar.selectionAnchorId = set.empty() ? -1 : *set.begin();
        pianoRoll.setSelectedTrackIds (set);
    }
    trackSidebar.selectedTrackId = pianoRoll.selectedTrackId;
    trackSidebar.repaint();
    // The lane panels get the track that was selected, not the one asked for.
    if (ccLanePanel.currentTrackId != resolved)
        ccLanePanel.setTrackId (resolved);
    if (automationPanel.currentTrackId != resolved)
    {
        automationPanel.currentTrackId = resolved;
        automationPanel.populateLaneSelector();
        automationPanel.repaint();
    }
    viewRefreshFlags[0] = 1;
    if (masterOutputStrip != nullptr)
        masterOutputStrip->repaint();
    updateInstrumentButtonText();
}

// ---------------------------------------------------------------------------
// The editor's own surface: the sidebar edge and the aux split
// ---------------------------------------------------------------------------

namespace
{
// The grip is 9 pixels wide: with a sidebar of 180, x from 176 to 184 counts.
bool nearSidebarEdge (int x, int sidebarWidth) { return std::abs (x - sidebarWidth) <= 4; }
} // namespace

// Uses the same areas, in the same order, as mouseDown, so the cursor shows which drag a press
// would start. Where the two overlap, the sidebar edge wins. Change both methods together.
void SonvaleEditor::mouseMove (const juce::MouseEvent& e)
{
    if (nearSidebarEdge (e.x, sidebarWidth))
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (auxPianoRollShown && e.y >= auxSplitY - 3 && e.y <= auxSplitY + 9)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void SonvaleEditor::mouseDown (const juce::MouseEvent& e)
{
    // Clears both drags first, so at most one is active afterwards. The start position and start
    // value are kept because mouseDrag works from them and not from the previous event.
    sidebarDragging = auxSplitDragging = false;
    if (nearSidebarEdge (e.x, sidebarWidth))
    {
        sidebarDragging = true;
        sidebarDragStartX = e.x;
        sidebarWidthAtDragStart = sidebarWidth;
    }
    else if (auxPianoRollShown && e.y >= auxSplitY - 3 && e.y <= auxSplitY + 9)
    {
        auxSplitDragging = true;
        auxSplitDragStartY = e.y;
        auxSplitAtDragStart = auxSplitFraction;
    }
}

void SonvaleEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (sidebarDragging)
    {
        // Counting from the start of the drag keeps the edge under the mouse even after it has
        // gone past a limit and come back. A press at x = 200 with width 200, dragged to 230,
        // gives 230 if the limits allow it.
        const int width = juce::jlimit (minSidebarWidth, maxSidebarWidth, sidebarWidthAtDragStart + e.x - sidebarDragStartX);
        if (width == sidebarWidth)
            return;
        sidebarWidth = width;
        // Row scale is relative to a width of 180: that width gives 1.0 and 270 would give 1.5.
        // Both sidebars take the same scale.
        trackSidebar.rowScale = auxTrackSidebar.rowScale = (float) width / 180.0f;
        trackSidebar.repaint();
        auxTrackSidebar.repaint();
        resized();
        return;
    }
    if (auxSplitDragging)
    {
        // At least 1, so that a very low editor cannot cause a division by zero.
        const float usable = (float) juce::jmax (1, getHeight() - 30);
        // Moving up increases the fraction. With 500 usable pixels, dragging up by 100 turns 0.4
        // into 0.6; the result stays between 0.15 and 0.85.
        const float ratio = juce::jlimit (0.15f, 0.85f, auxSplitAtDragStart + (float) (auxSplitDragStartY - e.y) / usable);
        auxSplitFraction = ratio;
        // The value is stored throughout the drag, but the project is marked only in mouseUp, so
        // one drag makes one mark.
        EditorProjectState (processor).storeAuxSplitFraction (ratio);
        resized();
    }
}

void SonvaleEditor::mouseUp (const juce::MouseEvent& e)
{
    juce::ignoreUnused (e);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // A split dragged back to where it started is no edit.
    if (auxSplitDragging && std::abs (auxSplitFraction - auxSplitAtDragStart) > 1.0e-4f)
        EditorEditSteps (processor).markStateDirty();
    // Cleared after the test above, which still needs to know that the split was being dragged.
    sidebarDragging = auxSplitDragging = false;
}
