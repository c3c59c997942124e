/*
 * Offers density and length sliders plus a new-seed button, and turns their values into generated
 * notes when the transform runs. The generator works from the ids of the selected notes, and the
 * ids it returns join the selection.
 */
#include "pianoroll/RiffMachineTransformDialog.h"

#include "pianoroll/RandomizeButton.h"
#include "transforms/RiffMachine.h"

RiffMachineTransformDialog::RiffMachineTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll)
    : TransformDialog (p, roll, juce::translate ("Riff Machine"))
{
    // The click handler keeps a reference to the seed member and a pointer to this dialog, which
    // stay valid because the button is a member too.
    transformdialog::addRandomizeButton (*this, randomize, juce::translate ("Randomize"), seed, [this] { runPreview(); });
}

RiffMachineTransformDialog::~RiffMachineTransformDialog() = default;

void RiffMachineTransformDialog::buildControls()
{
    setupSlider (density, juce::translate ("Density"), 0.1, 1.0, 0.6, 0.05);
    setupSlider (length, juce::translate ("Length"), 1.0, 16.0, 4.0, 1.0);
    length.slider.setTextValueSuffix (juce::translate (" beats"));
    length.slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 26); // "16 beats" whole
}

void RiffMachineTransformDialog::layoutControls (juce::Rectangle<int> area)
{
    layoutSliderRow (density, area);
    layoutSliderRow (length, area);
    transformdialog::layoutCentredButton (randomize, area, 100);
}

void RiffMachineTransformDialog::applyTransformToSelection (NoteEdit& edit)
{
    juce::ignoreUnused (edit); // the generator makes its notes through the same notes area
    auto selection = pianoRoll.getDialogSelection();
    // A separate copy, so the source ids handed to the generator do not depend on the set that
    // grows in the loop.
    const std::vector<int> ids (selection.begin(), selection.end());
    const RiffMachine::Params params { (float) density.slider.getValue(), (float) length.slider.getValue(), seed, 0.25f };
    for (const int id : RiffMachine::generate (processor, ids, params))
        selection.insert (id);
    // Written back after the loop, when the sources and the generated notes are both in the set.
    pianoRoll.setDialogSelection (selection);
}
