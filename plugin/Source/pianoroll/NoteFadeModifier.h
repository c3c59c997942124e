#pragma once

// The fade-in or fade-out handle of a note, dragged: the fade follows the
// pointer from its value at the press, within 0..the note length.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::NoteFadeModifier final : PianoRollComponent::DragModifier
{
    NoteFadeModifier (PianoRollComponent& roll, int noteId, bool isFadeIn, int pressX, float fadeAtPress);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;

    const int noteId;
    const bool isFadeIn;
    const int pressX;
    const float fadeAtPress;
};
