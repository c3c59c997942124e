/*
 * Turns the pattern, rate, timing and gate controls into one arpeggiating call for each group of
 * overlapping selected notes. Each run, preview or final, reads the controls afresh, works from
 * copies of the stored notes to find the groups, and makes its changes through the edit it is
 * given. The seed outlives a run, which is how a final run can repeat an earlier draw.
 */
#include "pianoroll/ArpeggioTransformDialog.h"

#include "editing/TransformGrouping.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "transforms/StrumAndArpeggio.h"

#include <chrono>
#include <random>

ArpeggioTransformDialog::ArpeggioTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll)
    : TransformDialog (p, roll, "Arpeggio")
{
}

ArpeggioTransformDialog::~ArpeggioTransformDialog() = default;

std::vector<double> ArpeggioTransformDialog::perChordSeedValues() const
{
    // The gate goes out in percent as the slider shows it, not as the fraction
    // applyTransformToSelection works with.
    return { (double) pattern.selectedIndex, (double) rate.selectedIndex, (double) timing.selectedIndex,
             gate.slider.getValue() };
}

void ArpeggioTransformDialog::buildControls()
{
    setupButtonGroup (pattern, "Pattern", { "Up", "Down", "Up-Dn", "Dn-Up", "Rnd" }, 0);
    // Index 3 starts the rate at 1/8; the indexes here are what arpeggioStepBeats receives, so
    // reordering the labels changes their meaning.
    setupButtonGroup (rate, "Rate", { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }, 3);
    setupButtonGroup (timing, "Timing", { "Normal", "Dotted", "Triplet" }, 0);
    setupSlider (gate, "Gate %", 10.0, 100.0, 80.0, 1.0);
    gate.slider.setTextValueSuffix ("%");
}

void ArpeggioTransformDialog::layoutControls (juce::Rectangle<int> area)
{
    layoutButtonGroup (pattern, area);
    layoutButtonGroup (rate, area);
    layoutButtonGroup (timing, area);
    layoutSliderRow (gate, area);
}

void ArpeggioTransformDialog::applyTransformToSelection (NoteEdit& edit)
{
    auto selection = pianoRoll.getDialogSelection();
    auto selected = RollNotes (processor).copyStoredNotes (selection);
    // Leaving here keeps both the roll's selection and the seed as they were.
    if (selected.empty())
        return;
    // These point into `selected`, so that vector must not grow or go away while they are in use.
    std::vector<Sonvale::Note*> pointers;
    for (auto& note : selected)
        pointers.push_back (&note);
    // Every chord's ids before anything changes: notes one chord makes are never another's.
    std::vector<std::vector<int>> chords;
    for (const auto& group : TransformGrouping::groupByOverlap (pointers))
    {
        auto& ids = chords.emplace_back();
        for (const auto* note : group)
            ids.push_back (note->id);
    }

    const float step = NoteTransforms::arpeggioStepBeats (rate.selectedIndex, timing.selectedIndex);
    const auto gateFraction = (float) (gate.slider.getValue() / 100.0);
    // Each preview draws a new order; Apply keeps the one the last preview showed.
    if (! isFinalRun())
        seed = (std::uint32_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    // One generator serves all chords in turn, so a chord's draws depend on the chords before it;
    // the same seed repeats the order only for the same chords in the same sequence.
    std::mt19937 random (seed);
    for (const auto& ids : chords)
        NoteTransforms::arpeggiateChord (edit, ids, selection, pattern.selectedIndex, step, gateFraction, random);
    pianoRoll.setDialogSelection (selection);
}
