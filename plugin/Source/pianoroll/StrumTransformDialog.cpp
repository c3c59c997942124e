/*
 * Splits the selected notes into chords by start time and strums them one chord at a time with the
 * dialog's settings. The notes are read as copies for grouping, while the changes go through the
 * edit by note id.
 */
#include "pianoroll/StrumTransformDialog.h"

#include "editing/TransformGrouping.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "transforms/StrumAndArpeggio.h"

namespace
{
// Notes starting within 1/64 beat of their neighbour are one chord.
constexpr float chordTolerance = 0.015625f;
} // namespace

StrumTransformDialog::StrumTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll)
    : TransformDialog (p, roll, "Strum")
{
}

StrumTransformDialog::~StrumTransformDialog() = default;

std::vector<double> StrumTransformDialog::perChordSeedValues() const
{
    // The order is fixed by the per-chord seed format, so a new control must not be inserted
    // between these values.
    return { (double) direction.selectedIndex, spread.slider.getValue(), (double) curve.selectedIndex,
             shorten.getToggleState() ? 1.0 : 0.0 };
}

void StrumTransformDialog::buildControls()
{
    // Button positions carry meaning: index 0 is read as up when the transform runs, so reordering
    // the labels would reverse the strum.
    setupButtonGroup (direction, "Direction", { "Up", "Down" }, 0);
    setupSlider (spread, "Spread (beats)", 0.01, 2.0, 0.1, 0.01);
    setupButtonGroup (curve, "Curve", { "Linear", "Exp In", "Exp Out" }, 0);
    setupToggle (shorten, "Shorten Notes", false);
}

void StrumTransformDialog::layoutControls (juce::Rectangle<int> area)
{
    layoutButtonGroup (direction, area);
    layoutSliderRow (spread, area);
    layoutButtonGroup (curve, area);
    layoutToggle (shorten, area);
}

void StrumTransformDialog::applyTransformToSelection (NoteEdit& edit)
{
    auto selected = RollNotes (processor).copyStoredNotes (pianoRoll.getDialogSelection());
    // A single note has no neighbour to be spread against.
    if (selected.size() < 2)
        return;
    // These point into the copied notes, so that container must not grow or go away while the
    // groups are in use.
    std::vector<Sonvale::Note*> pointers;
    for (auto& note : selected)
        pointers.push_back (&note);

    const bool up = direction.selectedIndex == 0;
    const double beats = spread.slider.getValue();
    const bool shortened = shorten.getToggleState();
    for (const auto& chord : TransformGrouping::groupBySameStart (pointers, chordTolerance))
    {
        std::vector<int> ids;
        for (const auto* note : chord)
            ids.push_back (note->id);
        // Settings were read once before the loop, so the chords of one run share the same values.
        NoteTransforms::strumChord (edit, ids, up, beats, curve.selectedIndex, shortened);
    }
}
