/*
 * Builds the sliders, toggle and button of the dialog, stacks them, and turns their values into
 * one HumanizeAmounts for NoteTransforms::humanizeNotes. The stored seed goes into each run beside
 * those amounts, and the randomize button is wired to the same seed and to runPreview().
 */
#include "pianoroll/HumanizeTransformDialog.h"

#include "pianoroll/RandomizeButton.h"
#include "transforms/RetimeAndHumanize.h"

HumanizeTransformDialog::HumanizeTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll)
    : TransformDialog (p, roll, "Humanize"), seed (transformdialog::freshSeed())
{
    transformdialog::addRandomizeButton (*this, randomize, "Randomize", seed, [this] { runPreview(); });
}

HumanizeTransformDialog::~HumanizeTransformDialog() = default;

void HumanizeTransformDialog::buildControls()
{
    // Units differ by row: timing is in beats, velocity in plain steps, and length in percent,
    // which is turned into a fraction when applied.
    setupSlider (timingJitter, "Timing Jitter", 0.0, 0.1, 0.02, 0.005);
    timingJitter.slider.setTextValueSuffix (" beats");
    timingJitter.slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 84, 26); // "0.020 beats" whole
    setupSlider (velocityJitter, "Velocity Jitter", 0.0, 30.0, 10.0, 1.0);
    setupSlider (lengthJitter, "Length Jitter", 0.0, 20.0, 5.0, 1.0);
    lengthJitter.slider.setTextValueSuffix ("%");
    setupToggle (preserveRhythm, "Preserve Rhythm", false);
}

void HumanizeTransformDialog::layoutControls (juce::Rectangle<int> area)
{
    // Each helper is given the same area in turn, so the call order is the order of the rows.
    layoutSliderRow (timingJitter, area);
    layoutSliderRow (velocityJitter, area);
    layoutSliderRow (lengthJitter, area);
    layoutToggle (preserveRhythm, area);
    transformdialog::layoutCentredButton (randomize, area, 100);
}

void HumanizeTransformDialog::applyTransformToSelection (NoteEdit& edit)
{
    NoteTransforms::HumanizeAmounts amounts;
    amounts.timing = timingJitter.slider.getValue();
    amounts.velocity = (int) velocityJitter.slider.getValue();
    // The slider holds percent and the transform takes a fraction: the default 5 becomes 0.05.
    amounts.lengthFraction = lengthJitter.slider.getValue() / 100.0;
    amounts.preserveRhythm = preserveRhythm.getToggleState();
    NoteTransforms::humanizeNotes (edit, pianoRoll.getDialogSelection(), amounts, seed);
}
