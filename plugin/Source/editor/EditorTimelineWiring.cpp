// The arranger's, clip lane's, lane panels' and device panel's callbacks:
// scroll and zoom kept in the shared timeline, content changes, loop
// sections, hover hints, lane note selections, audio clips turned into notes.

#include "editor/PluginEditor.h"
#include "editor/EditorEditSteps.h"
#include "editor/EditorInstruments.h"
#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "devicechain/DevicePanel.h"
#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Track.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ProcessorFacets.h"
#include "sidebar/TrackSidebarComponent.h"
#include "vocaledit/ExpressionLaneComponent.h"

#include <cmath>

// Keeps the arranger, ruler and main roll on one horizontal scroll and zoom, held in
// sharedTimeline; where a handler changes a value there, it also raises changeCounter. The wheel
// handler writes the new beat width and calls onContentChanged, which leads to
// handleArrangerContentChanged and from there to the roll and the ruler. Moving a viewport can
// report back into handleArrangerVisibleAreaChanged, where comparing with the stored scrollX stops
// the echo. The remaining handlers pass on loop sections, hints and note selections, and turn an
// audio clip into notes.
void SonvaleEditor::installTimelineCallbacks()
{
    arrangerViewport.onVisibleAreaChanged = [this] (int x, int y) { handleArrangerVisibleAreaChanged (x, y); };
    arrangerViewport.onWheel = [this] (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
        // The mouse position is converted to the arranger view's own coordinates, so it includes
        // the scrolled distance. The zoom calculation relies on that.
        handleArrangerWheel (wheel, e.mods.isCtrlDown(), e.mods.isShiftDown(), e.mods.isMiddleButtonDown(),
                             e.getEventRelativeTo (&arrangerView).x);
    };
    arrangerView.onContentChanged = [this] { handleArrangerContentChanged(); };
    arrangerView.onTimeSelectionChanged = [this] (bool on, float s, float e) { applyLoopSection (on, s, e); };
    arrangerView.onTrackSelected = [this] (int id) {
        // A track that has been removed since the arranger was drawn is ignored.
        if (EditorTracks (processor).trackIndexForId (id) < 0)
            return;
        syncMainTrackSelection (id, ! EditorProjectState (processor).isMultiTrackEditMode());
        trackSidebar.repaint();
        auxTrackSidebar.repaint();
    };
    arrangerView.onOpenVideoClip = [this] (int clipId) {
        if (EditorProjectState (processor).prefersDockedVideoEditor())
            showVideoEditorDocked (clipId);
        else
            showVideoEditorWindow (clipId);
    };
    arrangerView.onConvertAudioClipToNotes = [this] (int trackId, int clipId) { return convertAudioClipToNotes (trackId, clipId); };
    arrangerView.audioClipToNotesAvailable = [this] { return pianoRoll.vocalResynthImportAvailable(); };
    arrangerView.onHoverHint = [this] (const juce::String& text) { applyHoverHint (text); };
    clipLane.onHoverHint = [this] (const juce::String& text) { applyHoverHint (text); };

    // The two lane panels share these hooks, but their note selections are wired separately below,
    // because each panel belongs to its own roll.
    for (auto* panel : { &ccLanePanel, &auxCcLanePanel })
    {
        panel->onHoverHint = [this] (const juce::String& text) { applyHoverHint (text); };
        panel->onLayoutChanged = [this] {
            resized();
            repaint();
        };
        panel->onAutomationClipsChanged = [this] { updateToolbarVisibility(); };
        panel->onTimeSelectionChanged = [this] (bool on, float s, float e) { applyLoopSection (on, s, e); };
    }
    ccLanePanel.onNoteSelectionChanged = [this] (const std::set<int>& ids) { applyLaneNoteSelection (pianoRoll, ccLanePanel, ids); };
    auxCcLanePanel.onNoteSelectionChanged = [this] (const std::set<int>& ids) {
        applyLaneNoteSelection (auxPianoRoll, auxCcLanePanel, ids);
    };
    // Walks over pointers to the two hook members themselves, so assigning through the pointer
    // sets the panel's own callback.
    for (auto* hook : { &expressionLanePanel.onLayoutChanged, &devicePanel.onLayoutChanged })
        *hook = [this] {
            resized();
            repaint();
        };
    // The lambda returns a copy of the main roll's selection, so the panel can keep it while the
    // roll changes. The aux roll's selection is not part of it.
    devicePanel.getSelectedNoteIds = [this] { return pianoRoll.selectedNoteIds; };
    devicePanel.onInstrumentClicked = [this] (int id) { showInstrumentBrowser (id, getMouseXYRelative()); };
    devicePanel.onOpenSynthEditor = [this] (int id) { showSynthEditor (id, false); };
}

