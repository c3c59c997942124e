#pragma once

// The velocity line drawn with Alt on empty space: at the release the notes
// that start inside its span get the velocities along it (top 127, bottom 1).
// It takes its undo step only then, and none for a line under 5 px.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::PropertyLineModifier final : PianoRollComponent::DragModifier
{
    PropertyLineModifier (PianoRollComponent& roll, juce::Point<float> start);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;

    const juce::Point<float> start;
};
