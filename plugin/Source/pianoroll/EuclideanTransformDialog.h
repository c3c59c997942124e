#pragma once

// The Euclidean dialog: the selection's span cut into equal steps, the
// Bjorklund pulses spread over them (rotated to the left), and the selected
// notes, in time order, moved one by one onto the pulses (wrapping round
// when there are more notes than pulses). Nothing is created or deleted;
// pitches, lengths, velocities and links stay. No per-chord form.
// Threads: message thread.

#include "pianoroll/TransformDialogs.h"

class EuclideanTransformDialog final : public TransformDialog
{
public:
    EuclideanTransformDialog (ProcessorFacets& processor, TuningDialogRoll& pianoRoll);
    ~EuclideanTransformDialog() override;

    int getDialogWidth() const override { return 300; }
    int getDialogHeight() const override { return 230; }
    bool hasTransform() const override { return true; }

    SliderRow steps;
    SliderRow pulses;
    SliderRow rotation;

private:
    void buildControls() override;
    void layoutControls (juce::Rectangle<int> area) override;
    void applyTransformToSelection (NoteEdit& edit) override;
};
