// A press on an automation clip in the lane panel: the selection by the
// modifiers held, then deletion (Eraser), a split (Knife) or a clip drag that
// moves the clip, trims an edge (the loop window stays where it was on the
// timeline) or drags a loop boundary, for the pressed clip or, when it is part
// of a larger selection, for every selected clip from its press-time values.

#include "lanes/MidiCCLanePanel.h"
#include "lanes/LaneEditSteps.h"

#include "processor/ProcessorFacets.h"

#include <algorithm>

namespace
{
// Turns one mouse press and the moves after it into clip edits. The press settles the selection
// first, and an erase or split finishes there. Otherwise it records the drag mode, the press beat
// and a snapshot of each clip taking part in the clipDrag members, which the later moves read.
// Each move recomputes the clips from those snapshots plus the total distance since the press, so
// clamping on one move does not build up on the next. The undo step waits for the first move
// unless the press has already marked it as taken.
MidiCCLanePanel::AutomationClipEditSnapshot snapshotOf (const Sonvale::AutomationClip& clip)
{
    MidiCCLanePanel::AutomationClipEditSnapshot s;
    s.clipId = clip.id;
    s.startBeat = clip.startBeat;
    s.lengthBeats = clip.lengthBeats;
    s.loopCount = std::max (1, clip.loopCount);
    s.loopStartBeat = clip.lengthBeats <= 0.0f
                          ? 0.0f
                          : juce::jlimit (0.0f, std::max (clip.lengthBeats - 0.001f, 0.0f), clip.loopStartBeat);
    s.loopLengthBeats = Sonvale::getAutomationClipLoopLengthBeats (clip);
    return s;
}

// Matches the stored lane identity exactly; a clip without points gives false. The press uses it
// to drop selected clips that no longer carry their lane.
bool holdsLane (const Sonvale::AutomationClip& clip, const Sonvale::AutomationClipLaneId& lane)
{
    return std::any_of (clip.points.begin(), clip.points.end(), [&] (const auto& p) { return p.laneId == lane; });
}
} // namespace

