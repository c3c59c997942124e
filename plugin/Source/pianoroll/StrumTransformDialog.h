#pragma once

// The strum dialog: each chord of the selection (notes starting within
// 1/64 beat of each other) delayed note by note, up from the lowest or down
// from the highest, over a spread along a linear or curved ramp, optionally
// shortened so every note keeps its end. Per-chord kind "strum".
// Threads: message thread.

#include "pianoroll/TransformDialogs.h"

class StrumTransformDialog final : public TransformDialog
{
public:
    StrumTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~StrumTransformDialog() override;

    juce::String perChordKind() const override { return "strum"; }
    // Direction index, spread in beats, curve index, shorten as 1 or 0.
    std::vector<double> perChordSeedValues() const override;
    int getDialogWidth() const override { return 300; }
    int getDialogHeight() const override { return 260; }
    bool hasTransform() const override { return true; }

    ButtonGroup direction;
    SliderRow spread;
    ButtonGroup curve;
    juce::ToggleButton shorten;

private:
    void buildControls() override;
    void layoutControls (juce::Rectangle<int> area) override;
    void applyTransformToSelection (NoteEdit& edit) override;
};
