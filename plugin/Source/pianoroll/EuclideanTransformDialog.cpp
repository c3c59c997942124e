/*
 * Turns three whole-number sliders into the arguments of a Euclidean retime of the dialog's
 * selection; the values are read from the sliders at each application, so no copy of them can go
 * stale.
 */
#include "pianoroll/EuclideanTransformDialog.h"

#include "transforms/RetimeAndHumanize.h"

EuclideanTransformDialog::EuclideanTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll)
    : TransformDialog (p, roll, juce::translate ("Euclidean"))
{
}

EuclideanTransformDialog::~EuclideanTransformDialog() = default;

void EuclideanTransformDialog::buildControls()
{
    setupSlider (steps, juce::translate ("Steps"), 1.0, 32.0, 8.0, 1.0);
    setupSlider (pulses, juce::translate ("Pulses"), 1.0, 32.0, 5.0, 1.0);
    // The three ranges are fixed and independent, so euclideanRetime can receive more pulses than
    // steps.
    setupSlider (rotation, juce::translate ("Rotation"), 0.0, 31.0, 0.0, 1.0);
}

void EuclideanTransformDialog::layoutControls (juce::Rectangle<int> area)
{
    layoutSliderRow (steps, area);
    layoutSliderRow (pulses, area);
    layoutSliderRow (rotation, area);
}

void EuclideanTransformDialog::applyTransformToSelection (NoteEdit& edit)
{
    NoteTransforms::euclideanRetime (edit, pianoRoll.getDialogSelection(), (int) steps.slider.getValue(),
                                     (int) pulses.slider.getValue(), (int) rotation.slider.getValue());
}
