// Opening the live root-path tuning dialog: its host, placement, selection
// and working scope, and the snapshot its previews and cancel restore.

#include "harmony/RootPathTuner.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"

// Gives up without side effects of its own if a floating dialog is open, there is no edit
// processor, the repeat preparation refuses, or the roll has no notes. The dialog is placed first
// and only then given its selection, scope and snapshot.
void PianoRollComponent::openRootPathTuneDialog()
{
    if (anyFloatingDialogOpen())
        return;
    auto* p = getEditProcessor();
    if (p == nullptr || ! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog"))
        return;
    const auto notes = RollNotes (*p).getNotes();
    if (notes.empty())
        return;

    rootPathTuneDialog = std::make_unique<RootPathTuneDialog> (*p, *this);
    auto& host = placeTuningDialog (*rootPathTuneDialog, 520, 532);
    // Safe pointers turn null when their component is deleted, so a close arriving after the roll
    // or the host is gone touches neither.
    juce::Component::SafePointer<PianoRollComponent> safe (this);
    juce::Component::SafePointer<juce::Component> safeHost (&host);
    rootPathTuneDialog->onClose = [safe, safeHost] {
        // This closure belongs to the dialog it destroys: nothing captured is read after the reset.
        auto* roll = safe.getComponent();
        auto* from = safeHost.getComponent();
        if (roll == nullptr)
            return;
        roll->commitEditableClipProjectionIfNeeded();
        if (from != nullptr && roll->rootPathTuneDialog != nullptr)
            from->removeChildComponent (roll->rootPathTuneDialog.get());
        roll->rootPathTuneDialog.reset();
        roll->grabKeyboardFocus();
        roll->repaint();
    };

    rootPathTuneDialog->selectionAtOpen = selectedNoteIds;
    std::set<int> scope;
    for (const auto& n : notes)
        if (selectedNoteIds.count (n.id) != 0 && isNoteVisibleInFilter (n.trackId))
            scope.insert (n.id);
    // With nothing selected, or only notes the track filter hides, the scope widens to the visible
    // notes of positive length.
    if (scope.empty())
        for (const auto& n : notes)
            if (n.lengthBeats > 0.0f && isNoteVisibleInFilter (n.trackId))
                scope.insert (n.id);
    rootPathTuneDialog->noteScope = std::move (scope);
    // Captured before the preview flags are set, so it holds the notes as they stood when the
    // dialog opened.
    rootPathTuneDialog->snapshot = PianoRollUndo (*p).captureTransformState();
    rootPathTuneDialog->previewActive = true;
    rootPathTuneDialog->previewApplied = false;
    if (! rootPathPreviewZones.empty())
    {
        clearRootPathPreviewZones();
        invalidateRelationshipCache();
        repaint();
    }
    // Placement ran before these fields were filled in, so the layout is run once more with them
    // set.
    rootPathTuneDialog->resized();
}
