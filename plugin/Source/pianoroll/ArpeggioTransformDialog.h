#pragma once

// The arpeggio dialog: each chord of the selection (notes sounding
// together) broken into one note per step of a rate (a note value, dotted or
// triplet) in a pattern, each step sounding for a gate fraction of it,
// repeated until the chord's span is filled; later steps of a note are new
// notes, selected. "Rnd" draws a new order for every preview; Apply keeps
// the order the last preview showed. Per-chord kind "arpeggio".
// Threads: message thread.

#include "pianoroll/TransformDialogs.h"

#include <cstdint>

class ArpeggioTransformDialog final : public TransformDialog
{
public:
    ArpeggioTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~ArpeggioTransformDialog() override;

    juce::String perChordKind() const override { return "arpeggio"; }
    // Pattern, rate and timing indexes, gate in percent.
    std::vector<double> perChordSeedValues() const override;
    int getDialogWidth() const override { return 360; }
    int getDialogHeight() const override { return 270; }
    bool hasTransform() const override { return true; }
    // The seed of the last run's random order.
    std::uint32_t getLastSeed() const noexcept { return seed; }

    ButtonGroup pattern;
    ButtonGroup rate;
    ButtonGroup timing;
    SliderRow gate;

private:
    void buildControls() override;
    void layoutControls (juce::Rectangle<int> area) override;
    void applyTransformToSelection (NoteEdit& edit) override;

    std::uint32_t seed = 0;
};
