// The pointer tool's press: from what lies under the pointer and the held
// keys, which one gesture starts (a loop crossfade, a link ratio drag, a loop
// gesture, a velocity line, a quick-repeat note, a loop box, a box selection,
// or one of the note gestures) and the start values it records.

#include "pianoroll/PianoRollComponent.h"

#include "pianoroll/LoopCrossfadeModifier.h"
#include "pianoroll/LoopEndModifier.h"
#include "pianoroll/NoteFadeModifier.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollVoiceCalls.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/SampleLoopCrossfadeModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/VelocityModifier.h"
#include "processor/NotePreviews.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollSamples.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "vocal/VibratoEditorUtils.h"
#include "vocal/VocalSegments.h"

#include <algorithm>
#include <cmath>

namespace
{
// Looks up a track by id. An unknown id falls back to the first track, so the result is null only
// when there are no tracks.
const Sonvale::Track* trackOf (ProcessorFacets& p, int trackId)
{
    const auto settings = RollTracks (p);
    const auto& tracks = settings.getTracks();
    if (const int index = settings.trackIndexForId (trackId); index >= 0)
        return &tracks[(size_t) index];
    return tracks.empty() ? nullptr : &tracks.front();
}

// Accepts null and answers false, so a true result also tells the caller that the track pointer
// can be dereferenced.
bool isVocal (const Sonvale::Track* track)
{
    return track != nullptr
           && (track->synthType == Sonvale::SynthType::DiffSinger || track->synthType == Sonvale::SynthType::Utau);
}
} // namespace

// Computes the pixel geometry that the press tests use for a note's edges. The bar is drawn in by
// 2 pixels on both sides of the note's span.
PianoRollComponent::NoteHandles PianoRollComponent::noteHandlesFor (const Sonvale::Note& note) const
{
    NoteHandles h;
    h.noteX = beatToX (note.startBeat);
    h.width = (int) (note.lengthBeats * pixelsPerBeat);
    // Edge handles shrink on short notes to leave about 16 pixels of body to grab: width 28 gives
    // handles of 6, and above 31 they stay at 8. At 21 or less they are held at 2.
    h.handleWidth = h.width > 31 ? 8 : h.width <= 21 ? 2 : (h.width - 16) / 2;
    h.barLeft = h.noteX + 2;
    h.barRight = h.noteX + h.width - 2;
    return h;
}