void SonvaleEditor::handleArrangerVisibleAreaChanged (int x, int y)
{
    // A hidden arranger must not move the shared scroll position that the other views use.
    if (! arrangerViewShown)
        return;
    if (x != sharedTimeline.scrollX)
    {
        // Positions at or below 0 are stored as 0, and the counter goes up only for a real change:
        // with scrollX at 0, an x of -5 leaves both untouched.
        if (x > 0)
        {
            sharedTimeline.scrollX = x;
            ++sharedTimeline.changeCounter;
        }
        else if (sharedTimeline.scrollX != 0)
        {
            sharedTimeline.scrollX = 0;
            ++sharedTimeline.changeCounter;
        }
        beatRuler.scrollX = x;
        beatRuler.updateTimeSignatureEditorBounds();
        beatRuler.repaint();
    }
    for (auto* sidebar : { &trackSidebar, &auxTrackSidebar })
    {
        // The padding is part of the limit, so a short list can follow the arranger all the way
        // down: total 300, padding 60 and height 200 allow offsets up to 160. The offset is
        // written directly, without calling the sidebar's onScrolled.
        const int limit = juce::jmax (0, sidebar->getTotalHeight() + sidebar->extraScrollPadding - sidebar->getHeight());
        sidebar->scrollOffset = juce::jlimit (0, limit, y);
        sidebar->repaint();
    }
}

void SonvaleEditor::handleArrangerWheel (const juce::MouseWheelDetails& wheel, bool ctrl, bool shift, bool middleButton,
                                         int mouseX)
{
    // Wheel moves are ignored during a drag, since a zoom would change the beat width the drag is
    // working with.
    if (! arrangerViewShown || middleButton || arrangerView.dragInProgress)
        return;
    const float dx = wheel.deltaX, dy = wheel.deltaY;
    // Ctrl always means zoom. Without it, Shift or a mostly sideways movement pans, and a plain
    // vertical wheel zooms.
    const bool pan = ! ctrl && (std::abs (dx) > std::abs (dy) || shift);
    if (pan)
    {
        arrangerView.panHorizontallyByWheel (wheel);
        return;
    }
    const float w = sharedTimeline.beatWidth;
    // A deltaY of 0.2 gives a factor of 1.1, so 100 pixels per beat become 110. A deltaY of -2 or
    // less makes the product zero or negative, and the limit turns that into minBeatWidth.
    const float zoomed = juce::jlimit (minBeatWidth, maxBeatWidth, (dy * 0.5f + 1.0f) * w);
    // Also the way out at either zoom limit, where further turning changes nothing.
    if (std::abs (zoomed - w) < 0.001f)
        return;

    auto* viewport = arrangerView.findParentComponentOfClass<juce::Viewport>();
    if (std::abs (zoomed - sharedTimeline.beatWidth) >= 1.0e-6f)
    {
        sharedTimeline.beatWidth = zoomed;
        ++sharedTimeline.changeCounter;
    }
    // The content needs its new width before the view is moved, or the Viewport would limit the
    // position to the old width.
    arrangerView.updateContentSize();
    if (viewport != nullptr)
    {
        // The beat under the mouse stays under it.
        const int v = viewport->getViewPositionX();
        // Example: at 100 pixels per beat with the view at 200, a mouse at content x 450 is over
        // beat 4.5 and 250 pixels into the view. At 110 that beat lies at 495, so the view moves
        // to 495 - 250 = 245.
        const double beatAtMouse = w > 0.0f ? (double) mouseX / w : 0.0;
        const int x = juce::jmax (0, (int) ((double) zoomed * beatAtMouse - (double) (mouseX - v)));
        viewport->setViewPosition (x, viewport->getViewPositionY());
        // Read back because the Viewport may have limited the requested position. The comparison
        // avoids counting a change twice if the move has already stored it through the visible
        // area callback.
        const int scroll = juce::jmax (0, viewport->getViewPositionX());
        if (scroll != sharedTimeline.scrollX)
        {
            sharedTimeline.scrollX = scroll;
            ++sharedTimeline.changeCounter;
        }
    }
    if (arrangerView.onContentChanged)
        arrangerView.onContentChanged();
}

void SonvaleEditor::handleArrangerContentChanged()
{
    const float w = sharedTimeline.beatWidth;
    // The roll is resized only when the beat width changed; a plain content change or scroll skips
    // it.
    if (std::abs (pianoRoll.pixelsPerBeat - w) > 0.0001f)
    {
        pianoRoll.pixelsPerBeat = w;
        resizeRollToContent (pianoRoll);
    }
    beatRuler.beatWidth = w;
    beatRuler.updateTimeSignatureEditorBounds();
    beatRuler.totalBeats = contentTimelineBeats();
    beatRuler.scrollX = sharedTimeline.scrollX;
    beatRuler.updateTimeSignatureEditorBounds();
    beatRuler.repaint();
    viewRefreshFlags[2] = 1;
    // Horizontal position is shared, vertical is not: each viewport keeps its own height position.
    // This also comes after the roll's resize, so the position is limited by the new width.
    pianoRollViewport.setViewPosition (sharedTimeline.scrollX, pianoRollViewport.getViewPositionY());
    arrangerView.updateContentSize();
    if (arrangerViewShown)
        arrangerViewport.setViewPosition (sharedTimeline.scrollX, arrangerViewport.getViewPositionY());
    arrangerView.repaint();
    clipLane.repaint();
}

