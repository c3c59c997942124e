#pragma once

// The humanize dialog: seeded random changes of the selected notes' starts,
// velocities and lengths, each within a bound of its own, or with the starts
// kept ("Preserve Rhythm"). The seed is new at every opening and at every
// "Randomize"; the timing and length bounds scale the same draws, so moving
// them grows or shrinks each change without turning it. No per-chord form.
// Threads: message thread.

#include "pianoroll/TransformDialogs.h"

#include <cstdint>

class HumanizeTransformDialog final : public TransformDialog
{
public:
    HumanizeTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~HumanizeTransformDialog() override;

    int getDialogWidth() const override { return 300; }
    int getDialogHeight() const override { return 280; }
    bool hasTransform() const override { return true; }
    std::uint32_t getSeed() const noexcept { return seed; }

    SliderRow timingJitter;
    SliderRow velocityJitter;
    SliderRow lengthJitter;
    juce::ToggleButton preserveRhythm;
    juce::TextButton randomize;

private:
    void buildControls() override;
    void layoutControls (juce::Rectangle<int> area) override;
    void applyTransformToSelection (NoteEdit& edit) override;

    std::uint32_t seed = 0;
};
