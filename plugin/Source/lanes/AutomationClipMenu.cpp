// The automation clip context menu, the rename dialog and the toolbar
// transforms on the selected clips. Menu and dialog callbacks hold the panel
// through a SafePointer: a panel can go while its menu is open.

#include "lanes/AutomationClipData.h"
#include "lanes/LaneEditSteps.h"
#include "lanes/MidiCCLanePanel.h"

#include "processor/ProcessorFacets.h"
#include "lanes/LaneTracksAndTimeline.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace lanes::clips;

namespace
{
// Result ids shared by the menu builder and the result handler. They start at 1 because JUCE
// reports 0 for a menu dismissed without a choice, and 0 then falls through the handler without an
// edit.
enum MenuResult
{
    duplicateItem = 1,
    renameItem = 2,
    consolidateItem = 3,
    dissolveItem = 4,
    deleteItem = 5,
    loopCountFirst = 10, // 10..14: 1x, 2x, 4x, 8x, 16x
    loopCountLast = 14,
    loopFromSelection = 20,
    loopReset = 21
};

// The overlap of the time selection (either end first) with the clip, as (start, length).
bool selectionOverlap (const Sonvale::AutomationClip& clip, bool has, float a, float b, float& start, float& length)
{
    // Without a time selection the two outputs are left untouched, so callers must test the result
    // before reading them.
    if (! has)
        return false;
    start = std::max (clip.startBeat, std::min (a, b));
    const float end = std::min (clip.startBeat + clip.lengthBeats, std::max (a, b));
    // Negative when the two ranges are apart, which the test below rejects together with slivers.
    // A clip at beat 4 of length 8 with a selection dragged from 14 back to 6 gives start 6, end
    // 12 and length 6.
    length = end - start;
    return length > 0.001f;
}
} // namespace

// Builds the menu without showing it, so both overloads of showAutomationClipContextMenu share it.
// An unknown clip id still yields a menu, but with both submenus disabled.
juce::PopupMenu MidiCCLanePanel::buildAutomationClipContextMenu (int clipId) const
{
    const auto* clip = findAutomationClipById (clipId);
    juce::PopupMenu menu;
    menu.addItem (duplicateItem, "Duplicate Automation Clip");
    menu.addItem (renameItem, "Rename Automation Clip");
    menu.addSeparator();
    juce::PopupMenu counts;
    const int loopCount = clip != nullptr ? clip->loopCount : 0;
    // Counts of 0 and 1 both tick this entry. A count outside the five presets, such as 3 or 32,
    // ticks nothing.
    counts.addItem (10, "1x (no loop)", true, clip != nullptr && loopCount < 2);
    counts.addItem (11, "2x", true, clip != nullptr && loopCount == 2);
    counts.addItem (12, "4x", true, clip != nullptr && loopCount == 4);
    counts.addItem (13, "8x", true, clip != nullptr && loopCount == 8);
    counts.addItem (14, "16x", true, clip != nullptr && loopCount == 16);
    menu.addSubMenu ("Loop Count", counts, clip != nullptr);
    juce::PopupMenu region;
    // Required as outputs by selectionOverlap; only its yes or no matters here. The handler
    // computes the overlap again, since the time selection may have changed by the time an item is
    // picked.
    float start = 0.0f, length = 0.0f;
    region.addItem (loopFromSelection, "Set from Time Selection",
                    clip != nullptr
                        && selectionOverlap (*clip, hasTimeSelection, timeSelectionStart, timeSelectionEnd, start, length));
    // A loop length of 0 stands for the whole clip, so there is something to reset only when it is
    // positive.
    region.addItem (loopReset, "Reset to Whole Clip", clip != nullptr && clip->loopLengthBeats > 0.0f);
    menu.addSubMenu ("Loop Region", region, clip != nullptr);
    menu.addSeparator();
    menu.addItem (consolidateItem, "Consolidate Touching Automation Clips");
    menu.addItem (dissolveItem, "Dissolve Automation Clip");
    menu.addItem (deleteItem, "Delete Automation Clip");
    return menu;
}

void MidiCCLanePanel::showAutomationClipContextMenu (int clipId, int cc)
{
    juce::Component::SafePointer<MidiCCLanePanel> safe (this);
    buildAutomationClipContextMenu (clipId).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this), [safe, clipId, cc] (int result) {
            if (safe != nullptr)
                safe->handleAutomationClipMenuResult (result, clipId, cc, nullptr);
        });
}

