/*
 * Splits the roll's selection into chords and re-voices each one with the values of four controls.
 * The base class calls buildControls() once and then applyTransformToSelection() for every preview
 * and for Apply, each time with the opening notes back in place. Grouping works on copies of the
 * notes and passes on only ids, so edits to one chord cannot disturb how the others were grouped.
 */
#include "pianoroll/VoicingSpreadTransformDialog.h"

#include "editing/TransformGrouping.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "transforms/VoicingSpread.h"

namespace
{
// Notes starting within 1/64 beat of their neighbour are one chord.
constexpr float chordTolerance = 0.015625f;
} // namespace

VoicingSpreadTransformDialog::VoicingSpreadTransformDialog (ProcessorFacets& p, TuningDialogRoll& roll)
    : TransformDialog (p, roll, "Voicing Spread")
{
}

VoicingSpreadTransformDialog::~VoicingSpreadTransformDialog() = default;

// A toggle has no number of its own, so it travels as 1 or 0; the defaults give 4, 2, 0, 1.
std::vector<double> VoicingSpreadTransformDialog::perChordSeedValues() const
{
    return { spread.slider.getValue(), octaveRange.slider.getValue(), octaveTranspose.slider.getValue(),
             allowExtraNotes.getToggleState() ? 1.0 : 0.0 };
}

void VoicingSpreadTransformDialog::buildControls()
{
    setupSlider (spread, "Spread", 1.0, 24.0, 4.0, 1.0);
    spread.slider.setTextValueSuffix (" st");
    setupSlider (octaveRange, "Octave Range", 1.0, 8.0, 2.0, 1.0);
    setupSlider (octaveTranspose, "Octave Transpose", -4.0, 4.0, 0.0, 1.0);
    octaveTranspose.slider.setTextValueSuffix (" oct");
    setupToggle (allowExtraNotes, "Allow Extra Notes", true);
}

void VoicingSpreadTransformDialog::layoutControls (juce::Rectangle<int> area)
{
    layoutSliderRow (spread, area);
    layoutSliderRow (octaveRange, area);
    layoutSliderRow (octaveTranspose, area);
    layoutToggle (allowExtraNotes, area);
}

void VoicingSpreadTransformDialog::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Through the slider, so its range clamps and the preview runs again.
    spread.slider.setValue (spread.slider.getValue() + (wheel.deltaY > 0.0f ? 1.0 : -1.0), juce::sendNotificationSync);
}

void VoicingSpreadTransformDialog::applyTransformToSelection (NoteEdit& edit)
{
    auto selection = pianoRoll.getDialogSelection();
    // A single note makes no chord, so the notes stay as the base class restored them.
    if (selection.size() < 2)
        return;
    // The sliders move in steps of 1, so the casts drop no fraction.
    const int semitones = (int) spread.slider.getValue();
    const int range = (int) octaveRange.slider.getValue();
    const int transpose = (int) octaveTranspose.slider.getValue();
    const bool extras = allowExtraNotes.getToggleState();

    const RollNotes reads (processor);
    std::vector<Sonvale::Note> selected;
    for (const int id : selection)
        if (auto copy = reads.copyStoredNote (id))
            selected.push_back (std::move (*copy));
    // Taken only once selected is complete: a later push_back could move its notes and leave these
    // pointers dangling.
    std::vector<Sonvale::Note*> pointers;
    for (auto& note : selected)
        pointers.push_back (&note);
    // Every chord's ids taken before any note changes.
    std::vector<std::set<int>> chords;
    // Starts at 0, 0.01 and 0.5 beats give two groups, the first two notes and the third alone.
    for (const auto& group : TransformGrouping::groupBySameStart (pointers, chordTolerance))
    {
        std::set<int> ids;
        for (const auto* note : group)
            ids.insert (note->id);
        chords.push_back (std::move (ids));
    }
    // Groups of one are passed over and keep their pitch.
    for (const auto& chord : chords)
        if (chord.size() >= 2)
            NoteTransforms::applyVoicingSpread (edit, chord, selection, semitones, range, transpose, extras);
    // Writes back the set that was handed to every chord's transform, so any change made to it
    // there shows in the roll.
    pianoRoll.setDialogSelection (selection);
}
