// Opening the live root-path tuning dialog: its host, placement, selection
// and working scope, and the snapshot its previews and cancel restore.

#include "pianoroll/PianoRollComponent.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"
#include "tuningpresets/RootPathTuneDialog.h"

void PianoRollComponent::openRootPathTuneDialog()
{
    if (anyFloatingDialogOpen())
        return;
    auto* p = getEditProcessor();
    if (p == nullptr || ! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog"))
        return;
    const auto notes = p->getNotesAndLinks().getNotes();
    if (notes.empty())
        return;

    rootPathTuneDialog = std::make_unique<RootPathTuneDialog> (*p, *this);
    juce::Component::SafePointer<PianoRollComponent> safe (this);
    rootPathTuneDialog->onClose = [safe] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->rootPathTuneDialog.reset();
        });
    };
    placeTuningDialog (*rootPathTuneDialog, 520, 532);

    rootPathTuneDialog->selectedNoteIds = selectedNoteIds;
    std::set<int> scope;
    for (const auto& n : notes)
        if (selectedNoteIds.count (n.id) != 0 && isNoteVisibleInFilter (n.trackId))
            scope.insert (n.id);
    if (scope.empty())
        for (const auto& n : notes)
            if (n.lengthBeats > 0.0f && isNoteVisibleInFilter (n.trackId))
                scope.insert (n.id);
    rootPathTuneDialog->scopeNoteIds = std::move (scope);
    rootPathTuneDialog->transformSnapshot = p->getUndoSteps().captureTransformState();
    rootPathTuneDialog->snapshotTaken = true;
    if (! rootPathPreviewZones.empty())
    {
        rootPathPreviewZones.clear();
        rootPathPreviewZoneByNoteId.clear();
        repaint();
    }
    rootPathTuneDialog->layoutContent();
}
