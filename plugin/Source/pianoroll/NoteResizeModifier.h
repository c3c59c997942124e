#pragma once

// The start or the end of a note, dragged: its length (and, with several
// selected, theirs) follows the grid from the press; Ctrl pushes the notes
// beyond it along, Shift on the end makes the selection end together, and a
// stretching sample note changes its playback rate with its length.

#include "editing/NoteResize.h"
#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::NoteResizeModifier final : PianoRollComponent::DragModifier
{
    NoteResizeModifier (PianoRollComponent& roll, int noteId, bool fromStart);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;
    // One step to the event's point, again from the press.
    void stepTo (const juce::MouseEvent& event);

    const int noteId;
    const bool fromStart;
    // The request with the press filled in; each step sets the edge.
    Sonvale::editing::NoteResize resize;

private:
    void resetOwnerState();
};