// Starts at most one gesture per press. The tests run in order of priority and each match returns,
// so moving a branch changes which gesture wins where targets overlap. Box selection is what
// remains when nothing else matched.
void PianoRollComponent::handlePointerMouseDown (const juce::MouseEvent& e, juce::Point<int> pos, int midi, float beat)
{
    const auto now = juce::Time::getCurrentTime();
    // Measured from the last press that was recorded. Branches that return without recordPress,
    // such as a link or loop drag, do not count as the first half of a repeat.
    const bool quickRepeat = (now - lastPointerPressTime).inMilliseconds() < 400
                             && (int) std::hypot ((double) (pos.x - lastPointerPressPos.x),
                                                  (double) (pos.y - lastPointerPressPos.y))
                                    < 5;
    const bool shift = e.mods.isShiftDown(), ctrl = e.mods.isCtrlDown(), alt = e.mods.isAltDown();
    const auto recordPress = [this, now, pos]
    {
        lastPointerPressTime = now;
        lastPointerPressPos = pos;
        invalidateRelationshipCache();
        repaint();
    };

    const int hit = findNoteAtPosition (pos.x, pos.y, shift, true);
    // Links are searched only where no note was hit, so a note lying over a link takes the press.
    const int link = hit == -1 ? findLinkAtPosition (pos.x, pos.y) : -1;
    auto& editTarget = *getEditProcessor();

    // Tested before the note hit, so a repetition boundary can be grabbed even where a note covers
    // it.
    if (ctrl && alt)
        for (const auto& loop : RollNotes (editTarget).getNoteLoops())
        {
            if (loop.repetitions <= 0)
                continue;
            const int top = midiNoteToY ((int) std::ceil (loop.yTop)) - 8;
            const int bottom = midiNoteToY ((int) std::floor (loop.yBottom)) + (int) noteHeight + 8;
            if (pos.y < top || pos.y > bottom)
                continue;
            // Boundaries lie at the start of each repetition: a loop from beat 8 to 12 with two
            // repetitions has them at 12 and 16. The end of the last one, at 20, is not a
            // boundary.
            for (int k = 1; k <= loop.repetitions; ++k)
            {
                const int bx = beatToX (loop.startBeat + (float) k * (loop.endBeat - loop.startBeat));
                if (std::abs (pos.x - bx) <= 8)
                {
                    saveGestureUndoState();
                    installDragModifier (std::make_unique<LoopCrossfadeModifier> (*this, loop.id, bx, loop.crossfadeBeats));
                    return;
                }
            }
        }

    if (hit != -1)
    {
        handlePointerNotePress (e, pos, hit);
        return;
    }

    if (link != -1)
    {
        // A link press replaces any note selection. The harmonics and the mouse height at the
        // press are recorded as the start values of the ratio drag.
        selectedLinkId = link;
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
        isDraggingLinkLine = false;
        linkLineSourceNoteId = -1;
        auto edit = PianoRollUndo (editTarget).beginEdit ({});
        isDraggingLinkRatio = true;
        linkRatioDragLinkId = link;
        linkRatioDragStartY = pos.y;
        for (const auto& l : RollNotes (editTarget).getLinks())
            if (l.id == link)
            {
                linkRatioDragStartSlaveHarmonic = l.slaveHarmonic;
                linkRatioDragStartMasterHarmonic = l.masterHarmonic;
                if (const auto slave = findTimelineNoteCopyById (l.slaveNoteId))
                    linkRatioDragSlaveStartMidi = slave->midiNote;
                break;
            }
        repaint();
        return;
    }

    // Decides only whether the press touches a loop; handleLoopMouseDown then chooses the loop
    // gesture. The first loop in the list that matches takes the press.
    for (const auto& loop : RollNotes (editTarget).getNoteLoops())
    {
        const int x = pos.x, y = pos.y;
        const int sx = beatToX (loop.startBeat), ex = beatToX (loop.endBeat);
        const int top = (int) std::ceil (loop.yTop), bottom = (int) std::floor (loop.yBottom);
        const int ty = midiNoteToY (top), by = midiNoteToY (bottom) + (int) noteHeight;
        const float len = loop.endBeat - loop.startBeat;
        // The right end of the last repetition, where the repetition handle sits: beats 8 to 12
        // with two repetitions give 12 + 2 * 4 = 20. Without repetitions it is the loop's own end.
        const int rx = loop.repetitions > 0 ? beatToX (loop.endBeat + (float) loop.repetitions * len) : ex;
        const bool inX = x >= sx - 8 && x <= ex + 8;
        const bool inY = y >= ty - 8 && y <= by + 8;
        const bool repetitionHandle = x >= rx - 7 && x <= rx + 23;
        // Vertical repetitions are an octave each, so a top of 72 with two upward repetitions puts
        // the handle above note 96. The strip runs from there down to just below the loop's own
        // top edge.
        const bool upperHandle = inX && y >= midiNoteToY (top + 12 * loop.verticalRepUp) - 23 && y <= ty + 7;
        const bool lowerHandle = inX && y >= by - 7
                                 && y <= midiNoteToY (bottom - 12 * loop.verticalRepDown) + (int) noteHeight + 23;
        const bool sideEdge = inY && (std::abs (x - sx) <= 8 || std::abs (x - ex) <= 8);
        const bool topOrBottom = inX && inY && (std::abs (y - ty) <= 8 || std::abs (y - by) <= 8);
        // Inside the loop, away from its edges, Shift is needed. A plain press falls through, so
        // notes within a loop can still be box selected.
        const bool shiftBody = inX && inY && shift;
        if (repetitionHandle || upperHandle || lowerHandle || sideEdge || topOrBottom || shiftBody)
        {
            handleLoopMouseDown (pos, beat);
            return;
        }
    }

    // The first press of the double click that opens a ratio field (and the
    // second, a quick repeat): no box, no seek, no note.
    if (! shift && ! ctrl && ! alt && ratioFieldTargetAt (pos, false))
    {
        recordPress();
        return;
    }

    // Also takes Ctrl+Alt presses on empty ground that met no repetition boundary.
    if (alt)
    {
        installDragModifier (std::make_unique<PropertyLineModifier> (*this, pos.toFloat()));
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
        selectedLinkId = -1;
        repaint();
        return;
    }

    // Tested before Shift and Ctrl, so a fast second press on empty ground starts a note with
    // those keys held too. It is recorded in turn, so a third fast press is measured from this
    // one.
    if (quickRepeat)
    {
        beginDeferredNoteCreationDrag (e, pos, midi, beat);
        recordPress();
        return;
    }

    if (shift)
    {
        if (selectedNoteIds.empty())
        {
            isDraggingLinkLine = false;
            linkLineSourceNoteId = -1;
            selectedLinkId = -1;
        }
        auto edit = PianoRollUndo (editTarget).beginEdit ({});
        isCreatingLoop = true;
        selectedLoopId = -1;
        // The box begins with no extent. Its times are snapped to the grid, while its heights are
        // kept as raw pixels.
        loopCreateStart = loopCreateEnd = snapBeatToGrid (beat);
        loopCreateTopY = loopCreateBottomY = (float) pos.y;
        repaint();
        recordPress();
        return;
    }

    boxSelectStart = pos;
    isBoxSelecting = true;
    selectionBox = { pos.x, pos.y, 0, 0 };
    selectedLinkId = -1;
    emptyClickBeat = std::max (beat, 0.0f);
    // The selection is remembered before it may be cleared below, so that an additive box has
    // something to add to.
    boxBaseSelectedNoteIds = selectedNoteIds;
    boxBaseTimelineAddresses = captureSelectedTimelineAddresses();
    if (ctrl)
        boxSelectAdditive = true;
    else
    {
        boxSelectAdditive = false;
        // With the chord cursor on, the selection is left alone for now and the clearing is just
        // marked as pending; the remembered base keeps its contents too.
        if (RollChordCursor (editTarget).isChordCursorEnabled())
            boxSelectPendingClear = true;
        else
        {
            selectedNoteIds.clear();
            selectedTimelineAddresses.clear();
            boxBaseSelectedNoteIds.clear();
            boxBaseTimelineAddresses.clear();
        }
    }
    recordPress();
}

