#pragma once

// The loop end of a looping sample note: snapped to the grid, or with
// Shift (stretch) the same audio played faster or slower; never below 0.25 beat.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::LoopEndModifier final : PianoRollComponent::DragModifier
{
    LoopEndModifier (PianoRollComponent& roll, int noteId, float loopLengthAtPress, float playbackRateAtPress,
                     bool stretch);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;

    const int noteId;
    const float loopLengthAtPress, playbackRateAtPress;
    const bool stretch;
};
