// Grid snapping: the adaptive step, time-signature segments, swing, note-edge
// magnetism against the grid, the absolute and relative move snap, the swing
// settings' cache rule, and the straight bases of swung notes.

#include "PianoRollRig.h"
#include "RollFacetCalls.h"

#include "model/TimeSignatureMap.h"

namespace
{
using rolltest::RollRig;

// A reference to the transport's own map, so changes made through it are what the roll snaps to.
TimeSignatureMap& timeSignatures (RollRig& r) { return rolltest::transportOf (*r.p).getTimeSignatureMapForEdit(); }

// The adaptive division goes up in powers of two while a step keeps 16 px. At 54 px a beat, 2
// gives 27 px but 4 only 13.5, so it stays at 2. At 128 px, 8 gives exactly 16, which still
// counts. At 31.9 px even halves are too narrow.
TEST (PianoRollSnap, TheAdaptiveDivisionKeepsStepsAtLeast16PixelsWide)
{
    RollRig r;
    struct Case
    {
        float pixelsPerBeat;
        int division;
        float step;
    };
    const Case cases[] = { { 54.0f, 2, 0.5f }, { 128.0f, 8, 0.125f }, { 31.9f, 1, 1.0f }, { 64.0f, 4, 0.25f } };
    for (const auto& c : cases)
    {
        r.roll->pixelsPerBeat = c.pixelsPerBeat;
        EXPECT_EQ (r.roll->getEffectiveSnapDivision(), c.division) << c.pixelsPerBeat;
        EXPECT_FLOAT_EQ (r.roll->getSnapGridSizeAtBeat (1.3f), c.step) << c.pixelsPerBeat;
    }
    // A division set by hand is used as it is and switches the adaptive choice off.
    r.roll->setSnapDivision (3);
    EXPECT_EQ (r.roll->getEffectiveSnapDivision(), 3);
}

TEST (PianoRollSnap, ASixEightSegmentSnapsFromItsOwnStart)
{
    RollRig r;
    timeSignatures (r).reset (4, 4);
    timeSignatures (r).addOrUpdateMarker (3.5, 6, 8);
    r.roll->setSnapDivision (3);
    EXPECT_FLOAT_EQ (r.roll->getSnapGridSizeAtBeat (1.0f), 1.0f / 3.0f);
    // In 6/8 the division splits an eighth, which is half a beat: 0.5 / 3 = 1/6. In the 4/4 part
    // above it splits a whole beat.
    EXPECT_FLOAT_EQ (r.roll->getSnapGridSizeAtBeat (3.6f), 1.0f / 6.0f);
    for (int k : { 0, 1, 2, 5, 13 })
    {
        const float target = 3.5f + (float) k / 6.0f;
        // The offset of 0.05 is less than half a step (about 0.083), so the nearest line is the
        // target from either side.
        EXPECT_NEAR (r.roll->snapBeatToGridOnly (target + 0.05f), target, 1e-5f) << k;
        // For k = 0 the beat below the target lies before the marker, where the 4/4 grid applies.
        // That side has its own check at the end.
        if (k > 0)
        {
            EXPECT_NEAR (r.roll->snapBeatToGridOnly (target - 0.05f), target, 1e-5f) << k;
        }
    }
    // Just before the marker the 4/4 grid of thirds rules.
    EXPECT_NEAR (r.roll->snapBeatToGridOnly (3.45f), 10.0f / 3.0f, 1e-5f);
}

TEST (PianoRollSnap, SwingMovesOddEighthsLaterOnlyWhileOn)
{
    RollRig r;
    r.roll->setSnapDivision (2);
    r.roll->setGridSwingSettings (true, 0.5f, 2);
    // The odd eighth at 0.5 moves by half of a quarter beat, to 0.625, and 0.6 snaps there. The
    // even line at 1.0 does not move.
    EXPECT_FLOAT_EQ (r.roll->snapBeatToGridOnly (0.6f), 0.625f);
    EXPECT_FLOAT_EQ (r.roll->snapBeatToGridOnly (1.05f), 1.0f);
    EXPECT_FLOAT_EQ (r.roll->snapBeatToGrid (0.6f), 0.625f);
    // The amount stays at 0.5, so it is the flag alone that brings the straight line at 0.5 back.
    r.roll->setGridSwingSettings (false, 0.5f, 2);
    EXPECT_FLOAT_EQ (r.roll->snapBeatToGridOnly (0.6f), 0.5f);
}

// 64 px a beat, a 1-beat grid: 8 px of magnetism is 0.125 beat, and every
// distance below is a whole number of pixels, exact in binary.
struct EdgeRig : RollRig
{
    static constexpr float px = 1.0f / 64.0f;
    int noteId = -1;
    EdgeRig()
    {
        roll->pixelsPerBeat = 64.0f;
        roll->setSnapDivision (1);
        roll->setGridSwingSettings (false, 0.0f, 4);
    }
    // The note is one beat long, so its start lies 64 px before its end, far outside the 8 px
    // reach. Only the end can attract.
    void noteEndingAt (float end) { noteId = zibrotest::addStoredNote (*p, 72, end - 1.0f, 1.0f).id; }
};

TEST (PianoRollSnap, ANoteEdgeWinsOnlyWhenStrictlyNearerThanTheGrid)
{
    struct Case
    {
        const char* what;
        float edgePx; // from the beat, the grid line being 6 px below it
        bool select, exclude;
        bool edgeWins;
    };
    const Case cases[] = {
        { "edge 5 px, grid 6 px", 5.0f, false, false, true },
        { "tie: the grid line", 6.0f, false, false, false },
        { "edge 9 px: out of reach", 9.0f, false, false, false },
        { "a selected note never attracts", 5.0f, true, false, false },
        { "the excluded note never attracts", 5.0f, false, true, false },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so that the one note under test is the only edge near the beat.
        EdgeRig r;
        // 2.09375, which is 6 px above the line at 2. An edge 5 px further up is at 2.171875 and
        // wins, one 6 px up ties and loses.
        const float beat = 2.0f + 6.0f * EdgeRig::px;
        const float edge = beat + c.edgePx * EdgeRig::px;
        r.noteEndingAt (edge);
        if (c.select)
            r.roll->selectedNoteIds.insert (r.noteId);
        const float expected = c.edgeWins ? edge : 2.0f;
        // snapBeatToGrid takes no note to leave out, so the excluded case can be checked through
        // dualSnap only.
        if (! c.exclude)
        {
            EXPECT_FLOAT_EQ (r.roll->snapBeatToGrid (beat), expected) << c.what;
        }
        // The anchor on the grid: the relative candidate is the absolute one.
        EXPECT_FLOAT_EQ (r.roll->dualSnap (beat, 0.0f, c.exclude ? r.noteId : -1), expected) << c.what;
    }
}

TEST (PianoRollSnap, NotesOfHiddenOrUnselectedTracksDoNotAttract)
{
    RollRig r (2);
    r.roll->pixelsPerBeat = 64.0f;
    r.roll->setSnapDivision (1);
    r.roll->setLocalSelectedTrack (0);
    const float beat = 2.0f + 6.0f / 64.0f, edge = beat + 5.0f / 64.0f;
    zibrotest::addStoredNote (*r.p, 72, edge, 1.0f, 1); // its start, on track 1
    EXPECT_FLOAT_EQ (r.roll->snapBeatToGrid (beat), 2.0f);
    r.roll->multiTrackMode = true;
    EXPECT_FLOAT_EQ (r.roll->snapBeatToGrid (beat), edge);
    r.roll->setTrackFilter ({ 0 });
    EXPECT_FLOAT_EQ (r.roll->snapBeatToGrid (beat), 2.0f);
}

TEST (PianoRollSnap, DualSnapKeepsAnOffGridNotesOffsetWhenMovedByWholeSteps)
{
    RollRig r;
    r.roll->pixelsPerBeat = 20.0f;
    r.roll->setSnapDivision (1);
    // Moving from 1.1, the relative candidate is 1.1 + 1 = 2.1 and the absolute one 2.0. From 2.08
    // they are 0.02 and 0.08 away, so the offset of 0.1 survives.
    EXPECT_NEAR (r.roll->dualSnap (2.08f, 1.1f, -1), 2.1f, 1e-5f);
    // A move of 1.4 rounds to one step, giving 2.1 again. It is 0.4 away, against 0.5 for the grid
    // lines at 2 and 3.
    EXPECT_NEAR (r.roll->dualSnap (2.5f, 1.1f, -1), 2.1f, 1e-5f);
    // Nearer the absolute line: it wins.
    EXPECT_NEAR (r.roll->dualSnap (3.02f, 1.5f, -1), 3.0f, 1e-5f);
}

TEST (PianoRollSnap, ASwingChangeBelowATenThousandthKeepsTheGridImage)
{
    RollRig r;
    r.roll->setGridSwingSettings (true, 0.3f, 4);
    r.paint();
    ASSERT_TRUE (r.roll->gridImage.isValid());
    // A change of 0.00005, below the limit of 0.0001, so the painted grid is kept. The step to
    // 0.31 further down is well above it.
    r.roll->setGridSwingSettings (true, 0.30005f, 4);
    EXPECT_TRUE (r.roll->gridImage.isValid());
    r.roll->setGridSwingSettings (true, 0.31f, 4);
    EXPECT_FALSE (r.roll->gridImage.isValid());
    // Paints the grid image again after it was dropped. Without it, the next check that the image
    // is kept would have nothing to keep.
    r.paint();
    r.roll->setGridSwingSettings (true, 0.31f, 7); // an invalid division is 4: no change
    EXPECT_TRUE (r.roll->gridImage.isValid());
    EXPECT_EQ (r.roll->getGridSwingDivision(), 4);
    r.roll->setGridSwingSettings (false, 0.31f, 4);
    EXPECT_FALSE (r.roll->gridImage.isValid());
    r.paint();
    r.roll->setSnapDivision (r.roll->snapDivision);
    EXPECT_TRUE (r.roll->gridImage.isValid());
    r.roll->setSnapDivision (8);
    EXPECT_FALSE (r.roll->gridImage.isValid());
}

TEST (PianoRollSnap, SwungNotesGetTheirStraightBasesAndNoneWhileSwingIsOff)
{
    struct Case
    {
        float start, base;
    };
    // Eighths swung by 0.5: odd eighths sit 0.125 beat late.
    const Case cases[] = { { 0.625f, 0.5f }, { 1.0f, 1.0f }, { 0.7f, 0.575f }, { 3.625f, 3.5f }, { 3.125f, 3.125f }, { 1.625f, 1.5f } };

    RollRig r;
    std::vector<int> ids;
    for (const auto& c : cases)
        ids.push_back (zibrotest::addStoredNote (*r.p, 60, c.start).id);

    // Swing counts as off in two ways, by the flag and by an amount of 0. Neither refresh may
    // leave a base behind.
    r.roll->setGridSwingSettings (false, 0.5f, 2);
    r.roll->refreshSwingMorphAnchorsForCurrentNotes (nullptr);
    r.roll->setGridSwingSettings (true, 0.0f, 2);
    r.roll->refreshSwingMorphAnchorsForCurrentNotes (nullptr);
    for (int id : ids)
        EXPECT_FALSE (r.notes().findNoteById (id)->hasSwingBase);

    r.roll->setGridSwingSettings (true, 0.5f, 2);
    // A set limits the refresh to the ids in it, while a null pointer takes in all notes.
    const std::set<int> first { ids[0] };
    r.roll->refreshSwingMorphAnchorsForCurrentNotes (&first);
    EXPECT_TRUE (r.notes().findNoteById (ids[0])->hasSwingBase);
    EXPECT_FALSE (r.notes().findNoteById (ids[1])->hasSwingBase);

    r.roll->refreshSwingMorphAnchorsForCurrentNotes (nullptr);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto* note = r.notes().findNoteById (ids[i]);
        // Notes on unmoved lines get a base too, equal to their start, so the flag does not mean
        // that a note was shifted.
        EXPECT_TRUE (note->hasSwingBase) << cases[i].start;
        EXPECT_NEAR (note->swingBaseStartBeat, cases[i].base, 1e-5f) << cases[i].start;
    }
    // Nothing left to change: no change notice.
    const auto generation = r.notes().getNoteLinkGeneration();
    // The bases already match the swing settings, so this refresh must leave the generation
    // counter alone.
    r.roll->refreshSwingMorphAnchorsForCurrentNotes (nullptr);
    EXPECT_EQ (r.notes().getNoteLinkGeneration(), generation);
}
} // namespace
