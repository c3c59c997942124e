/*
 * Replaces the selected stored notes with generated ones. The selected index of the mode group
 * decides which controls are visible, which are laid out and which generator runs, so those three
 * places must agree on the rows of a mode. Applying copies the selection, deletes the stored notes
 * and then generates chord by chord from the copies. The seed is kept between runs and is drawn
 * anew only by the randomize button.
 */
#include "pianoroll/GenerativeTransformDialog.h"

#include "editing/TransformGrouping.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "pianoroll/RandomizeButton.h"
#include "processor/NotesAndLinks.h"
#include "transforms/GenerativeFill.h"

#include <chrono>

namespace
{
// "1/4", "1/8", "1/16" in beats; any other index: a quarter.
float stepBeats (int index) noexcept
{
    static constexpr float beats[] = { 1.0f, 0.5f, 0.25f };
    return index >= 0 && index < 3 ? beats[index] : 1.0f;
}

void showRow (TransformDialog::SliderRow& row, bool shown)
{
    row.label.setVisible (shown);
    row.slider.setVisible (shown);
}

void showGroup (TransformDialog::ButtonGroup& group, bool shown)
{
    group.label.setVisible (shown);
    for (auto* b : group.buttons)
        b->setVisible (shown);
}
} // namespace

// The engine starts from the steady clock's nanosecond count cut to 32 bits, and the first seed is
// drawn from it. This needs engine to be declared before seed in the class, because members are
// initialised in declaration order.
GenerativeTransformDialog::GenerativeTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll)
    : TransformDialog (p, roll, "Generate"),
      engine ((std::uint32_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count()),
      seed (engine())
{
}

GenerativeTransformDialog::~GenerativeTransformDialog() = default;

void GenerativeTransformDialog::buildControls()
{
    setupButtonGroup (mode, "Mode", { "Harmonic", "Euclidean", "Stochastic" }, 0);
    setupSlider (maxHarmonic, "Max Harmonic", 2.0, 16.0, 8.0, 1.0);
    setupSlider (velocityFalloff, "Vel Falloff", 0.0, 100.0, 30.0, 1.0);
    velocityFalloff.slider.setTextValueSuffix ("%");
    setupButtonGroup (noteLength, "Note Length", { "Inherit", "1/4", "1/8", "1/16" }, 0);
    setupSlider (euclideanSteps, "Steps", 4.0, 32.0, 16.0, 1.0);
    setupSlider (pulses, "Pulses", 1.0, 32.0, 5.0, 1.0);
    setupSlider (rotation, "Rotation", 0.0, 31.0, 0.0, 1.0);
    setupButtonGroup (euclideanStepSize, "Step Size", { "1/4", "1/8", "1/16" }, 0);
    setupSlider (euclideanGate, "Gate", 10.0, 100.0, 80.0, 1.0);
    euclideanGate.slider.setTextValueSuffix ("%");
    setupSlider (probability, "Probability", 0.0, 100.0, 50.0, 1.0);
    probability.slider.setTextValueSuffix ("%");
    setupSlider (stochasticSteps, "Steps", 4.0, 64.0, 16.0, 1.0);
    setupButtonGroup (stochasticStepSize, "Step Size", { "1/4", "1/8", "1/16" }, 0);
    setupSlider (minimumVelocity, "Vel Min", 1.0, 127.0, 60.0, 1.0);
    setupSlider (maximumVelocity, "Vel Max", 1.0, 127.0, 100.0, 1.0);
    setupSlider (stochasticGate, "Gate", 10.0, 100.0, 80.0, 1.0);
    stochasticGate.slider.setTextValueSuffix ("%");
    transformdialog::styleRandomizeButton (randomize, "Randomize");
    // The seed must change before the preview runs, since applyTransformToSelection passes it to
    // the random line and an unchanged seed would repeat the same notes.
    randomize.onClick = [this] {
        seed = engine();
        runPreview();
    };
    // Added without being made visible; updateVisibility shows it when the stochastic mode is
    // chosen.
    addChildComponent (randomize);

    for (auto* b : mode.buttons)
    {
        // The handler the button already has is moved into the new one instead of being lost. It
        // runs first, so updateVisibility works from the index as that handler leaves it.
        auto select = std::move (b->onClick);
        b->onClick = [this, select] {
            select();
            updateVisibility();
        };
    }
    updateVisibility();
}

void GenerativeTransformDialog::updateVisibility()
{
    const int m = mode.selectedIndex;
    showRow (maxHarmonic, m == harmonic);
    showRow (velocityFalloff, m == harmonic);
    showGroup (noteLength, m == harmonic);
    showRow (euclideanSteps, m == euclidean);
    showRow (pulses, m == euclidean);
    showRow (rotation, m == euclidean);
    showGroup (euclideanStepSize, m == euclidean);
    showRow (euclideanGate, m == euclidean);
    showRow (probability, m == stochastic);
    showRow (stochasticSteps, m == stochastic);
    showGroup (stochasticStepSize, m == stochastic);
    showRow (minimumVelocity, m == stochastic);
    showRow (maximumVelocity, m == stochastic);
    showRow (stochasticGate, m == stochastic);
    randomize.setVisible (m == stochastic);
    if (m == euclidean)
    {
        const double steps = (double) (int) euclideanSteps.slider.getValue();
        const double pulsesBefore = pulses.slider.getValue(), rotationBefore = rotation.slider.getValue();
        // A pattern cannot have more pulses than steps, and a rotation by all the steps would
        // equal none. With 8 steps the ranges become 1 to 8 and 0 to 7, so 12 pulses drop to 8.
        // JUCE clamps the value here without notifying listeners, hence the comparison with the
        // earlier values below.
        pulses.slider.setRange (1.0, steps, 1.0);
        rotation.slider.setRange (0.0, steps - 1.0, 1.0);
        // A value the new range clamped: the preview follows what the sliders show.
        if (pulses.slider.getValue() != pulsesBefore || rotation.slider.getValue() != rotationBefore)
            runPreview();
    }
    resized();
}

// Places the current mode's rows only, so hidden ones leave no gaps. A row that updateVisibility
// shows must also be listed here, or it would keep whatever bounds it had before.
void GenerativeTransformDialog::layoutControls (juce::Rectangle<int> area)
{
    layoutButtonGroup (mode, area);
    switch (mode.selectedIndex)
    {
        case harmonic:
            layoutSliderRow (maxHarmonic, area);
            layoutSliderRow (velocityFalloff, area);
            layoutButtonGroup (noteLength, area);
            break;
        case euclidean:
            layoutSliderRow (euclideanSteps, area);
            layoutSliderRow (pulses, area);
            layoutSliderRow (rotation, area);
            layoutButtonGroup (euclideanStepSize, area);
            layoutSliderRow (euclideanGate, area);
            break;
        // Stochastic, and also an index outside the enum, which matches the final else in
        // applyTransformToSelection.
        default:
            layoutSliderRow (probability, area);
            layoutSliderRow (stochasticSteps, area);
            layoutButtonGroup (stochasticStepSize, area);
            layoutSliderRow (minimumVelocity, area);
            layoutSliderRow (maximumVelocity, area);
            layoutSliderRow (stochasticGate, area);
            transformdialog::layoutCentredButton (randomize, area, 90);
            break;
    }
}

void GenerativeTransformDialog::applyTransformToSelection (NoteEdit& edit)
{
    // These copies are the sole source for the generators, because the stored notes are deleted
    // before anything is generated. With no stored note selected, neither the edit nor the
    // dialog's selection is touched.
    auto selected = RollNotes (processor).copyStoredNotes (pianoRoll.getDialogSelection());
    if (selected.empty())
        return;
    // The pointers lead into selected, which must not be resized while they or the groups made
    // from them are in use.
    std::vector<Sonvale::Note*> pointers;
    for (auto& note : selected)
        pointers.push_back (&note);
    std::vector<std::vector<Sonvale::Note>> groups;
    for (const auto& group : TransformGrouping::groupByOverlap (pointers))
    {
        auto& copies = groups.emplace_back();
        for (const auto* note : group)
            copies.push_back (*note);
    }

    // Only the stored notes copied above go: a selected clip note stays.
    for (const auto& note : selected)
        edit.notes().deleteNoteById (note.id);
    // One set passes through the generator calls of all chords, so it must be created outside the
    // loop.
    std::set<int> selection;

    // Harmonic mode does not use the grid. Stochastic mode leaves pulses and rotation at their
    // defaults, as its generator places notes by probability instead. Gate sliders are in percent
    // and become fractions, 80 giving 0.8.
    NoteTransforms::GridRhythm grid;
    if (mode.selectedIndex == euclidean)
    {
        grid.steps = (int) euclideanSteps.slider.getValue();
        grid.pulses = (int) pulses.slider.getValue();
        grid.rotation = (int) rotation.slider.getValue();
        grid.step = stepBeats (euclideanStepSize.selectedIndex);
        grid.gate = (float) (euclideanGate.slider.getValue() / 100.0);
    }
    else if (mode.selectedIndex == stochastic)
    {
        grid.steps = (int) stochasticSteps.slider.getValue();
        grid.step = stepBeats (stochasticStepSize.selectedIndex);
        grid.gate = (float) (stochasticGate.slider.getValue() / 100.0);
    }
    // Index 0, "Inherit", is passed on as a length of 0; the others are beats, so "1/8" at index 2
    // gives 0.5. An index out of range falls back to 0.
    static constexpr float fixedLengths[] = { 0.0f, 1.0f, 0.5f, 0.25f };
    const float length = noteLength.selectedIndex >= 0 && noteLength.selectedIndex < 4 ? fixedLengths[noteLength.selectedIndex] : 0.0f;
    for (const auto& group : groups)
    {
        if (group.empty())
            continue;
        // Units differ between the calls: falloff is handed over as a fraction, 30 % becoming 0.3,
        // while probability stays in percent. Each chord of a stochastic run gets the same seed.
        if (mode.selectedIndex == harmonic)
            NoteTransforms::harmonicFill (edit, group, (int) maxHarmonic.slider.getValue(),
                                          (float) (velocityFalloff.slider.getValue() / 100.0), length, selection, log);
        else if (mode.selectedIndex == euclidean)
            NoteTransforms::euclideanRhythm (edit, group, grid, selection);
        else
            NoteTransforms::stochasticLine (edit, group, grid, probability.slider.getValue(),
                                            (int) minimumVelocity.slider.getValue(),
                                            (int) maximumVelocity.slider.getValue(), seed, selection);
    }
    // The former selection named notes that have been deleted, so it is replaced by the set handed
    // to the generators.
    pianoRoll.setDialogSelection (selection);
}
