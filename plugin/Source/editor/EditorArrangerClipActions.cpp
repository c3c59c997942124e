// The toolbar's transform buttons while the arranger is shown: a selected
// automation clip first, else the selected arranger clips (quantize, double,
// halve, reverse), the consolidate and split-at-playhead actions with the
// queries that enable them, and the arranger's trim-mode switch. Message thread.

#include "editor/PluginEditor.h"
#include "editor/EditorEditSteps.h"
#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ClipEditing.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>

namespace
{
// Gives a pointer into the track vector itself, or null when the track or the clip no longer
// exists, which can happen to a reference held in the selection. An edit that adds, removes or
// reorders clips can leave the pointer dangling, so look the clip up again after an edit instead
// of keeping it.
const Sonvale::Clip* findTrackClip (const std::vector<Sonvale::Track>& tracks, int trackId, int clipId)
{
    for (const auto& t : tracks)
        if (t.id == trackId)
            for (const auto& c : t.clips)
                if (c.id == clipId)
                    return &c;
    return nullptr;
}

// Length over all loops, with a floor for both factors: 3 loops of 4 beats give 12, while a loop
// count of 0 and a length of 0 still give 0.1.
float totalLengthOf (const Sonvale::Clip& c) { return (float) std::max (1, (int) c.loopCount) * std::max (0.1f, c.lengthBeats); }

// Strict at both ends, because a cut exactly on an edge would leave an empty piece. Loops are not
// counted: a clip at beat 4, 4 beats long and looped twice, accepts a playhead at 6 but not at 9.
bool playheadInside (const Sonvale::Clip& c, float playhead)
{
    return c.kind == Sonvale::Clip::kindMidi && c.startBeat < playhead && playhead < c.startBeat + std::max (0.0f, c.lengthBeats);
}
} // namespace

void SonvaleEditor::applyToolbarTransformById (int id)
{
    if (! arrangerViewShown)
    {
        pianoRoll.applyTransform (id);
        return;
    }
    // A hidden panel is not asked, even if it still has a clip selected. The first visible panel
    // that reports the transform as done ends the search, so one click never changes both an
    // automation clip and arranger clips.
    for (auto* panel : { &ccLanePanel, &auxCcLanePanel })
        if (panel->isVisible() && panel->applySelectedAutomationClipTransformById (id))
        {
            updateToolbarVisibility();
            return;
        }
    applyArrangerClipTransformById (id);
}