// The lane id is captured by value because the callback runs after this call has returned, when
// the caller's reference may be gone. The handler gets a pointer to that copy, valid only during
// the call, and -1 as a CC number it doesn't read when a lane is given.
void MidiCCLanePanel::showAutomationClipContextMenu (int clipId, const Automation::LaneId& lane)
{
    juce::Component::SafePointer<MidiCCLanePanel> safe (this);
    buildAutomationClipContextMenu (clipId).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this), [safe, clipId, lane] (int result) {
            if (safe != nullptr)
                safe->handleAutomationClipMenuResult (result, clipId, -1, &lane);
        });
}

// Carries out one menu choice. The first group of items hands over to another method and returns;
// the loop items edit the clip in place and share the dirty mark and repaint at the end. A
// non-null lane selects the lane overloads, otherwise cc is used.
void MidiCCLanePanel::handleAutomationClipMenuResult (int result, int clipId, int cc, const Automation::LaneId* lane)
{
    LaneEditSteps undo (processor);
    switch (result)
    {
        case duplicateItem:
        {
            auto edit = undo.beginEdit ("Duplicate Automation Clip");
            lane != nullptr ? duplicateAutomationClip (clipId, *lane) : duplicateAutomationClip (clipId, cc);
            return;
        }
        case renameItem:
            // No undo step is opened here: the dialog may be cancelled, so
            // applyAutomationClipRename opens it once the name is confirmed.
            renameAutomationClip (clipId);
            return;
        case consolidateItem:
        {
            auto edit = undo.beginEdit ("Consolidate Automation Clips");
            lane != nullptr ? consolidateAutomationClips (clipId, *lane) : consolidateAutomationClips (clipId, cc);
            return;
        }
        case dissolveItem:
        {
            auto edit = undo.beginEdit ("Dissolve Automation Clip");
            lane != nullptr ? dissolveAutomationClip (clipId, *lane) : dissolveAutomationClip (clipId, cc);
            return;
        }
        case deleteItem:
        {
            auto edit = undo.beginEdit ("Delete Automation Clip");
            deleteAutomationClip (clipId);
            return;
        }
        default:
            break;
    }
    // The clip may have been removed while the menu was open. The loop branches below dereference
    // their own lookups without a null test and rely on this one.
    if (findAutomationClipById (clipId) == nullptr)
        return;
    if (result >= loopCountFirst && result <= loopCountLast)
    {
        auto edit = undo.beginEdit ("Automation Clip Loop Count");
        // The id offset is the power of two: item 12 gives 1 << 2, a count of 4. The loop region
        // is kept, even when the count goes back to 1.
        findAutomationClipById (clipId)->loopCount = 1 << (result - loopCountFirst);
    }
    else if (result == loopFromSelection)
    {
        float start = 0.0f, length = 0.0f;
        // Tested before the undo step is opened, so a selection that no longer touches the clip
        // leaves no empty step behind.
        if (! selectionOverlap (*findAutomationClipById (clipId), hasTimeSelection, timeSelectionStart,
                                timeSelectionEnd, start, length))
            return;
        auto edit = undo.beginEdit ("Automation Clip Loop Region");
        auto* clip = findAutomationClipById (clipId);
        // A clip with a count below 2 shows no loop passes, so choosing a region also turns
        // looping on. A higher count is kept.
        clip->loopCount = std::max (clip->loopCount, 2);
        // The region is stored relative to the clip: for a clip at beat 4 and a selection from 6
        // to 8, the start is 2 and the length 2.
        clip->loopStartBeat = start - clip->startBeat;
        clip->loopLengthBeats = length;
    }
    else if (result == loopReset)
    {
        auto edit = undo.beginEdit ("Automation Clip Loop Region");
        auto* clip = findAutomationClipById (clipId);
        // Only the region is cleared; the loop count stays, so the clip goes on looping over its
        // whole length.
        clip->loopStartBeat = 0.0f;
        clip->loopLengthBeats = 0.0f;
    }
    else
        return;
    // Reached only after a loop edit. A dismissed menu or an unknown id has returned above and
    // doesn't mark the project as changed.
    LaneEditSteps (processor).markStateDirty();
    repaint();
}

