#pragma once

// A sample note's content slid under the note: dragging right plays the
// file from earlier, within 0..the sample length - 0.01 s.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::SampleSlideModifier final : PianoRollComponent::DragModifier
{
    SampleSlideModifier (PianoRollComponent& roll, int noteId, int pressX, double offsetAtPress);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;

    const int noteId, pressX;
    const double offsetAtPress;
};
