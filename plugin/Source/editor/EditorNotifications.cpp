// What the processor tells the editor: the sound-font registry or session
// graph changed, a project replaced the current one, the playhead moved,
// step-input or recorded notes wait, the audio recording state changed; and
// what it asks: the selected notes.

#include "editor/PluginEditor.h"
#include "editor/EditorInstruments.h"
#include "editor/EditorEditSteps.h"
#include "editor/EditorNoteEdits.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "devicechain/DevicePanel.h"
#include "editor/EditorTracksAndTimeline.h"
#include "graph/PatchEditorWindow.h"
#include "instrumentbrowser/InstrumentBrowser.h"
#include "pianoroll/PianoRollComponent.h"
#include "playback/output/IncomingMidi.h"
#include "processor/EditorLink.h"
#include "processor/NotePreviews.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"

#include <cmath>
#include <utility>

// The lambdas put on the link capture this directly, so they are valid only while the editor
// lives. clearProcessorCallbacks is the counterpart and has to run before the editor is destroyed.
void SonvaleEditor::installProcessorCallbacks()
{
    auto& link = processor.getProgramServices().getEditorLink();
    link.onSessionGraphChanged = [this] { handleSessionGraphChanged(); };
    link.onProjectReplaced = [this] { handleProjectReplaced(); };
    link.onAsyncUpdate = [this] { handlePlayheadUpdate(); };
    link.onStepInputNotes = [this] { handleStepInputNotes(); };
    link.onRecordedNotes = [this] { handleRecordedNotes(); };
    link.onAudioRecordStateChanged = [this] { handleAudioRecordStateChanged(); };
    // Reports the main piano roll's selection only; notes selected in the auxiliary roll are not
    // included.
    link.getSelectedNoteIds = [this] {
        juce::Array<int> ids;
        for (int id : pianoRoll.selectedNoteIds)
            ids.add (id);
        return ids;
    };
    auto& views = link.views;
    // This setter and the two after it return the state read back after the call, so the caller
    // learns what is really shown and not just what it asked for.
    views.setScoreVisible = [this] (bool visible) {
        setScoreNotationVisible (visible);
        return scoreNotationVisible;
    };
    views.setLatticeVisible = [this] (bool visible) {
        setLatticeVisible (visible);
        return latticeVisible;
    };
    views.setJIChordVisible = [this] (bool visible, bool map, int shape) {
        setJIChordPanelVisible (visible, map, shape);
        return jiChordPanelVisible;
    };
    views.setBottomBarGroup = [this] (const juce::String& group) { setBottomBarGroupByName (group); };
    // The result tells whether the video editor is open, not which scale was applied.
    views.setGuiScale = [this] (float scale) {
        setGuiScale (scale);
        return isVideoEditorOpen();
    };
    views.repaint = [this] { repaint(); };
    // The session graph window is opened on demand, but the video window is not, so "video" can
    // yield null. Any other name gives the editor itself.
    views.screenshotTarget = [this] (const juce::String& window) -> juce::Component* {
        if (window == "video")
            return getVideoEditorWindowComponent();
        if (window == "sessiongraph")
        {
            if (getSessionGraphWindowComponent() == nullptr)
                showSessionGraphWindow();
            return getSessionGraphWindowComponent();
        }
        return this;
    };
    // A null noteIds keeps the current selection, whereas an empty set replaces it.
    views.openPerChordTransform = [this] (const juce::String& kind, const std::set<int>* noteIds) {
        if (noteIds != nullptr)
            pianoRoll.setSelectedNotes (*noteIds);
        return pianoRoll.openPerChordTransform (kind, {});
    };
    link.importDroppedFileFromSystem = [this] (const juce::File& file) { return importDroppedFileFromSystem (file); };
    // The chord panel's suggestion commands are not wired yet: they report that.
    link.suggestionHoverHandler = [] (const juce::String&, int, int) { return juce::String ("no chord panel"); };
    link.suggestionClickHandler = [] (const juce::String&, int, int) { return juce::String ("no chord panel"); };

    link.sessionGraphWindow.show = [this] {
        showSessionGraphWindow();
        return getSessionGraphPatchEditor() != nullptr;
    };
    link.sessionGraphWindow.descendIntoDeviceRef = [this] (int nodeId) { descendIntoDeviceRef (nodeId); };
    link.sessionGraphWindow.ascend = [this] {
        auto* patchEditor = getSessionGraphPatchEditor();
        return patchEditor != nullptr && patchEditor->ascend();
    };
    link.sessionGraphWindow.depth = [this] {
        const auto* patchEditor = getSessionGraphPatchEditor();
        return patchEditor != nullptr ? patchEditor->getDepth() : 0;
    };

    // The registry calls from its warm-up thread under its own mutex: only post from there.
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    // The safe pointer is only looked into inside the posted lambda. If the editor has gone by the
    // time the message runs, the update is dropped.
    EditorInstruments (processor).setSoundfontRegistryChangedCallback ([safe] {
        juce::MessageManager::callAsync ([safe] {
            if (auto* editor = safe.getComponent())
                editor->handleSoundfontRegistryChanged();
        });
    });
}