void MidiCCLanePanel::renameAutomationClip (int clipId)
{
    const auto* clip = findAutomationClipById (clipId);
    if (clip == nullptr)
        return;
    // Owned by the modal state: the last argument of enterModalState makes JUCE delete the window
    // after the callback has run. That is why the callback can read the text through the raw
    // pointer.
    auto* window = new juce::AlertWindow ("Rename Automation Clip", "Enter automation clip name:",
                                          juce::MessageBoxIconType::QuestionIcon);
    window->addTextEditor ("name", clip->name, "Name:");
    window->addButton ("OK", 1);
    window->addButton ("Cancel", 0);
    juce::Component::SafePointer<MidiCCLanePanel> safe (this);
    // Captures the clip id and not the clip pointer, because the clip list can change while the
    // dialog is open.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, window, clipId] (int result) {
                                 const auto text = window->getTextEditorContents ("name");
                                 if (safe != nullptr)
                                     safe->applyAutomationClipRename (result, clipId, text);
                             }),
                             true);
}

// Takes the dialog's outcome as plain values. Only result 1, the OK button, renames, and the clip
// is looked up afresh. A text of blanks is accepted and leaves the clip with an empty name.
void MidiCCLanePanel::applyAutomationClipRename (int result, int clipId, const juce::String& text)
{
    if (result != 1 || findAutomationClipById (clipId) == nullptr)
        return;
    auto edit = LaneEditSteps (processor).beginEdit ("Rename Automation Clip");
    findAutomationClipById (clipId)->name = text.trim();
    LaneEditSteps (processor).markStateDirty();
    repaint();
}

// --- transforms ---

namespace
{
// Halves how long the clip plays: an even loop count is halved first, and only an odd or single
// count cuts the length. A count of 12 goes to 6, then 3, and the next call halves the length and
// keeps 3. Returns false when the clip is already at the minimum length.
bool halve (Sonvale::AutomationClip& clip)
{
    if (clip.loopCount >= 2 && clip.loopCount % 2 == 0)
    {
        clip.loopCount /= 2;
        return true;
    }
    if (clip.lengthBeats <= 0.001f)
        return false;
    // The floor matters for very short clips: 0.0015 would become 0.00075 and is raised to 0.001.
    const float length = std::max (clip.lengthBeats * 0.5f, 0.001f);
    clip.lengthBeats = length;
    // Keeps the loop start inside the shortened clip: with a new length of 4, a start of 6 becomes
    // 3.999.
    clip.loopStartBeat = juce::jlimit (0.0f, std::max (length - 0.001f, 0.0f), clip.loopStartBeat);
    // A length of 0 must stay 0, as it means the whole clip. A positive one is cut to what remains
    // after the loop start: length 4, start 3 and loop length 2 give 1.
    if (clip.loopLengthBeats > 0.0f)
        clip.loopLengthBeats = clip.loopLengthBeats < 0.001f
                                   ? 0.001f
                                   : std::min (std::max (length - clip.loopStartBeat, 0.001f), clip.loopLengthBeats);
    // The second half is cut off, not squeezed in. This affects every CC and lane in the clip, not
    // just the selected one, and an event exactly at the new end goes too.
    std::erase_if (clip.ccAutomation, [length] (const auto& e) { return e.beat < 0.0f || e.beat >= length; });
    std::erase_if (clip.points, [length] (const auto& p) { return p.beat < 0.0f || p.beat >= length; });
    return true;
}

// Mirrors in time the one curve the key names; values and the clip's other curves stay. Returns
// whether a beat moved, so a single point in the middle of the clip counts as no change.
bool reverse (Sonvale::AutomationClip& clip, const MidiCCLanePanel::AutomationClipSelectionKey& key)
{
    // Beats must stay below the clip length, so the mirror image of beat 0 is held just under it.
    // With a length of 4, beat 1 goes to 3 and beat 0 to 3.9999.
    const float L = clip.lengthBeats <= 0.001f ? 0.001f : clip.lengthBeats, top = std::max (L - 0.0001f, 0.0f);
    const auto inside = [L] (float b) { return b >= 0.0f && b < L; };
    bool changed = false;
    const auto flip = [&] (float& beat) {
        const float next = juce::jlimit (0.0f, top, L - beat);
        changed = changed || next != beat;
        beat = next;
    };
    if (key.isLane)
    {
        for (auto& p : clip.points)
            if (p.laneId == key.lane && inside (p.beat))
                flip (p.beat);
    }
    else
        for (auto& e : clip.ccAutomation)
            if (e.cc == key.cc && inside (e.beat))
                flip (e.beat);
    // Mirroring turns ascending beats into descending ones, so the order has to be restored.
    sortEvents (clip);
    sortPointsByLaneAndBeat (clip);
    return changed;
}
} // namespace

