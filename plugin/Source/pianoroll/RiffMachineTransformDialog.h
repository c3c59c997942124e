#pragma once

// The riff machine dialog: a seeded random figure after the selection, of
// the selection's own pitches (with their cents), on a 1/16 grid, selected
// with the source notes after every run. The seed is 12345 at every opening
// and changes only by "Randomize", so moving a slider keeps the figure's
// draws. No per-chord form. Threads: message thread.

#include "pianoroll/TransformDialogs.h"

#include <cstdint>

class RiffMachineTransformDialog final : public TransformDialog
{
public:
    RiffMachineTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~RiffMachineTransformDialog() override;

    int getDialogWidth() const override { return 300; }
    int getDialogHeight() const override { return 240; }
    bool hasTransform() const override { return true; }
    std::uint32_t getSeed() const noexcept { return seed; }

    SliderRow density;
    SliderRow length;
    juce::TextButton randomize;

private:
    void buildControls() override;
    void layoutControls (juce::Rectangle<int> area) override;
    void applyTransformToSelection (NoteEdit& edit) override;

    std::uint32_t seed = 12345;
};
