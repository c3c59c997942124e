#pragma once

// The start or the end of a note, dragged: its length (and, with several
// selected, theirs) follows the grid from the press; Ctrl pushes the notes
// beyond it along, Shift on the end makes the selection end together, and a
// stretching sample note changes its playback rate with its length.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::NoteResizeModifier final : PianoRollComponent::DragModifier
{
    NoteResizeModifier (PianoRollComponent& roll, int noteId, bool fromStart);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;
    int getType() const override { return 1; }

    const int noteId;
    const bool fromStart;
    float startAtPress = 0.0f, lengthAtPress = 0.0f, rateAtPress = 1.0f;
    std::unordered_map<int, float> lengthsAtPress, ratesAtPress, startsAtPress;

private:
    void resetOwnerState();
};
