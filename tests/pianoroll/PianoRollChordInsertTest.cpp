// Template chords inserted on a real processor: inversions, the root (new,
// existing, derived from a pivot, refused), the time selection, clamped
// voices, 12-TET-only mode, the stacked chain, the log lines; each insertion
// one undo step back to the serialized state, and the render snapshot
// sounding the template's ratios.

#include "ChordInsertTestRig.h"

using namespace chordinserttest;

TEST (PianoRollChordInsert, InversionAdjustmentsMoveTheLowestTonesUpAndLogOnlyAnInversion)
{
    struct Case
    {
        int inversion;
        std::vector<int> adj;
        int fullCycles, remainder;
    };
    for (const auto& c : { Case { 0, { 0, 0, 0 }, 0, 0 }, Case { 1, { 1, 0, 0 }, 0, 1 }, Case { 2, { 1, 1, 0 }, 0, 2 },
                           Case { 3, { 1, 1, 1 }, 1, 0 }, Case { -1, { 0, 0, -1 }, -1, 2 },
                           Case { -4, { -1, -1, -2 }, -2, 2 }, Case { 7, { 3, 2, 2 }, 2, 1 } })
    {
        const auto a = steps::inversionAdjustments (major.voices, c.inversion);
        EXPECT_EQ (a.adjustments, c.adj) << c.inversion;
        EXPECT_EQ (a.fullCycles, c.fullCycles) << c.inversion;
        EXPECT_EQ (a.remainder, c.remainder) << c.inversion;
    }
    // Tones in ratio order, not template order: a voice below the root goes up first.
    const std::vector<Sonvale::chords::ChordVoice> under { { 3, 2, -1 }, { 5, 4, 0 } };
    EXPECT_EQ (steps::inversionAdjustments (under, 1).adjustments, (std::vector<int> { 0, 1, 0 }));
    // The extremes of an int divide without overflow.
    EXPECT_EQ (steps::inversionAdjustments (major.voices, INT_MIN).remainder, 1);
    EXPECT_EQ (steps::inversionAdjustments (major.voices, INT_MAX).remainder, 1);

    RollRig r;
    EXPECT_EQ (r.roll->computeInversionAdjustments (major, 0), (std::vector<int> { 0, 0, 0 }));
    EXPECT_TRUE (r.log.empty()) << "root position writes no line";
    EXPECT_EQ (r.roll->computeInversionAdjustments (major, -1), (std::vector<int> { 0, 0, -1 }));
    ASSERT_EQ (r.log.size(), 1u);
    EXPECT_EQ (r.log[0], "[INVERSION ADJ] inversion=-1 numNotes=3 fullCycles=-1 remainder=2 adj=[0 0 -1]");
}

TEST (PianoRollChordInsert, ATriadOnAnEmptyRowIsARootAndTwoVoicesLinkedWithTheTemplateRatios)
{
    for (const int inversion : { 0, 1 })
    {
        RollRig r;
        auto& roll = *r.roll;
        roll.newNoteVelocity = 90;
        rolltest::setLastNoteLength (r.notes(), 2.0f);
        UndoProbe undo { r };
        const auto before = idsOf (r);
        roll.insertChord (major, 60, 3.0f, -1, -1, inversion, -1);

        const auto made = madeByKey (r, before);
        const int rootKey = inversion == 0 ? 60 : 72;
        ASSERT_EQ (made.size(), 3u) << inversion;
        ASSERT_EQ (made.count (rootKey), 1u);
        ASSERT_EQ (made.count (64), 1u) << "the voices keep their rows";
        ASSERT_EQ (made.count (67), 1u);
        const auto& root = made.at (rootKey);
        EXPECT_EQ (root.centsOffset, 0.0f);
        EXPECT_EQ (root.startBeat, 3.0f);
        EXPECT_EQ (root.lengthBeats, 2.0f);
        EXPECT_EQ (root.velocity, 90);
        const int octave = inversion == 0 ? 0 : -1;
        expectLink (r, made.at (64).id, root.id, 5, 4, octave);
        expectLink (r, made.at (67).id, root.id, 3, 2, octave);
        EXPECT_EQ (r.notes().getLinks().size(), 2u);
        EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { root.id, made.at (64).id, made.at (67).id }));
        EXPECT_EQ (roll.newNoteVelocitySourceId, root.id);

        // The snapshot the audio thread plays holds the template's ratios, not createLink's.
        const float down = inversion == 0 ? 1.0f : 0.5f;
        EXPECT_NEAR (soundingRatio (r, made.at (64).id, root.id), 1.25f * down, 1e-5f);
        EXPECT_NEAR (soundingRatio (r, made.at (67).id, root.id), 1.5f * down, 1e-5f);
        undo.expectOneStepBack();
    }
}
