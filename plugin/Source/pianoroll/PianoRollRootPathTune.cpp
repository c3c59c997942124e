// Opening the live root-path tuning dialog: its host, placement, selection
// and working scope, and the snapshot its previews and cancel restore.

#include "pianoroll/PianoRollComponent.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"
#include "tuningpresets/RootPathTuneDialog.h"

void PianoRollComponent::openRootPathTuneDialog()
{
    if (transformDialogOpen || perChordTransformOpen || perfectHarmonyDialogOpen || rootPathTuneDialog != nullptr)
        return;
    auto* p = getEditProcessor();
    if (p == nullptr || ! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog"))
        return;
    const auto notes = p->getNotesAndLinks().getNotes();
    if (notes.empty())
        return;

    auto dialog = std::make_unique<RootPathTuneDialog> (*p, *this);
    // The dialog floats over the roll's viewport, in the viewport's parent when there is one.
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    juce::Component* host = viewport != nullptr && viewport->getParentComponent() != nullptr
                                ? viewport->getParentComponent()
                                : static_cast<juce::Component*> (this);
    juce::Component::SafePointer<PianoRollComponent> safe (this);
    dialog->onClose = [safe] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->rootPathTuneDialog.reset();
        });
    };
    const auto hostBounds = host == this ? getLocalBounds() : host->getLocalBounds();
    int y = hostBounds.getY() + 36;
    if (host != this)
    {
        const int top = viewport->getY() + 32;
        y = juce::jlimit (top, juce::jmax (top, hostBounds.getBottom() - 532), y);
    }
    const juce::Rectangle<int> bounds (hostBounds.getRight() - 404, y, 392, 520);

    rootPathTuneDialog = std::move (dialog);
    host->addAndMakeVisible (*rootPathTuneDialog);
    rootPathTuneDialog->setBounds (bounds);
    rootPathTuneDialog->toFront (false);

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
