#pragma once

// The crossfade of a note loop at a repetition boundary, measured from the
// boundary: 0..one loop span. Each step goes through the processor, which
// regenerates the repetitions.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::LoopCrossfadeModifier final : PianoRollComponent::DragModifier
{
    LoopCrossfadeModifier (PianoRollComponent& roll, int loopId, int boundaryX, float crossfadeAtPress);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;

    const int loopId, boundaryX;
    const float crossfadeAtPress;
};