// Applies one transform to the selected clips: 0 snaps the start to the grid, 1 doubles the loop
// count, 2 halves, 3 reverses. Each clip is edited as a copy and written back only if something
// changed, with one undo step for the whole selection. Returns false if nothing changed.
bool MidiCCLanePanel::applySelectedAutomationClipTransformById (int transformId)
{
    if (transformId < 0 || transformId > 3)
        return false;
    std::vector<AutomationClipSelectionKey> targets (selectedAutomationClips.begin(), selectedAutomationClips.end());
    // With nothing in the selection set, the anchor clip stands in. The anchor holds a CC number,
    // so this fallback can't address a lane.
    if (targets.empty() && automationClipAnchorId >= 0 && automationClipAnchorCC >= 0)
    {
        AutomationClipSelectionKey anchor;
        anchor.clipId = automationClipAnchorId;
        anchor.cc = automationClipAnchorCC;
        targets.push_back (anchor);
    }
    // Selection keys can outlive what they name, so a key counts only while its clip exists and
    // still holds that CC or lane.
    const auto valid = [this] (const AutomationClipSelectionKey& key) {
        const auto* clip = findAutomationClipById (key.clipId);
        if (clip == nullptr || (! key.isLane && key.cc < 0))
            return false;
        if (key.isLane)
            return std::any_of (clip->points.begin(), clip->points.end(),
                                [&] (const auto& p) { return p.laneId == key.lane; });
        return automationClipHasCC (*clip, key.cc);
    };
    bool snapshotTaken = false, changed = false, tempo = false;
    // Length and position act once per clip, however many keys name it.
    std::set<int> done;
    for (const auto& key : targets)
    {
        // Validity is tested first, so a stale key doesn't use up its clip's turn. A clip selected
        // through two CCs goes from count 2 to 4, not 8. Reverse is exempt, because each key names
        // a different curve.
        if (! valid (key) || (transformId != 3 && ! done.insert (key.clipId).second))
            continue;
        auto edited = *findAutomationClipById (key.clipId);
        bool did = false;
        switch (transformId)
        {
            case 0:
            {
                const float snapped = std::max (snapBeat (edited.startBeat), 0.0f);
                // Judged by the clamped position, so a clip already on the grid within 0.0001
                // beats counts as unchanged.
                did = std::abs (snapped - edited.startBeat) >= 0.0001f;
                edited.startBeat = snapped;
                break;
            }
            case 1:
                did = edited.loopCount < 256;
                // Counts of 0 and 1 both become 2, since doubling 0 would do nothing. The cap
                // turns 200 into 256.
                edited.loopCount = edited.loopCount <= 1 ? 2 : std::min (edited.loopCount * 2, 256);
                break;
            case 2: did = halve (edited); break;
            default: did = reverse (edited, key); break;
        }
        if (! did)
            continue;
        // Opened at the first real change and before the write back, while the stored clips are
        // still as they were. A transform without effect adds no undo step.
        if (! snapshotTaken)
        {
            auto edit = LaneEditSteps (processor).beginEdit ("Automation Clip Transform");
            snapshotTaken = true;
        }
        // Looks at the points of the whole clip, as moving or shortening it affects lanes other
        // than the selected one. It must run before the copy is moved from below.
        tempo = tempo || std::any_of (edited.points.begin(), edited.points.end(),
                                      [] (const auto& p) { return p.laneId.laneType == 3; });
        *findAutomationClipById (key.clipId) = std::move (edited);
        changed = true;
    }
    if (! changed)
        return false;
    if (tempo)
        LaneTimeline (processor).syncAutomationTempoToTempoMap (true);
    else
        LaneEditSteps (processor).markStateDirty();
    repaint();
    return true;
}
