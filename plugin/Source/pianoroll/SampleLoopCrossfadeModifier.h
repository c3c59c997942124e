#pragma once

// The crossfade at a loop seam of a looping sample note, measured from the
// seam: 0..one loop length.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::SampleLoopCrossfadeModifier final : PianoRollComponent::DragModifier
{
    SampleLoopCrossfadeModifier (PianoRollComponent& roll, int noteId, int boundaryX, float crossfadeAtPress);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;

    const int noteId, boundaryX;
    const float crossfadeAtPress;
};