// Chooses the gesture for a press on a note. Key combinations and small targets are tested before
// the general ones, and a move is what remains. Start values are taken from one copy of the note
// made near the top, so later writes do not shift them.
void PianoRollComponent::handlePointerNotePress (const juce::MouseEvent& e, juce::Point<int> pos, int hit)
{
    const bool shift = e.mods.isShiftDown(), ctrl = e.mods.isCtrlDown(), alt = e.mods.isAltDown();
    const int x = pos.x, y = pos.y;
    auto& p = *getEditProcessor();
    RollNotes notes (p);
    PianoRollUndo undo (p);
    const auto now = juce::Time::getCurrentTime();
    const auto recordPress = [this, now, pos]
    {
        lastPointerPressTime = now;
        lastPointerPressPos = pos;
        invalidateRelationshipCache();
        repaint();
    };

    if (shift && ctrl)
    {
        selectedLinkId = -1;
        // With two or more notes selected and the pressed one not among them, each selected note
        // is linked to it at once. Otherwise a link line is started from the pressed note.
        if (selectedNoteIds.size() > 1 && selectedNoteIds.count (hit) == 0)
        {
            auto edit = undo.beginEdit ({});
            // Runs over a copy of the selection, so the iteration stays valid if the set changes
            // inside the loop.
            for (const int id : std::set<int> (selectedNoteIds))
                if (id != hit)
                    pianoroll::createLink (p, id, hit);
            selectedNoteIds.clear();
            selectedTimelineAddresses.clear();
            invalidateRelationshipCache();
            repaint();
            return;
        }
        isDraggingLinkLine = true;
        linkLineSourceNoteId = hit;
        linkLineEnd = pos.toFloat();
        selectOnlyTimelineNote (hit);
        repaint();
        return;
    }

    // Has to run before the note is read: the returned id replaces hit in everything below,
    // including the lambdas that capture it.
    hit = prepareEditableClipProjectionForHit (hit, pos);
    selectedLinkId = -1;
    const std::optional<Sonvale::Note> found = notes.copyStoredNote (hit);
    if (! found)
        return;
    const Sonvale::Note n = *found;
    rememberVelocityForNewNotes (n.velocity, hit);
    const auto handles = noteHandlesFor (n);
    const bool inLeft = handles.inLeft (x), inRight = handles.inRight (x);
    const float ppb = pixelsPerBeat;
    const float noteEndPx = (n.startBeat + n.lengthBeats) * ppb;
    // Into the press's edit (or the step the press took).
    const auto editStored = [this, hit] (auto&& write)
    {
        // Does nothing if the note cannot be found when the write opens.
        auto writes = gestureEditNow().write();
        if (auto* stored = writes.note (hit))
            write (*stored);
    };

    if (n.details().samplePath.isNotEmpty())
    {
        // The sample gestures come before the general edge and duplicate branches, which would
        // otherwise take the same presses as a plain resize or a duplicate.
        if (shift && ! ctrl && (inLeft || inRight))
        {
            saveGestureUndoState();
            beginNoteResizeDrag (hit, inLeft);
            resizeStretchesSample = true;
            repaint();
            return;
        }
        if (ctrl && ! shift && ! alt && inRight)
        {
            saveGestureUndoState();
            // Used unchanged when the sample cannot be acquired or has no duration: the loop is
            // then as long as the note.
            float loopLength = n.lengthBeats;
            if (const auto sample = PianoRollSamples (p).acquire (n.details().samplePath);
                sample != nullptr && sample->duration > 0.0)
            {
                float bpm = RollTimeline (p).getPreviewBpm();
                if (bpm <= 0.0f)
                    bpm = 120.0f;
                // The part of the sample after its offset, in beats at the current tempo: 3
                // seconds with an offset of 1 at rate 1 and 120 bpm gives 2 * 120 / 60 = 4 beats,
                // at rate 2 just 2. The floor on the rate avoids a division by zero.
                double maxLoop = (sample->duration - n.details().sampleOffsetSec) / std::max (n.details().samplePlaybackRate, 0.01f)
                                 * bpm / 60.0;
                // An offset at or past the sample's end would give zero or less, so a quarter beat
                // is the least. The note's length is the upper limit.
                maxLoop = std::max (maxLoop, 0.25);
                loopLength = std::min (n.lengthBeats, (float) maxLoop);
            }
            editStored ([loopLength] (Sonvale::Note& s) {
                s.editDetails().sampleLoopLengthBeats = loopLength;
                s.sampleLoop = true;
            });
            beginNoteResizeDrag (hit, false);
            repaint();
            return;
        }
        if (n.sampleLoop && n.details().sampleLoopLengthBeats > 0.0f && ! alt)
        {
            const float le = (n.startBeat + n.details().sampleLoopLengthBeats) * ppb;
            // The loop end can be grabbed within 6 pixels, unless it lies that close to the note's
            // end, where the edge handle takes over, or to the note's start.
            if (std::abs (le - noteEndPx) > 6.0f && std::abs ((float) x - le) <= 6.0f && le > n.startBeat * ppb + 6.0f)
            {
                saveGestureUndoState();
                installDragModifier (std::make_unique<LoopEndModifier> (*this, hit, n.details().sampleLoopLengthBeats,
                                                                        n.details().samplePlaybackRate, shift));
                repaint();
                return;
            }
        }
    }

    const int ty = (int) getVisualNoteY (n.id, n.midiNote);

    // Shared by Ctrl+Alt and Alt. A pressed note that is already selected leaves the selection as
    // it is; otherwise it becomes the only selected note.
    const auto startVelocityDrag = [&]
    {
        saveGestureUndoState();
        if (! isCurrentHitTimelineNoteSelected (hit))
            selectOnlyTimelineNote (hit);
        installDragModifier (std::make_unique<VelocityModifier> (*this, hit, y, n.velocity));
        recordPress();
    };

    if (ctrl && alt)
    {
        const int w = handles.width;
        // The fade zones are slightly wider than the resize handles but leave the middle third
        // free: width 40 gives min(10, 12) = 10. The minimum of 6 wins on short notes, where the
        // zones may overlap and fade-in is preferred.
        const int fw = std::max (6, std::min (handles.handleWidth + 2, (w - 4) / 3));
        // Fades answer in the upper half of the note, or in the top 6 pixels when rows are lower
        // than 14.
        const int zone = (int) noteHeight < 14 ? 6 : (int) noteHeight / 2;
        if (y - ty < zone)
        {
            const bool fadeIn = x >= handles.barLeft && x <= handles.barLeft + fw;
            const bool fadeOut = ! fadeIn && x >= handles.barRight - fw && x <= handles.barRight;
            if (fadeIn || fadeOut)
            {
                saveGestureUndoState();
                selectOnlyTimelineNote (hit);
                installDragModifier (std::make_unique<NoteFadeModifier> (*this, hit, fadeIn, x,
                                                                         fadeIn ? n.fadeInBeats : n.fadeOutBeats));
                repaint();
                return;
            }
        }
        if (n.details().samplePath.isNotEmpty())
        {
            if (n.sampleLoop && n.details().sampleLoopLengthBeats > 0.0f && n.details().sampleLoopLengthBeats < n.lengthBeats)
            {
                const float step = n.details().sampleLoopLengthBeats * ppb;
                // Visits the seams where the sample loop starts again: a 4-beat note with a loop
                // of 1.5 has them at 1.5 and 3.0. The test on step keeps the loop from running
                // forever should the step be zero in pixels.
                for (float b = (n.startBeat + n.details().sampleLoopLengthBeats) * ppb; b < noteEndPx && step > 0.0f; b += step)
                    if (std::abs ((float) x - b) <= 10.0f)
                    {
                        saveGestureUndoState();
                        selectOnlyTimelineNote (hit);
                        installDragModifier (std::make_unique<SampleLoopCrossfadeModifier> (
                            *this, hit, (int) b, n.details().sampleLoopCrossfadeBeats));
                        repaint();
                        return;
                    }
            }
            // Anywhere else on a sample note, Ctrl+Alt slides the sample inside the note, starting
            // from its present offset.
            saveGestureUndoState();
            selectOnlyTimelineNote (hit);
            sampleSlideActive = true;
            sampleSlideNoteId = hit;
            installDragModifier (std::make_unique<SampleSlideModifier> (*this, hit, x, n.details().sampleOffsetSec));
            recordPress();
            return;
        }
        startVelocityDrag();
        return;
    }
    if (alt)
    {
        startVelocityDrag();
        return;
    }

    // Comes before the duplicate branch, so Shift or Ctrl on an edge resizes, apart from the
    // sample cases handled above.
    if (inLeft || inRight)
    {
        saveGestureUndoState();
        beginNoteResizeDrag (hit, inLeft);
        recordPress();
        return;
    }

    const auto* track = trackOf (p, n.trackId);
    const bool vocal = isVocal (track);
    // Captures by reference and so sees the selection as it is when called. A vocal note gets a
    // snippet preview of itself, whatever wholeSelection says.
    const auto preview = [&] (bool wholeSelection)
    {
        if (vocal)
            RollVocal (p).triggerVocalSnippetPreview (n.startBeat, n.id, n.midiNote);
        else if (wholeSelection)
            for (const int id : std::set<int> (selectedNoteIds))
                p.getNotePreviews().triggerNotePreview (id, -1, 1.0f);
        else
            p.getNotePreviews().triggerNotePreview (hit, -1, 1.0f);
    };

    // Nothing is copied yet: the press marks a pending duplicate and records where it began, and
    // Ctrl in place of Shift marks incoming links to be copied as well.
    if (shift || ctrl)
    {
        duplicateDragPending = true;
        duplicateDragNoteId = hit;
        // Has to be read before the note is added to the selection below, or it would be true
        // every time.
        duplicateDragNoteWasSelected = isCurrentHitTimelineNoteSelected (hit);
        duplicateDragStart = pos;
        duplicateDragCopiesIncomingLinks = ctrl;
        if (! duplicateDragNoteWasSelected)
        {
            selectedNoteIds.insert (hit);
            if (lastHitTimelineAddress && lastHitTimelineAddress->noteId == hit)
                addTimelineSelectionAddress (*lastHitTimelineAddress);
        }
        preview (false);
        recordPress();
        return;
    }

    // Boundaries can be grabbed from 80 pixels per beat upwards. The vocal test also guarantees a
    // track for the language fallback.
    if (pixelsPerBeat >= 80.0f && n.details().phonemes.isNotEmpty() && vocal)
    {
        const auto language = n.details().language.isNotEmpty() ? n.details().language : track->dsLanguage;
        const auto segments = PhonemeBoundary::computeSegments (n, language);
        const int i = PhonemeBoundary::hitTestBoundary ((float) x, (float) handles.noteX, (float) handles.width,
                                                        segments);
        if (i >= 0)
        {
            auto edit = undo.beginEdit ({});
            isDraggingPhonemeBoundary = true;
            phonemeDragNoteId = hit;
            phonemeDragBoundaryIndex = i;
            selectOnlyTimelineNote (hit);
            repaint();
            return;
        }
    }

    // Vibrato handles answer only on a note that is already selected; on others the press selects
    // and moves.
    if (vocal && selectedNoteIds.count (hit) != 0)
    {
        const int k = VibratoEditorUtils::hitTest (n, (float) handles.noteX, (float) handles.width, (float) ty,
                                                   noteHeight, (float) x, (float) y, RollTimeline (p).getPreviewBpm());
        if (k == 1)
        {
            auto edit = undo.beginEdit ({});
            // A toggle completed by the press: any length above zero goes to 0, and 0 goes to 75.
            editStored ([] (Sonvale::Note& s) { s.editDetails().vibrato.length = s.details().vibrato.length > 0.0f ? 0.0f : 75.0f; });
            repaint();
            return;
        }
        if (k >= 2 && k <= 6)
        {
            auto edit = undo.beginEdit ({});
            isDraggingVibratoHandle = true;
            vibratoHandleKind = k;
            vibratoHandleNoteId = hit;
            vibratoHandleStartY = y;
            const auto& v = n.details().vibrato;
            // Picks the start value that matches the handle taken, so the drag can work from the
            // value at the press.
            vibratoHandleStartValue = k == 2 ? v.length : k == 3 ? v.depth : k == 4 ? v.period : k == 5 ? v.fadeIn
                                                                                                          : v.fadeOut;
            return;
        }
    }

    // Read before the selection changes. Pressing a note that is already selected keeps the whole
    // group, and its id is remembered; any other press selects that note alone and stores -1.
    const bool wasSelected = isCurrentHitTimelineNoteSelected (hit);
    if (! wasSelected)
        selectOnlyTimelineNote (hit);
    clickSelectNoteId = wasSelected ? hit : -1;
    // Comes after the selection is settled, so a newly pressed note sounds alone and a selected
    // group sounds together.
    preview (true);
    saveGestureUndoState();
    // Taken from the first link in which the note is the slave; a note without one moves with 1.
    int masterHarmonic = 1;
    for (const auto& l : notes.getLinks())
        if (l.slaveNoteId == hit)
        {
            masterHarmonic = l.masterHarmonic;
            break;
        }
    // The move switches vocal rendering off for as long as it runs (its release turns it back on).
    beginNoteMoveDrag (hit, pos, masterHarmonic);
    recordPress();
}