// The ids are 0 quantize, 1 double, 2 halve and 3 reverse. True means that the id was valid and
// the selection was not empty, not that a clip changed: quantizing clips that are already on the
// grid also returns true.
bool SonvaleEditor::applyArrangerClipTransformById (int id)
{
    if (id < 0 || id > 3)
        return false;
    const auto selection = arrangerView.selection;
    if (selection.empty())
        return false;

    auto& clips = processor.getClipEditing();
    EditorEditSteps undo (processor);
    const auto& tracks = EditorTracks (processor).getTracks();
    bool snapshotTaken = false, changed = false;
    // One undo step for the whole selection, taken just before the first change.
    const auto beforeChange = [&] {
        if (snapshotTaken)
            return;
        auto edit = undo.beginEdit ("Arranger Clip Transform");
        // Capture stays suspended until the resume after the loops, and the same flag guards both
        // calls. A return added between them would leave capture suspended.
        undo.suspendUndoCapture();
        snapshotTaken = true;
    };

    // Start and total length as they were before any edit. Reverse needs them unchanged for the
    // whole span while clips are already being moved. It holds ids and no pointer, because the
    // edits can relocate the clips.
    struct Found
    {
        ClipRef ref;
        float start, total;
    };
    std::vector<Found> found;
    for (const auto& ref : selection)
        if (const auto* c = findTrackClip (tracks, ref.trackId, ref.clipId))
            found.push_back ({ ref, c->startBeat, totalLengthOf (*c) });

    // Quantize and reverse change positions, so all targets are worked out first and applied
    // afterwards. Double and halve treat each clip on its own.
    if (id == 0 || id == 3)
    {
        std::vector<std::pair<Found, float>> moves;
        if (id == 0)
        {
            for (const auto& f : found)
                moves.push_back ({ f, std::max (0.0f, arrangerView.snapBeat (f.start)) });
        }
        else if (found.size() >= 2)
        {
            // The span runs over the selected clips of all tracks together. With clips at 0 (4
            // beats) and 6 (2 beats) it is 0 to 8, so the first goes to 8 - 4 = 4 and the second
            // to 8 - 8 = 0. A single clip would mirror onto itself and is left out.
            float spanStart = found.front().start, spanEnd = found.front().start + found.front().total;
            for (const auto& f : found)
            {
                spanStart = std::min (spanStart, f.start);
                spanEnd = std::max (spanEnd, f.start + f.total);
            }
            // Mirrored in the span: the last clip comes first.
            for (const auto& f : found)
                moves.push_back ({ f, std::max (0.0f, spanEnd + spanStart - (f.start + f.total)) });
        }
        for (const auto& [f, newStart] : moves)
            if (std::abs (newStart - f.start) >= 1.0e-4f)
            {
                // Reached only for a real shift, so a selection that is already in place adds no
                // undo step.
                beforeChange();
                // The call stands before "|| changed" on purpose: the other way round, the first
                // success would short-circuit and the remaining clips would not be moved. The same
                // order is kept in the calls below.
                changed = clips.moveClip (f.ref.trackId, f.ref.clipId, newStart, false) || changed;
            }
    }
    else
    {
        for (const auto& f : found)
        {
            // Looked up afresh on each pass, since the edit to the previous clip may have changed
            // the vectors the pointer leads into.
            const auto* c = findTrackClip (EditorTracks (processor).getTracks(), f.ref.trackId, f.ref.clipId);
            if (c == nullptr)
                continue;
            const int count = (int) c->loopCount;
            if (id == 1)
            {
                // 32 loops is the ceiling; a clip already there is passed over before an undo step
                // is taken for it.
                if (count >= 32)
                    continue;
                beforeChange();
                // 0 or 1 becomes 2, 3 becomes 6, and 20 becomes 32 instead of 40.
                changed = clips.setClipLoopCount (f.ref.trackId, f.ref.clipId, count <= 1 ? 2 : std::min (32, count * 2))
                          || changed;
            }
            else
            {
                if (f.total <= 0.1f)
                    continue;
                beforeChange();
                // An even count halves cleanly, 4 loops to 2. A single or odd count cannot, so the
                // clip is trimmed to half its total length from the same start: 3 loops of 4 beats
                // are 12, and 6 are asked for.
                if (count <= 1 || count % 2 != 0)
                    changed = clips.trimClipEdges (f.ref.trackId, f.ref.clipId, c->startBeat,
                                                   std::max (0.1f, f.total * 0.5f), nullptr, nullptr, false)
                              || changed;
                else
                    changed = clips.setClipLoopCount (f.ref.trackId, f.ref.clipId, count / 2) || changed;
            }
        }
    }

    if (snapshotTaken)
        undo.resumeUndoCapture();
    if (changed)
    {
        if (snapshotTaken)
            EditorNotes (processor).markNoteLinkDataChanged (true);
        arrangerView.updateContentSize();
        arrangerView.repaint();
        updateToolbarVisibility();
    }
    return true;
}

void SonvaleEditor::openToolbarTransformDialogById (int index, bool perChord)
{
    if (arrangerViewShown)
    {
        openArrangerClipActionById (index);
        return;
    }
    // Three of the dialogs have a per-chord form: 0, 1 and 6. Any other index, or a per-chord
    // request the piano roll turns down, falls through to the ordinary dialog.
    if (perChord)
    {
        const char* kind = index == 0 ? "arpeggio" : index == 1 ? "strum" : index == 6 ? "voicing" : nullptr;
        if (kind != nullptr && pianoRoll.openPerChordTransform (kind, {}))
            return;
    }
    pianoRoll.openTransformDialogById (index);
}