void SonvaleEditor::clearProcessorCallbacks()
{
    // An update that was already posted is not withdrawn by this; it still ends at the safe
    // pointer's check.
    EditorInstruments (processor).setSoundfontRegistryChangedCallback ([] {});
    processor.getProgramServices().getEditorLink().clearEditorCallbacks();
}

void SonvaleEditor::handleSoundfontRegistryChanged()
{
    InstrumentBrowser::refreshIfOpen();
    trackSidebar.repaint();
    auxTrackSidebar.repaint();
    devicePanel.repaint();
    updateInstrumentButtonText();
}

void SonvaleEditor::handleSessionGraphChanged()
{
    if (sessionGraphWindow != nullptr && sessionGraphWindow->isVisible())
        sessionGraphWindow->patchEditor.refreshFromDoc();
}

void SonvaleEditor::handleProjectReplaced()
{
    // Every note was replaced: a selected id names another note now, if any.
    std::set<int> held (processor.getProgramServices().getEditorLink().selectedNoteIds);
    held.insert (pianoRoll.selectedNoteIds.begin(), pianoRoll.selectedNoteIds.end());
    held.insert (auxPianoRoll.selectedNoteIds.begin(), auxPianoRoll.selectedNoteIds.end());
    // held is a separate copy of the three selections, so clearing those selections cannot disturb
    // the set being worked through.
    forgetNotes (held);
    refreshAfterSuccessfulImport();
    updateInstrumentButtonText();
    handleSessionGraphChanged();
}

// Draws the stopped playhead that handlePlayheadUpdate left pending, once, at the beat where the
// preview stopped. It is needed because that method returns early when the beat has not changed,
// and would otherwise leave the playhead shown as playing.
void SonvaleEditor::syncPlayheadStop()
{
    auto transport = EditorTimeline (processor);
    // Released even when no stop is pending, so that the next start may scroll the view to the
    // playhead again.
    if (! transport.isPreviewPlaying())
        playheadFollowLatched = false;
    // While the preview or the host plays, the pending stop is kept for a later call. A negative
    // beat means that none is stored.
    if (transport.isPreviewPlaying() || transport.isHostPlaying() || ! playheadStopPending || pendingPlayheadStopBeat < 0.0)
        return;
    const double beat = pendingPlayheadStopBeat;
    pianoRoll.setDisplayedPlayhead (beat, false, pianoRoll.playheadIsLocal, -1.0f);
    auxPianoRoll.setDisplayedPlayhead (beat, false, auxPianoRoll.playheadIsLocal, -1.0f);
    beatRuler.playheadBeat = beat;
    beatRuler.showPlayhead = false;
    beatRuler.playheadPinnedX = -1.0f;
    arrangerView.playheadBeat = beat;
    arrangerView.showPlayhead = false;
    arrangerView.playheadPinnedX = -1.0f;
    pianoRoll.repaintBeatRange (beat, beat, 24);
    if (auxPianoRollShown)
        auxPianoRoll.repaintBeatRange (beat, beat, 24);
    if (arrangerViewShown)
    {
        // The strip reaches 24 pixels to either side of the beat: with beatWidth 40 and beat 10, x
        // is 400 and the strip runs from 376 to 424.
        const int x = (int) (sharedTimeline.beatWidth * beat);
        arrangerView.repaint (x - 24, 0, 48, arrangerView.getHeight());
    }
    viewRefreshFlags[2] = 1;
    pendingPlayheadStopBeat = -1.0;
    playheadStopPending = false;
}

