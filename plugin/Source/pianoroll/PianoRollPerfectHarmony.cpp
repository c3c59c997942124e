// Opening the perfect-harmony dialog over the roll, the placement the tuning
// dialogs share, and what they ask of the roll.

#include "pianoroll/PianoRollComponent.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"
#include "tuningpresets/ui/PerfectHarmonyDialog.h"

bool PianoRollComponent::anyFloatingDialogOpen() const
{
    return transformDialogOpen || perChordTransformOpen || perfectHarmonyDialog != nullptr
           || rootPathTuneDialog != nullptr;
}

juce::Component& PianoRollComponent::placeTuningDialog (juce::Component& dialog, int height, int bottomMargin)
{
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    juce::Component* host = viewport != nullptr && viewport->getParentComponent() != nullptr
                                ? viewport->getParentComponent()
                                : static_cast<juce::Component*> (this);
    const auto hostBounds = host->getLocalBounds();
    int y = 36;
    if (host != this)
    {
        const int top = viewport->getY() + 32;
        y = juce::jlimit (top, juce::jmax (top, hostBounds.getHeight() - bottomMargin), y);
    }
    host->addAndMakeVisible (dialog);
    dialog.setBounds (hostBounds.getWidth() - 404, y, 392, height);
    dialog.toFront (false);
    return *host;
}

std::set<int> PianoRollComponent::getPerfectHarmonyNoteScope() const
{
    if (! selectedNoteIds.empty())
        return selectedNoteIds;
    std::set<int> scope;
    if (auto* p = getEditProcessor())
        for (const auto& n : p->getNotesAndLinks().getNotes())
            if (n.trackId == selectedTrackId)
                scope.insert (n.id);
    return scope;
}

void PianoRollComponent::setDialogSelection (const std::set<int>& noteIds)
{
    selectedNoteIds = noteIds;
    repaint();
}

void PianoRollComponent::refreshAfterDialogEdit()
{
    invalidateRelationshipCache();
    repaint();
    if (onNotesChanged)
        onNotesChanged();
}

void PianoRollComponent::openPerfectHarmonyDialog()
{
    if (anyFloatingDialogOpen())
        return;
    auto* p = getEditProcessor();
    if (p == nullptr || ! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog"))
        return;
    if (p->getHarmonyTools().getIntervalSettings().is12TETEffective())
        return;
    const auto scope = getPerfectHarmonyNoteScope();
    if (selectedNoteIds.size() < 2 && scope.size() < 2)
        return;

    perfectHarmonyDialog = std::make_unique<PerfectHarmonyDialog> (*p, *this);
    auto& host = placeTuningDialog (*perfectHarmonyDialog, 560, 572);
    juce::Component::SafePointer<PianoRollComponent> safe (this);
    juce::Component::SafePointer<juce::Component> safeHost (&host);
    perfectHarmonyDialog->onClose = [safe, safeHost] {
        if (safe == nullptr)
            return;
        safe->commitEditableClipProjectionIfNeeded();
        if (safeHost != nullptr && safe->perfectHarmonyDialog != nullptr)
            safeHost->removeChildComponent (safe->perfectHarmonyDialog.get());
        safe->perfectHarmonyDialog.reset();
        safe->grabKeyboardFocus();
        safe->repaint();
    };

    perfectHarmonyDialog->selectionAtOpen = selectedNoteIds;
    perfectHarmonyDialog->noteScope = scope;
    perfectHarmonyDialog->snapshot = p->getUndoSteps().captureTransformState();
    perfectHarmonyDialog->previewActive = true;
    perfectHarmonyDialog->resized();
    perfectHarmonyDialog->runPreview();
}
