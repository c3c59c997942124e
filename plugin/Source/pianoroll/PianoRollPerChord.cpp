// The piano roll's per-chord overlay slot: the descriptor for a kind, the
// host callbacks the overlay calls back into the roll with, and the close.

#include "pianoroll/PianoRollComponent.h"

#include "pianoroll/PerChordTransform.h"
#include "transforms/PerChordDescriptors.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"

// Replaces the selection from outside the roll. The timeline addresses are dropped with it,
// because they belong to the previous selection. The listener is told at once, without waiting for
// the next paint.
void PianoRollComponent::setSelectedNotes (const std::set<int>& ids)
{
    selectedNoteIds = ids;
    selectedTimelineAddresses.clear();
    rememberVelocityForNewNotesFromSelection();
    repaint();
    if (onSelectionChanged)
        onSelectionChanged();
}

// Collects the note areas in roll pixels for the overlay, using the visual row of each note. Notes
// on tracks that can't be edited in the current mode are left out, and without a processor the
// list is empty.
std::vector<juce::Rectangle<int>> PianoRollComponent::perChordNoteRects() const
{
    std::vector<juce::Rectangle<int>> rects;
    auto* p = getEditProcessor();
    if (p == nullptr)
        return rects;
    const auto timeline = RollNotes (*p).getTimelineNotesShared();
    for (const auto& n : *timeline)
    {
        if (! isTrackEditableInCurrentMode (n.trackId))
            continue;
        rects.emplace_back ((int) (n.startBeat * pixelsPerBeat), (int) getVisualNoteY (n.id, n.midiNote),
                            (int) (n.lengthBeats * pixelsPerBeat), (int) noteHeight);
    }
    return rects;
}

void PianoRollComponent::relayoutPerChordTransform()
{
    if (perChordTransform != nullptr)
        perChordTransform->relayout();
}

// Fills the overlay slot and returns true only once the controller has begun. An unknown kind is
// refused before the clip repeats are prepared, so it changes nothing.
bool PianoRollComponent::openPerChordTransform (const juce::String& kind, const std::vector<double>& seedValues)
{
    calls.push_back ("openPerChordTransform " + kind);
    if (anyFloatingDialogOpen() || selectedNoteIds.empty())
        return false;
    auto descriptor = PerChord::makeDescriptor (kind);
    if (! descriptor)
        return false;
    // The selection is tested again because the preparation runs in between and the transform
    // needs at least one note afterwards.
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog") || selectedNoteIds.empty())
        return false;

    juce::Component::SafePointer<PianoRollComponent> safe (this);
    PerChord::Host host;
    host.beatToX = [this] (float beat) { return beatToX (beat); };
    host.noteToY = [this] (int note) { return midiNoteToY (note); };
    host.noteRects = [this] { return perChordNoteRects(); };
    host.addOverlay = [this] (juce::Component& c) { addAndMakeVisible (c); };
    host.removeOverlay = [this] (juce::Component& c) { removeChildComponent (&c); };
    // Hands out the roll's own set by reference, so the controller's changes take effect directly;
    // the next paint notices them and tells the listener.
    host.selectedNoteIds = [this]() -> std::set<int>& { return selectedNoteIds; };
    host.markDirty = [this] { invalidateRelationshipCache(); };
    host.repaint = [this] { repaint(); };
    host.afterApply = [this] { propagateLoopChangesForSelectedNotes(); };
    // Pending clip edits are committed before the slot is emptied. A second call finds the slot
    // empty and returns.
    host.onClosed = [safe]
    {
        if (safe == nullptr || safe->perChordTransform == nullptr)
            return;
        safe->commitEditableClipProjectionIfNeeded();
        // The controller is the caller (its bar's button or a command): it
        // leaves the slot now and is destroyed one message later.
        std::shared_ptr<PerChord::PerChordTransformController> closing (std::move (safe->perChordTransform));
        // The empty message exists to hold the last reference until it has been delivered. The
        // pointer is shared because the callback must be copyable, which a captured unique_ptr
        // would prevent.
        juce::MessageManager::callAsync ([closing] {});
        safe->grabKeyboardFocus();
        safe->repaint();
    };

    auto controller = std::make_unique<PerChord::PerChordTransformController> (*getEditProcessor(), std::move (host),
                                                                               std::move (*descriptor));
    controller->log = [safe] (const juce::String& line) {
        if (safe != nullptr)
            safe->logLine (line);
    };
    controller->setSeedValues (seedValues);
    // On failure the controller is destroyed here with the slot still empty, so another dialog can
    // be opened. A close reported during begin also finds an empty slot and does nothing.
    if (! controller->begin())
        return false;
    perChordTransform = std::move (controller);
    return true;
}
