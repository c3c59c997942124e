// Opening the perfect-harmony dialog over the roll, the placement the tuning
// dialogs share, and what they ask of the roll.

#include "pianoroll/PianoRollComponent.h"

#include "editing/NoteStore.h"
#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/TransformDialogs.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"
#include "tuningpresets/ui/PerfectHarmonyDialog.h"

// The dialogs exclude one another: the openers ask this first, so a new kind of floating dialog
// has to be added to the test.
bool PianoRollComponent::anyFloatingDialogOpen() const
{
    return transformDialog != nullptr || perChordTransform != nullptr || perfectHarmonyDialog != nullptr
           || rootPathTuneDialog != nullptr;
}

// Places the dialog in the viewport's parent when there is one, so that it stays put while the
// roll scrolls, and otherwise in the roll itself. The chosen parent is returned because the caller
// must later remove the dialog from that same component.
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
        // With the viewport at y 40, top is 72 and the default of 36 is moved down to 72. The
        // inner jmax keeps the upper limit from falling below the lower one in a short host.
        y = juce::jlimit (top, juce::jmax (top, hostBounds.getHeight() - bottomMargin), y);
    }
    host->addAndMakeVisible (dialog);
    // A width of 392 starting 404 from the right edge leaves a 12 pixel gap there.
    dialog.setBounds (hostBounds.getWidth() - 404, y, 392, height);
    dialog.toFront (false);
    return *host;
}

// Picks the notes to tune: the selected ones that exist and pass the track filter or, if none do,
// the visible notes with a positive length. A single selected visible note is therefore a scope of
// one and does not widen to the rest.
std::set<int> PianoRollComponent::getPerfectHarmonyNoteScope() const
{
    std::set<int> scope;
    auto* p = getEditProcessor();
    if (p == nullptr)
        return scope;
    RollNotes notes (*p);
    for (const int id : selectedNoteIds)
        if (const auto copy = notes.copyStoredNote (id); copy && isNoteVisibleInFilter (copy->trackId))
            scope.insert (id);
    if (! scope.empty())
        return scope;
    for (const auto& n : notes.getNotes())
        if (n.lengthBeats > 0.0f && isNoteVisibleInFilter (n.trackId))
            scope.insert (n.id);
    return scope;
}

// Answers whether getPerfectHarmonyNoteScope would hold at least two notes. It repeats that
// method's rules, so a change to either must be made in both.
bool PianoRollComponent::perfectHarmonyScopeHoldsTwo() const
{
    // Asked by the toolbar on every tick: stops at the second note and copies none.
    auto* p = getEditProcessor();
    if (p == nullptr)
        return false;
    const auto reads = RollNotes (*p).read();
    int selected = 0;
    for (const int id : selectedNoteIds)
        if (const auto* n = reads.find (id); n != nullptr && isNoteVisibleInFilter (n->trackId) && ++selected >= 2)
            return true;
    // Exactly one usable selected note ends the search, because the scope would then be that note
    // alone.
    if (selected > 0)
        return false;
    int found = 0;
    for (const auto& n : reads.store().notes())
        if (n.lengthBeats > 0.0f && isNoteVisibleInFilter (n.trackId) && ++found >= 2)
            return true;
    return false;
}

// Unlike setSelectedNotes, this leaves the timeline addresses alone and does not call the listener
// itself; the next paint does that when it sees a different set.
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

// Unavailable while 12TET is in effect. Two selected ids are accepted without a lookup, and the
// note scan runs only for smaller selections.
bool PianoRollComponent::canPerformPerfectHarmony() const
{
    auto* p = getEditProcessor();
    if (p == nullptr || p->getHarmonyTools().getIntervalSettings().is12TETEffective())
        return false;
    return selectedNoteIds.size() >= 2 || perfectHarmonyScopeHoldsTwo();
}

// Opens the dialog and starts its preview. The clip repeats are prepared before the availability
// check and before the scope is read, so both work from the selection as the preparation leaves
// it.
void PianoRollComponent::openPerfectHarmonyDialog()
{
    if (anyFloatingDialogOpen())
        return;
    auto* p = getEditProcessor();
    if (p == nullptr || ! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog"))
        return;
    if (! canPerformPerfectHarmony())
        return;
    const auto scope = getPerfectHarmonyNoteScope();

    perfectHarmonyDialog = std::make_unique<PerfectHarmonyDialog> (*p, *this);
    auto& host = placeTuningDialog (*perfectHarmonyDialog, 560, 572);
    juce::Component::SafePointer<PianoRollComponent> safe (this);
    juce::Component::SafePointer<juce::Component> safeHost (&host);
    perfectHarmonyDialog->onClose = [safe, safeHost] {
        // This closure belongs to the dialog it destroys: nothing captured is read after the reset.
        auto* roll = safe.getComponent();
        auto* from = safeHost.getComponent();
        if (roll == nullptr)
            return;
        roll->commitEditableClipProjectionIfNeeded();
        // The dialog leaves its parent before it is destroyed. The parent is held weakly, so
        // closing still works if it has gone first.
        if (from != nullptr && roll->perfectHarmonyDialog != nullptr)
            from->removeChildComponent (roll->perfectHarmonyDialog.get());
        roll->perfectHarmonyDialog.reset();
        roll->grabKeyboardFocus();
        roll->repaint();
    };

    perfectHarmonyDialog->selectionAtOpen = selectedNoteIds;
    perfectHarmonyDialog->noteScope = scope;
    // The state is captured before runPreview, so it holds the notes as they were when the dialog
    // opened. The selection and scope are likewise set before the preview starts.
    perfectHarmonyDialog->snapshot = PianoRollUndo (*p).captureTransformState();
    perfectHarmonyDialog->previewActive = true;
    perfectHarmonyDialog->resized();
    perfectHarmonyDialog->runPreview();
}