void MidiCCLanePanel::pressAutomationClip (const AutomationClipHit& hit, int cc, const Automation::LaneId* lane,
                                           juce::Point<int> position, juce::ModifierKeys mods)
{
    const int clipId = hit.clipId;
    const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    const auto toggle = [&] {
        return lane != nullptr ? toggleAutomationClipSelection (clipId, *lane) : toggleAutomationClipSelection (clipId, cc);
    };
    const auto selectAlone = [&] {
        if (lane != nullptr)
            setSingleAutomationClipSelection (clipId, *lane);
        else
            setSingleAutomationClipSelection (clipId, cc);
    };
    // On the right edge (part 3) Ctrl alone toggles and also asks for a loop, Ctrl with Shift or
    // Alt only toggles, and Shift alone toggles. On the other parts Shift or Ctrl toggles. Without
    // a toggle the pressed clip becomes the sole selection.
    bool loop = false, toggles = false;
    if (hit.part == 3 && ctrl)
    {
        toggles = true;
        loop = ! shift && ! alt;
    }
    else if (hit.part == 3)
        toggles = shift;
    else
        toggles = shift || ctrl;
    if (toggles)
    {
        // A false result ends the press before any tool or drag runs, so a click that takes a clip
        // out of the selection cannot also erase, split or move it.
        if (! toggle())
        {
            selectionChanged();
            return;
        }
    }
    else
        selectAlone();
    if (onAutomationClipsChanged)
        onAutomationClipsChanged();

    if (currentTool == Eraser)
    {
        // The edit is opened before the deletion so that the undo step covers the state with the
        // clip still present.
        auto edit = LaneEditSteps (processor).beginEdit ("Delete Automation Clip");
        deleteAutomationClip (clipId);
        repaint();
        return;
    }
    if (currentTool == Knife)
    {
        // Alt bypasses the grid, giving a cut exactly under the mouse. The split itself refuses
        // beats too close to the clip's ends.
        const float raw = juce::jmax (0.0f, beatAtX (position.x));
        const float beat = alt ? raw : snapBeat (raw);
        auto edit = LaneEditSteps (processor).beginEdit ("Split Automation Clip");
        if (lane != nullptr)
            splitAutomationClip (clipId, *lane, beat);
        else
            splitAutomationClip (clipId, beat);
        repaint();
        return;
    }

    const auto* clip = findAutomationClipById (clipId);
    if (clip == nullptr)
        return;
    clipDragMode = hit.part;
    clipDragClipId = clipId;
    clipDragLane = lane != nullptr ? -1 : cc;
    // At least 1, because a loop boundary drag divides by this index.
    clipDragBoundaryIndex = std::max (1, hit.passIndex);
    clipDragPressBeat = juce::jmax (0.0f, beatAtX (position.x));
    // A true result counts as the undo step of this gesture, so the first move will not open a
    // second one.
    clipDragUndoTaken = loop && activateAutomationClipLoopAtCurrentLength (clipId);
    // Looked up again so that the snapshot is taken after a loop activation and holds the loop
    // values the drag has to start from.
    clip = findAutomationClipById (clipId);
    clipDragPressed = snapshotOf (*clip);
    clipDragSnapshots.clear();
    const bool pressedSelected = lane != nullptr ? isAutomationClipSelected (clipId, *lane)
                                                 : isAutomationClipSelected (clipId, cc);
    // A group drag needs the pressed clip to be selected itself along with at least one more key.
    // Otherwise the snapshot list stays empty, which the drag reads as a single-clip edit.
    if (pressedSelected && selectedAutomationClips.size() > 1)
        for (const auto& key : selectedAutomationClips)
        {
            const auto* other = findAutomationClipById (key.clipId);
            if (other == nullptr)
                continue;
            // Selection keys name a clip together with a lane or controller, so one clip can
            // appear under several keys. It gets a single snapshot.
            if (std::any_of (clipDragSnapshots.begin(), clipDragSnapshots.end(),
                             [&] (const auto& s) { return s.clipId == key.clipId; }))
                continue;
            // A lane key counts only when the press was on a lane and its clip still has points
            // there; a controller key needs its clip to hold that controller.
            const bool qualifies = key.isLane ? lane != nullptr && holdsLane (*other, key.lane)
                                              : key.cc >= 0 && automationClipHasCC (*other, key.cc);
            if (qualifies)
                clipDragSnapshots.push_back (snapshotOf (*other));
        }
    lastMousePosition = position;
    repaint();
}