// Carries the transport's beat to the shared timeline, the ruler, both rolls and the arranger.
// Recording and the change from playing to stopped are dealt with before the visibility check, so
// a hidden editor still registers them. Scrolling comes before the pinned positions are worked
// out, because those depend on where the viewports ended up.
void SonvaleEditor::handlePlayheadUpdate()
{
    auto transport = EditorTimeline (processor);
    const bool playing = transport.isPreviewPlaying();
    if (audioRecordArmed || audioTakeRecording())
        updateAudioTransportRecording();
    // A stop at the beat last shown brings no further update: the tick shows it.
    if (playheadWasPlaying && ! playing)
    {
        playheadStopPending = true;
        pendingPlayheadStopBeat = transport.getPreviewPlayheadBeat();
    }
    // Stored ahead of the early returns, so a stop that happens while the editor is hidden is
    // noticed once and not again at the next update.
    playheadWasPlaying = playing;
    if (! isShowing() || ! isVisible())
        return;
    // Stopped, the transport rests at its stop position.
    const double beat = transport.getPreviewPlayheadBeat();
    // lastPlayheadBeat is set only at the end of a full pass, so the first update after the editor
    // was hidden sees the whole distance travelled.
    if (beat == lastPlayheadBeat)
        return;

    // The shared timeline gets a beat of at least 0, while the views below get the raw one. The
    // counter moves only for a change of 1.0e-6 beats or more, so its watchers are not woken for
    // nothing.
    const auto publishPlayhead = [this, beat] {
        const double shared = juce::jmax (beat, 0.0);
        if (std::abs (shared - sharedTimeline.playheadBeat) >= 1.0e-6)
        {
            sharedTimeline.playheadBeat = shared;
            ++sharedTimeline.changeCounter;
        }
    };
    juce::Viewport& mainView = arrangerViewShown ? (juce::Viewport&) arrangerViewport : pianoRollViewport;
    if (followPlayheadMode)
    {
        applyYoutubeModeFollow (beat);
        publishPlayhead();
    }
    else
    {
        // Without follow mode the view jumps at most once until syncPlayheadStop releases the
        // latch; afterwards the user can scroll freely during playback. A playhead outside the
        // view is placed a fifth of the way in: at x 3000 with a view 1000 wide, the view moves to
        // 2800.
        if (! playheadFollowLatched)
        {
            const int x = (int) (sharedTimeline.beatWidth * beat);
            const int viewX = mainView.getViewPositionX();
            if (x < viewX || x > viewX + mainView.getViewWidth())
            {
                mainView.setViewPosition (juce::jmax (0, x - (int) (0.2 * mainView.getViewWidth())), mainView.getViewPositionY());
                // The position is read back because the viewport may limit the one requested.
                if (const int scroll = mainView.getViewPositionX(); scroll != sharedTimeline.scrollX)
                {
                    sharedTimeline.scrollX = scroll;
                    ++sharedTimeline.changeCounter;
                }
            }
        }
        publishPlayhead();
    }

    int mainCentre = -1, auxCentre = -1;
    if (followPlayheadMode)
    {
        // p is the scroll position that would put the beat in the middle. The playhead is pinned
        // there only while that position lies strictly inside the scroll range; near either end
        // the result is -1 and it moves across the view instead. With w 800, beatWidth 40 and
        // content 4000 wide, beat 30 gives p 800 and is pinned, while beat 5 gives -200 and is
        // not.
        const auto centreOf = [beat] (juce::Viewport& view, float beatWidth) {
            const int w = juce::jmax (1, view.getViewWidth());
            const double p = beatWidth * beat - w / 2.0;
            const int contentWidth = view.getViewedComponent() != nullptr ? view.getViewedComponent()->getWidth() : 0;
            return p > 0.0 && p < (double) juce::jmax (0, contentWidth - w) ? view.getViewPositionX() + w / 2 : -1;
        };
        mainCentre = centreOf (mainView, arrangerViewShown ? sharedTimeline.beatWidth : pianoRoll.pixelsPerBeat);
        if (auxPianoRollShown)
            auxCentre = centreOf (auxPianoRollViewport, auxPianoRoll.pixelsPerBeat);
        // Takes over whatever scroll position the follow step left, so the shared timeline and the
        // ruler agree with the viewport.
        const int scroll = juce::jmax (0, mainView.getViewPositionX());
        if (scroll != sharedTimeline.scrollX)
        {
            sharedTimeline.scrollX = scroll;
            ++sharedTimeline.changeCounter;
        }
        beatRuler.scrollX = scroll;
        beatRuler.updateTimeSignatureEditorBounds();
    }

    beatRuler.playheadBeat = beat;
    beatRuler.showPlayhead = playing;
    beatRuler.playheadPinnedX = (float) mainCentre;
    pianoRoll.setDisplayedPlayhead (beat, playing, pianoRoll.playheadIsLocal, (float) mainCentre);
    auxPianoRoll.setDisplayedPlayhead (beat, playing, auxPianoRoll.playheadIsLocal, (float) auxCentre);
    arrangerView.playheadBeat = beat;
    arrangerView.showPlayhead = playing;
    arrangerView.playheadPinnedX = (float) mainCentre;

    // Extends the main roll before the playhead reaches its end. With totalBeats 64, beat 48.5
    // raises it to 80, and the next growth comes after beat 64, so the size changes only now and
    // then.
    if (beat > (double) pianoRoll.totalBeats - 16.0)
    {
        pianoRoll.totalBeats = (int) beat + 32;
        pianoRoll.updateSize();
    }

    // A move of less than four beats repaints just the area around the playhead. A longer jump, or
    // a first update with no earlier beat, repaints the views in full.
    const bool small = lastPlayheadBeat >= 0.0 && std::abs (beat - lastPlayheadBeat) < 4.0;
    const auto repaintRoll = [&] (PianoRollComponent& roll) {
        if (small)
            roll.repaintBeatRange (lastPlayheadBeat, beat, 24);
        else
            roll.repaint();
    };
    repaintRoll (pianoRoll);
    if (arrangerViewShown)
    {
        if (small)
        {
            const auto strip = [this] (double b) {
                const int x = (int) (sharedTimeline.beatWidth * b);
                arrangerView.repaint (x - 14, 0, 28, arrangerView.getHeight());
            };
            // The old position is repainted as well as the new one, or the previous line would
            // stay on screen.
            strip (lastPlayheadBeat);
            if (beat >= 0.0)
                strip (beat);
        }
        else
            arrangerView.repaint();
    }
    if (auxPianoRollShown)
        repaintRoll (auxPianoRoll);
    beatRuler.repaint();

    playheadFollowLatched = true;
    // Must come last: the repaints above still need the previous beat to clear the old playhead.
    lastPlayheadBeat = beat;
}

