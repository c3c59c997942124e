// Opening the transform dialogs over the roll's host and keeping the roll's
// dialogs above the editor's other children.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/TransformDialogs.h"

#include "analysis/AudioImportDialog.h"
#include "tuningpresets/ui/PerfectHarmonyDialog.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"

// A dialog placed beside the viewport neither scrolls with the roll nor is clipped to the visible
// part. A roll without a viewport, or whose viewport has no parent, hosts its own dialogs.
juce::Component& PianoRollComponent::dialogHost()
{
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    if (viewport != nullptr && viewport->getParentComponent() != nullptr)
        return *viewport->getParentComponent();
    return *this;
}

void PianoRollComponent::openTransformDialogById (int index)
{
    calls.push_back ("openTransformDialogById " + juce::String (index));
    if (anyFloatingDialogOpen() || selectedNoteIds.empty())
        return;
    // The selection is tested again because the preparation may leave it empty.
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the transform dialog") || selectedNoteIds.empty())
        return;
    auto dialog = makeTransformDialog (index, *getEditProcessor(), *this);
    if (dialog == nullptr)
        return;
    auto& host = dialogHost();
    // The callbacks can outlive the roll or the host. A SafePointer turns null when its component
    // is deleted, so each callback tests before use.
    juce::Component::SafePointer<PianoRollComponent> safe (this);
    juce::Component::SafePointer<juce::Component> safeHost (&host);
    dialog->log = [safe] (const juce::String& line) {
        if (safe != nullptr)
            safe->logLine (line);
    };
    dialog->onClose = [safe, safeHost] {
        // This closure belongs to the dialog it destroys: nothing captured is read after the reset.
        auto* roll = safe.getComponent();
        auto* from = safeHost.getComponent();
        if (roll == nullptr)
            return;
        roll->commitEditableClipProjectionIfNeeded();
        // The host may be gone while the roll lives on. The dialog is then still destroyed below,
        // just not removed from a parent first.
        if (from != nullptr && roll->transformDialog != nullptr)
            from->removeChildComponent (roll->transformDialog.get());
        roll->transformDialog.reset();
        roll->transformDialogType = -1;
        roll->grabKeyboardFocus();
        roll->repaint();
    };
    dialog->onAfterApply = [safe] {
        if (safe != nullptr)
            safe->propagateLoopChangesForSelectedNotes();
    };
    dialog->onSwitchToPerChord = [safe] (const juce::String& kind, const std::vector<double>& values) {
        // The dialog is the caller: it goes one message later, off its own button's stack.
        juce::MessageManager::callAsync ([safe, kind, values] {
            if (safe == nullptr)
                return;
            safe->commitEditableClipProjectionIfNeeded();
            safe->transformDialog.reset();
            safe->transformDialogType = -1;
            safe->openPerChordTransform (kind, values);
        });
    };

    // Taken before the move, which leaves dialog null.
    const auto bounds = dialog->getDesiredBounds (host.getLocalBounds());
    transformDialog = std::move (dialog);
    transformDialogType = index;
    host.addAndMakeVisible (*transformDialog);
    transformDialog->setBounds (bounds);
    transformDialog->toFront (false);
    // Comes last, when the callbacks are set and the dialog is owned, visible and sized, so a
    // callback fired from within begin finds the roll's state complete.
    transformDialog->begin();
}

void PianoRollComponent::bringActiveDialogToFront()
{
    calls.push_back ("bringActiveDialogToFront");
    const auto lift = [] (juce::Component* c) {
        if (c != nullptr)
            c->toFront (false);
    };
    // Each lift goes above the one before, so with several open the audio import dialog ends on
    // top. Passing false leaves the keyboard focus where it is.
    lift (transformDialog.get());
    lift (perfectHarmonyDialog.get());
    lift (rootPathTuneDialog.get());
    lift (audioImportDialog.get());
}
