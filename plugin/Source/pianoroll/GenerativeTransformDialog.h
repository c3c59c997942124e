#pragma once

// The generative dialog ("Generate"): the selection is replaced by material
// made from it, in one of three modes, each chord (notes sounding together)
// on its own: its harmonic series above every note, linked at n/1; a
// Euclidean rhythm on a note-value grid over the chord's span playing its
// pitches from the lowest up; a seeded random line on such a grid. Only the
// controls of the chosen mode show; a mode click re-ranges Pulses and
// Rotation to the Euclidean steps. The random line's seed changes only by
// "Randomize", so previews of the same settings repeat and Apply keeps the
// last one shown. Only stored notes are replaced: a selected clip note stays
// (the transform snapshot does not hold clip notes, so a preview must not
// delete them). No per-chord form. Threads: message thread.

#include "pianoroll/TransformDialogs.h"

#include <cstdint>
#include <random>

class GenerativeTransformDialog final : public TransformDialog
{
public:
    enum Mode
    {
        harmonic = 0,
        euclidean = 1,
        stochastic = 2
    };

    GenerativeTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~GenerativeTransformDialog() override;

    int getDialogWidth() const override { return 320; }
    int getDialogHeight() const override { return 380; }
    bool hasTransform() const override { return true; }
    std::uint32_t getSeed() const noexcept { return seed; }

    // The rows of the current mode shown, the others hidden; in the
    // Euclidean mode Pulses and Rotation follow Steps. Laid out again.
    void updateVisibility();

    ButtonGroup mode;
    SliderRow maxHarmonic;
    SliderRow velocityFalloff;
    ButtonGroup noteLength;
    SliderRow euclideanSteps;
    SliderRow pulses;
    SliderRow rotation;
    ButtonGroup euclideanStepSize;
    SliderRow euclideanGate;
    SliderRow probability;
    SliderRow stochasticSteps;
    ButtonGroup stochasticStepSize;
    SliderRow minimumVelocity;
    SliderRow maximumVelocity;
    SliderRow stochasticGate;
    juce::TextButton randomize;

private:
    void buildControls() override;
    void layoutControls (juce::Rectangle<int> area) override;
    void applyTransformToSelection (NoteEdit& edit) override;

    std::mt19937 engine;
    std::uint32_t seed = 0;
};