// Needs at least two clips, all of them MIDI and on the first one's track. One reference to a
// deleted clip is enough to refuse.
bool SonvaleEditor::canConsolidateSelectedArrangerClips() const
{
    const auto& selection = arrangerView.selection;
    if (selection.size() < 2)
        return false;
    const auto& tracks = EditorTracks (processor).getTracks();
    for (const auto& ref : selection)
    {
        const auto* c = findTrackClip (tracks, ref.trackId, ref.clipId);
        if (c == nullptr || c->kind != Sonvale::Clip::kindMidi || ref.trackId != selection.front().trackId)
            return false;
    }
    return true;
}

// One clip under the playhead is enough; the split itself passes over the others.
bool SonvaleEditor::canSplitSelectedArrangerClips() const
{
    const auto playhead = (float) sharedTimeline.playheadBeat;
    const auto& tracks = EditorTracks (processor).getTracks();
    return std::any_of (arrangerView.selection.begin(), arrangerView.selection.end(), [&] (const ClipRef& ref) {
        const auto* c = findTrackClip (tracks, ref.trackId, ref.clipId);
        return c != nullptr && playheadInside (*c, playhead);
    });
}

// True means the index is one of the arranger's own actions, 4 or 5, even when nothing could be
// done. Each action asks its enabling query again, so a call from elsewhere than an enabled button
// does no harm to the selection.
bool SonvaleEditor::openArrangerClipActionById (int index)
{
    const bool exclusive = ! EditorProjectState (processor).isMultiTrackEditMode();
    if (index == 4)
    {
        if (! canConsolidateSelectedArrangerClips())
            return true;
        const int track = arrangerView.selection.front().trackId;
        std::vector<int> ids;
        for (const auto& ref : arrangerView.selection)
            ids.push_back (ref.clipId);
        int newId = -1;
        if (processor.getClipEditing().consolidateMidiClips (track, ids, &newId))
        {
            arrangerView.selection.clear();
            // The consolidation can succeed without reporting a new clip. The old ids are gone by
            // then, so the selection stays empty and the primary clip is reset too.
            if (newId == -1)
            {
                arrangerView.primaryTrackId = arrangerView.primaryClipId = -1;
            }
            else
            {
                arrangerView.selection.push_back ({ track, newId });
                arrangerView.primaryTrackId = track;
                arrangerView.primaryClipId = newId;
                if (track >= 0)
                    syncMainTrackSelection (track, exclusive);
            }
            arrangerView.repaint();
            updateToolbarVisibility();
        }
        return true;
    }
    if (index == 5)
    {
        if (! canSplitSelectedArrangerClips())
            return true;
        const auto playhead = (float) sharedTimeline.playheadBeat;
        const auto selection = arrangerView.selection;
        std::vector<ClipRef> pieces;
        for (const auto& ref : selection)
        {
            int left = -1, right = -1;
            // Clips that could not be split drop out of the selection, which afterwards holds just
            // the new pieces.
            if (! processor.getClipEditing().splitMidiClipAtBeat (ref.trackId, ref.clipId, playhead, &left, &right))
                continue;
            for (int id : { left, right })
                if (id != -1)
                    pieces.push_back ({ ref.trackId, id });
        }
        // Nothing was cut, so the old selection is kept instead of being replaced by an empty one.
        if (pieces.empty())
            return true;
        arrangerView.selection = pieces;
        arrangerView.primaryTrackId = pieces.back().trackId;
        arrangerView.primaryClipId = pieces.back().clipId;
        if (pieces.back().trackId >= 0)
            syncMainTrackSelection (pieces.back().trackId, exclusive);
        arrangerView.updateContentSize();
        arrangerView.repaint();
        updateToolbarVisibility();
        return true;
    }
    return false;
}

void SonvaleEditor::setArrangerTrimMode (int mode)
{
    // Choosing the active mode again switches it off: mode 2 pressed twice gives 2, then 0.
    const int next = arrangerView.trimMode == mode ? 0 : mode;
    if (next != arrangerView.trimMode)
    {
        arrangerView.trimMode = next;
        arrangerView.repaint();
    }
    updateToolbarVisibility();
}