// Gives the length in beats. Choices 1 to 6 index the table, whose entry 0 is only a filler; any
// other choice follows the piano roll's snap division, so a division of 4 gives 0.25. The lower
// limit of 1 prevents a division by zero.
float SonvaleEditor::stepInputLengthBeats() const
{
    static constexpr float lengths[] = { 0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f };
    const int choice = stepInputPanel.lengthChoice;
    if (choice >= 1 && choice <= 6)
        return lengths[choice];
    const int division = pianoRoll.snapDivision > 0
                             ? pianoRoll.snapDivision
                             : pianoRoll.getEffectiveSnapDivisionForDenominator (pianoRoll.timeSigDenominator);
    return 1.0f / (float) juce::jmax (1, division);
}

// Collects played keys over several calls and adds them together as one chord once the commit
// condition holds. Until then they wait in stepInputPending.
void SonvaleEditor::handleStepInputNotes()
{
    auto& link = processor.getProgramServices().getEditorLink();
    if (! isShowing() || ! isVisible() || ! link.stepInputActive.load())
        return;
    auto& incoming = processor.getTunedOutput().getIncomingMidi();
    zibro::output::StepInputKey key;
    while (incoming.stepInputKeys().pop (key))
    {
        stepInputPending.push_back (key);
        stepInputLastNoteMs = clockMs();
    }
    if (stepInputPending.empty())
        return;
    const bool timeoutMode = stepInputPanel.commitMode != 0;
    // Mode 0 commits when no key is held any more. The other modes wait for more than 80 ms
    // without a new key: keys taken at 1000 and 1060 ms are committed by the first call after
    // 1140. The time is that of taking the key from the queue, not of playing it.
    const bool commit = timeoutMode ? clockMs() - stepInputLastNoteMs > 80.0 : incoming.stepInputHeldCount() <= 0;
    if (! commit)
        return;

    const float length = stepInputLengthBeats();
    const double cursor = link.stepCursorBeat.load();
    // A negative cursor means that none is set, and the preview's start beat is used.
    const double start = cursor >= 0.0 ? cursor : EditorTimeline (processor).getPreviewStartBeat();
    const int trackId = EditorTracks (processor).getSelectedTrackId();
    const bool advance = stepInputPanel.autoAdvance;
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    // Length, start, track and advance are fixed now, so changes made before the message runs do
    // not affect this chord. The exchange empties the pending list at once, which keeps the next
    // call from committing the same keys twice.
    juce::MessageManager::callAsync ([safe, keys = std::exchange (stepInputPending, {}), length, start, trackId, advance] {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        auto& p = editor->processor;
        for (const auto& k : keys)
            EditorNoteEdits::addNoteWithParamsTargetingClipByStart (p, k.key, (float) start, length, k.velocity, trackId);
        if (advance)
        {
            // One step for the whole chord, however many keys it has: start 8 and length 0.25 lead
            // to 8.25.
            const double next = start + length;
            auto& l = p.getProgramServices().getEditorLink();
            if (l.stepCursorActive.load())
                l.stepCursorBeat.store (next);
            EditorTimeline (p).seekTo (next);
        }
        editor->raiseAllViewRefreshFlags();
    });
}