void MidiCCLanePanel::dragAutomationClip (juce::Point<int> position, juce::ModifierKeys mods)
{
    auto* pressed = findAutomationClipById (clipDragClipId);
    if (pressed == nullptr)
        return;
    // Opened on the first move rather than at the press, so a plain click that only selects leaves
    // no undo step. The clip is then fetched again instead of keeping a pointer from before the
    // edit began.
    if (! clipDragUndoTaken)
    {
        auto edit = LaneEditSteps (processor).beginEdit ("Edit Automation Clip");
        clipDragUndoTaken = true;
        pressed = findAutomationClipById (clipDragClipId);
    }
    float now = juce::jmax (0.0f, beatAtX (position.x));
    float delta = 0.0f;
    if (mods.isAltDown())
        delta = now - clipDragPressBeat;
    else
    {
        // Both ends of the distance are snapped, not the clip itself, so an off-grid clip keeps
        // its offset. If 2.3 snaps to 2 and 3.8 to 4, delta is 2 and a clip that began at 0.25
        // moves to 2.25.
        now = snapBeat (now);
        delta = now - snapBeat (clipDragPressBeat);
    }

    // The shortest length a trim may leave: one grid step at the given beat, but no less than 0.1
    // beat.
    const auto minLengthFor = [this] (float start) { return std::max (0.1f, getSnapGridSizeAtBeat (start)); };
    const auto apply = [&] (Sonvale::AutomationClip& clip, const AutomationClipEditSnapshot& at, float minLength) {
        switch (clipDragMode)
        {
            // In a group each clip stops at beat 0 on its own, so spacing can shrink there; it
            // returns when the mouse moves back, as the snapshots are unchanged.
            case 1: clip.startBeat = std::max (0.0f, at.startBeat + delta); break;
            case 2:
            {
                // Left edge: the old end is the fixed reference. For a clip at 4 with length 4 and
                // a minimum of 1, a delta of 5 asks for start 9, is held at 7, and leaves length
                // 1.
                const float end0 = at.startBeat + at.lengthBeats, s = at.startBeat + delta;
                if (s < 0.0f)
                {
                    clip.startBeat = 0.0f;
                    clip.lengthBeats = end0;
                }
                else
                {
                    clip.startBeat = std::min (s, end0 - minLength);
                    clip.lengthBeats = end0 - clip.startBeat;
                }
                // Takes effect when the start was pinned to beat 0 and the old end lies closer
                // than the minimum; the length then wins over the old end.
                clip.lengthBeats = std::max (clip.lengthBeats, minLength);
                // Needs the new start and length already in the clip, and the loop window from the
                // press, because earlier moves may have altered the clip's own loop fields.
                Sonvale::preserveAutomationClipLoopWindowAfterSourceTrim (clip, at.startBeat, at.loopStartBeat,
                                                                          at.loopLengthBeats, at.loopCount);
                break;
            }
            case 3:
            {
                // Right edge: the start stays put. For a clip at 4 with length 4 and a minimum of
                // 1, a delta of -6 puts the end at 2, which is raised to 5, so the length becomes
                // 1.
                const float e = at.startBeat + at.lengthBeats + delta;
                clip.lengthBeats = std::max (std::max (e, at.startBeat + minLength) - at.startBeat, minLength);
                Sonvale::preserveAutomationClipLoopWindowAfterSourceTrim (clip, at.startBeat, at.loopStartBeat,
                                                                          at.loopLengthBeats, at.loopCount);
                break;
            }
            default: break;
        }
    };

    if (clipDragMode == 4)
    {
        // Boundary k lies k loop lengths after the loop start, so the distance is divided by k.
        // With the clip at 8, loop start 0 and k = 2, a mouse at 14 gives a loop length of 3. The
        // lower limit leaves each pass at least 0.001 beat, and the clip's length is the upper
        // limit.
        const int k = std::max (1, clipDragBoundaryIndex);
        const float loopStart0 = clipDragPressed.loopStartBeat;
        const float rel = now - pressed->startBeat, lowest = loopStart0 + (float) k * 0.001f;
        const float boundary = rel < lowest ? lowest : std::min (pressed->lengthBeats, rel);
        const float newLoopLength = (boundary - loopStart0) / (float) k;
        if (clipDragSnapshots.empty())
        {
            pressed->loopStartBeat = loopStart0;
            pressed->loopLengthBeats = newLoopLength;
        }
        else
        {
            // Other clips get the change in loop length, not the length itself: if the pressed
            // loop grows from 2 to 3, one of 1.5 becomes 2.5, limited to what its clip holds after
            // its loop start.
            const float d = newLoopLength - clipDragPressed.loopLengthBeats;
            for (const auto& s : clipDragSnapshots)
                if (auto* clip = findAutomationClipById (s.clipId))
                {
                    clip->loopStartBeat = juce::jlimit (0.0f, std::max (clip->lengthBeats - 0.001f, 0.0f), s.loopStartBeat);
                    clip->loopLengthBeats = juce::jlimit (0.001f, std::max (clip->lengthBeats - clip->loopStartBeat, 0.001f),
                                                          s.loopLengthBeats + d);
                }
        }
    }
    else if (clipDragSnapshots.empty())
        apply (*pressed, clipDragPressed, minLengthFor (clipDragPressed.startBeat));
    else
        for (const auto& s : clipDragSnapshots)
            if (auto* clip = findAutomationClipById (s.clipId))
                apply (*clip, s, minLengthFor (clipDragMode == 1 ? clipDragPressed.startBeat : s.startBeat));
    // A single-clip drag ends with the loop count from the press, whatever the trim helper left;
    // in a group the helper's result stands.
    if (clipDragSnapshots.empty())
        pressed->loopCount = std::max (1, clipDragPressed.loopCount);

    // Marked on each move, since the undo step is opened only once for the gesture.
    LaneEditSteps (processor).markStateDirty();
    repaint();
}
