#pragma once

// The voicing spread dialog: each chord of the selection (notes starting
// within 1/64 beat of each other) re-voiced open, the bass moved by whole
// octaves, every further voice an octave of its class near a spread above the
// one below, under a ceiling some octaves above the bass; extra octave copies
// of chord tones, linked to their sources, may fill the voicing. A wheel
// movement over the dialog's background steps the spread. Per-chord kind
// "voicing". Threads: message thread.

#include "pianoroll/TransformDialogs.h"

class VoicingSpreadTransformDialog final : public TransformDialog
{
public:
    VoicingSpreadTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~VoicingSpreadTransformDialog() override;

    juce::String perChordKind() const override { return "voicing"; }
    // Spread, octave range, octave transpose, extra notes as 1 or 0.
    std::vector<double> perChordSeedValues() const override;
    int getDialogWidth() const override { return 320; }
    int getDialogHeight() const override { return 260; }
    bool hasTransform() const override { return true; }
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    SliderRow spread;
    SliderRow octaveRange;
    SliderRow octaveTranspose;
    juce::ToggleButton allowExtraNotes;

private:
    void buildControls() override;
    void layoutControls (juce::Rectangle<int> area) override;
    void applyTransformToSelection (NoteEdit& edit) override;
};