// No loop is stored as -1 at both ends, whatever beats were passed with it. The callback also runs
// when the loop is cleared, and after both fields are set, so it can read them.
void SonvaleEditor::applyLoopSection (bool on, float startBeat, float endBeat)
{
    beatRuler.loopStartBeat = on ? startBeat : -1.0f;
    beatRuler.loopEndBeat = on ? endBeat : -1.0f;
    beatRuler.repaint();
    if (beatRuler.onLoopRangeChanged)
        beatRuler.onLoopRangeChanged();
}

void SonvaleEditor::applyHoverHint (const juce::String& text)
{
    // An empty text means the pointer has left: the override is removed and not replaced by a
    // blank hint.
    if (text.isEmpty())
    {
        clearHintOverride();
        return;
    }
    setHintOverride ({}, { HintBarComponent::Segment { {}, text } });
}

// Makes the lane's selection the roll's selection and picks the velocity anchor. The old anchor
// stays if it is still selected; otherwise the largest id takes over. With {3, 8, 12}, an anchor
// of 8 stays and an anchor of 5 gives way to 12. An empty selection leaves the anchor as it was.
void SonvaleEditor::applyLaneNoteSelection (PianoRollComponent& roll, MidiCCLanePanel& panel, const std::set<int>& ids)
{
    roll.selectedNoteIds = ids;
    // The lane selects by note id only, so addresses from an earlier selection must not survive
    // next to the new ids.
    roll.selectedNoteAddresses.clear();
    if (! ids.empty())
    {
        EditorNotes notes (processor);
        // The set is sorted, so its last element is the largest id; this needs the check for an
        // empty set above.
        const int largest = *ids.rbegin();
        const bool anchorKept = roll.velocityAnchorNoteId >= 0 && ids.count (roll.velocityAnchorNoteId) != 0;
        const auto* note = notes.findNoteById (anchorKept ? roll.velocityAnchorNoteId : largest);
        // A selected anchor whose note cannot be found falls back to the largest id. If that is
        // missing too, anchor and value stay unchanged.
        if (note == nullptr && anchorKept)
            note = notes.findNoteById (largest);
        if (note != nullptr)
        {
            roll.velocityAnchorNoteId = note->id;
            // A velocity of 0 is raised to 1, so the anchor value is never zero.
            roll.velocityAnchorValue = juce::jlimit (1, 127, (int) note->velocity);
        }
    }
    roll.repaint();
    if (roll.onSelectionChanged)
        roll.onSelectionChanged();
    panel.repaint();
}

// Returns the number of notes added, and 0 whenever the clip is missing, is not audio, cannot be
// read or yields nothing.
int SonvaleEditor::convertAudioClipToNotes (int trackId, int clipId)
{
    const Sonvale::Clip* clip = nullptr;
    for (const auto& track : EditorTracks (processor).getTracks())
        if (track.id == trackId)
            for (const auto& c : track.clips)
                if (c.id == clipId)
                    clip = &c;
    if (clip == nullptr || clip->kind != Sonvale::Clip::kindAudio)
        return 0;
    // The resynthesis that would make the notes is still to come: no undo step for nothing.
    if (! pianoRoll.vocalResynthImportAvailable())
        return 0;
    // A copy of the path, like the start beat further down, so nothing reads through the clip
    // pointer once the import may have changed the project.
    const auto path = clip->audioFilePath;
    const auto asset = EditorInstruments (processor).acquireReadableAudio (path);
    if (asset == nullptr)
        return 0;
    double bpm = EditorTimeline (processor).getPreviewBpm();
    // Written as a negated test so that a NaN tempo is caught as well as zero and negative ones.
    if (! (bpm > 0.0))
        bpm = 120.0;
    // Finds the beat where the audio itself begins, not the clip: a clip at beat 16 that skips 2
    // seconds at 120 bpm gives 16 - 4 = 12. The result can be negative for a clip near the start.
    const float start = (float) ((double) clip->startBeat - (double) clip->audioOffsetSeconds * bpm / 60.0);
    // Begun only after every refusal above, and held in a local so that it spans the import and
    // the counting.
    auto edit = EditorEditSteps (processor).beginEdit ({});

    const EditorNotes notes (processor);
    // The result is measured by comparing the free note count around the import, so nothing else
    // may add or remove free notes in between.
    const auto before = notes.getFreeNoteCount();
    pianoRoll.handleVocalResynthImport (path, start, trackId);
    const auto after = notes.getFreeNoteCount();
    // Tested before subtracting, so the returned difference is always positive.
    if (after <= before)
        return 0;
    pianoRoll.repaint();
    auxPianoRoll.repaint();
    raiseAllViewRefreshFlags();
    return (int) (after - before);
}
