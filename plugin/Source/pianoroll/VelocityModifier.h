#pragma once

// The velocity drag of a pressed note: one step per pixel up or down for
// every selected note from its own velocity at the press, clamped to 1..127,
// with at most one audible preview per 100 ms.

#include "pianoroll/PianoRollComponent.h"

struct PianoRollComponent::VelocityModifier final : PianoRollComponent::DragModifier
{
    VelocityModifier (PianoRollComponent& roll, int noteId, int startY, int startVelocity);
    void update (const juce::MouseEvent& event) override;
    void approve() override;
    void cancel() override;
    bool stopsPreviewsOnRelease() const override { return true; }

    const int noteId, startY, startVelocity;
    std::unordered_map<int, int> velocitiesAtPress; // note id -> velocity, each selected note

private:
    void resetOwnerState();
};
