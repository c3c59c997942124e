// The per-chord overlay from the roll on a real processor: the descriptor of
// each kind, the refusals that leave everything untouched, the host's
// coordinates and note rectangles, and the controller's panels, bar, close
// and restore of an unapplied preview.

#include "PerChordTestRig.h"

using namespace perchordtest;

// Both kind names are run through identical checks, each on a fresh rig, so a difference between
// the two descriptors shows up under the name traced.
TEST (PianoRollPerChord, VoicingAndVoicingSpreadOpenTheSameOverlay)
{
    for (const char* kind : { "voicing", "voicing_spread" })
    {
        SCOPED_TRACE (kind);
        RollRig r;
        r.roll->selectedNoteIds = chordAt (r, 0.0f);
        ASSERT_TRUE (r.roll->openPerChordTransform (kind, {}));
        const auto& d = r.roll->getPerChordController()->getDescriptor();
        EXPECT_EQ (d.title, "Voicing Spread");
        EXPECT_EQ (d.grouping, 0);
        EXPECT_EQ (d.minGroupSize, 2);
        EXPECT_FLOAT_EQ (d.startTolerance, 0.125f);
        ASSERT_EQ (d.params.size(), 4u);
        const char* labels[] = { "Spread", "Oct Range", "Oct Shift", "Allow Extra" };
        // Ranges in the order of the labels above; the defaults checked further down, 4, 2, 0 and
        // 1, each lie within their own.
        const double mins[] = { 1, 1, -4, 0 }, maxs[] = { 24, 8, 4, 1 };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (d.params[i].label, labels[i]);
            EXPECT_EQ (d.params[i].min, mins[i]);
            EXPECT_EQ (d.params[i].max, maxs[i]);
            EXPECT_EQ (d.params[i].type, i == 3 ? 2 : 0);
        }
        EXPECT_EQ (d.params[0].suffix, " st");
        // Empty seeds leave the group at the descriptor's defaults.
        EXPECT_EQ (r.roll->getPerChordController()->groupValues (0), (std::vector<double> { 4, 2, 0, 1 }));
        EXPECT_EQ (r.roll->getNumChildComponents(), 2) << "one panel and the bar";
    }
}

// Three reasons to refuse are tried in turn: an unknown kind, an empty selection, and notes that
// form no chord.
TEST (PianoRollPerChord, RefusalsLeaveSelectionAndProjectionsUntouched)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.selectedNoteIds = chordAt (r, 0.0f);
    const auto selection = roll.selectedNoteIds;
    // Comparing this counter shows that the unknown kind is turned away before clip repeats are
    // prepared, and not prepared and then abandoned.
    const int preparations = roll.clipRepeatPreparations;
    EXPECT_FALSE (roll.openPerChordTransform ("chords", {}));
    EXPECT_EQ (roll.clipRepeatPreparations, preparations) << "refused before any preparation";
    EXPECT_EQ (roll.selectedNoteIds, selection);
    EXPECT_EQ (roll.perChordTransform, nullptr);

    roll.selectedNoteIds.clear();
    EXPECT_FALSE (roll.openPerChordTransform ("strum", {}));

    // Notes a beat apart make no chord of two.
    roll.selectedNoteIds = { zibrotest::addStoredNote (*r.p, 60, 4.0f).id, zibrotest::addStoredNote (*r.p, 64, 5.0f).id,
                             zibrotest::addStoredNote (*r.p, 67, 6.0f).id };
    // Read after the three notes are stored, so only the refused calls could change it. For
    // voicing, starts a whole beat apart are far beyond the 0.125 tolerance, so each note is a
    // group of one, below the minimum of two.
    const auto steps = rolltest::undoCount (*r.p);
    for (const char* kind : { "voicing", "strum" })
    {
        EXPECT_FALSE (roll.openPerChordTransform (kind, {})) << kind;
        EXPECT_EQ (roll.perChordTransform, nullptr);
        // A refusal must not leave a panel or the bar behind in the roll.
        EXPECT_EQ (roll.getNumChildComponents(), 0);
    }
    EXPECT_EQ (rolltest::undoCount (*r.p), steps);
}