void SonvaleEditor::handleRecordedNotes()
{
    if (! isShowing() || ! isVisible())
        return;
    std::vector<Sonvale::RecordedNote> notes;
    Sonvale::RecordedNote note;
    // Drains the queue first, so that everything waiting is added in one batch with a single view
    // refresh.
    while (processor.getNotePreviews().takeRecordedNote (note))
        notes.push_back (note);
    if (notes.empty())
        return;
    auto edit = EditorEditSteps (processor).beginEdit ({});
    const bool quantize = processor.getProgramServices().getEditorLink().quantizeRecording.load();
    // One grid size, taken at beat 0, serves all lengths in the batch, while each start is snapped
    // at its own beat.
    const float grid = quantize ? pianoRoll.getSnapGridSizeAtBeat (0.0f) : 0.0f;
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    juce::MessageManager::callAsync ([safe, notes = std::move (notes), quantize, grid] {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        // Each note is copied because the captured list is const inside this lambda and quantizing
        // changes the note.
        for (auto n : notes)
        {
            if (quantize && grid > 0.0f)
            {
                n.startBeat = editor->pianoRoll.snapBeatToGridOnly (n.startBeat);
                // Rounds to the nearest multiple of the grid but never below one step: with a grid
                // of 0.25, a length of 0.6 becomes 0.5 and 0.05 becomes 0.25.
                n.lengthBeats = juce::jmax (grid, std::round (n.lengthBeats / grid) * grid);
            }
            EditorNoteEdits::addNoteWithParamsTargetingClipByStart (editor->processor, n.midiNote, n.startBeat,
                                                                    n.lengthBeats, n.velocity, n.trackId);
        }
        editor->raiseAllViewRefreshFlags();
    });
}

void SonvaleEditor::handleAudioRecordStateChanged()
{
    if (isShowing() && isVisible())
        updateAudioTransportRecording();
    // Checked apart from visibility: the recording controls are refreshed whenever their group is
    // the chosen one, even if the editor is hidden.
    if (bottomBarGroup == audioRecordGroup)
        updateAudioRecordUi();
}
