// Quantize, lyric splits, and ids without a transform.

#include "TransformsTestRig.h"

using namespace transformstest;

// Transform 0 moves starts onto the grid. Division 4 gives a step of 0.25 beats, so 0.3 lands on
// 0.25 and 1.1 on 1.0.
TEST (PianoRollTransforms, QuantizeSnapsEachStartToTheGrid)
{
    RollRig r;
    r.roll->setSnapDivision (4);
    const auto ids = place (r, { { 60, 0.3f, 1 }, { 62, 1.1f, 1 } });
    const auto after = transformOnce (r, 0, { ids[0], ids[1] });
    // The first check ties the result to the roll's own snap; the fixed 0.25 below it keeps both
    // from drifting together unnoticed.
    EXPECT_NEAR (after.at (ids[0]).startBeat, r.roll->snapBeatToGridOnly (0.3f), 1e-6);
    EXPECT_NEAR (after.at (ids[0]).startBeat, 0.25f, 1e-6);
    EXPECT_NEAR (after.at (ids[1]).startBeat, 1.0f, 1e-6);
}

TEST (PianoRollTransforms, LyricSplitCutsANoteByItsWordsPhonemeCounts)
{
    // The call hands back the phonemizer it replaces, which is put in again at the end so that
    // later tests don't run with the counting one.
    const auto previous = MultiLangPhonemizer::install (std::make_shared<CountingPhonemizer>());
    RollRig r;
    const auto ids = place (r, { { 60, 2, 1 }, { 62, 4, 1 }, { 64, 6, 0 } });
    {
        const auto held = r.notes().lockNotes();
        auto& split = *r.notes().findNoteForEdit (ids[0]);
        // A space followed by a tab counts as one break: two pieces are expected, with no empty
        // word between them.
        split.editDetails().lyrics = "a \tb";
        split.editDetails().language = "en";
        split.centsOffset = 12.0f;
        r.notes().findNoteForEdit (ids[1])->editDetails().lyrics = "single";
        r.notes().findNoteForEdit (ids[2])->editDetails().lyrics = "a b"; // no length: stays whole
    }
    r.notes().markNoteLinkDataChanged (true);
    r.roll->selectedNoteIds = { ids[0], ids[1], ids[2] };
    const auto steps = undoCount (*r.p);
    // Transform 5 handles the whole selection as one undo step, even though just one of the three
    // notes can be cut.
    r.roll->applyTransform (5);
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    // The cut note's id disappears and its pieces come under new ids, which take its place in the
    // selection.
    EXPECT_EQ (r.notes().findNoteById (ids[0]), nullptr);
    EXPECT_EQ (r.roll->selectedNoteIds.count (ids[0]), 0u);
    EXPECT_NE (r.notes().findNoteById (ids[1]), nullptr);
    EXPECT_NE (r.notes().findNoteById (ids[2]), nullptr);
    std::vector<Sonvale::Note> pieces;
    // The new ids aren't known here, so the pieces are found by pitch: 60 was given to the cut
    // note alone.
    for (const auto& n : r.notes().getNotes())
        if (n.midiNote == 60)
            pieces.push_back (n);
    ASSERT_EQ (pieces.size(), 2u);
    std::sort (pieces.begin(), pieces.end(), [] (auto& a, auto& b) { return a.startBeat < b.startBeat; });
    EXPECT_EQ (pieces[0].details().lyrics, "a");
    EXPECT_EQ (pieces[1].details().lyrics, "b");
    EXPECT_NEAR (pieces[0].startBeat, 2.0f, 1e-6);
    // Lengths follow the phoneme counts: "a" has three and "b" one, so the one-beat note divides
    // 3:1 into 0.75 and 0.25, the second starting at 2 + 0.75.
    EXPECT_NEAR (pieces[0].lengthBeats, 0.75f, 1e-6);
    EXPECT_NEAR (pieces[1].startBeat, 2.75f, 1e-6);
    EXPECT_NEAR (pieces[1].lengthBeats, 0.25f, 1e-6);
    for (const auto& piece : pieces)
    {
        EXPECT_EQ (piece.details().language, "en");
        EXPECT_FLOAT_EQ (piece.centsOffset, 12.0f);
        EXPECT_EQ (r.roll->selectedNoteIds.count (piece.id), 1u);
    }
    EXPECT_EQ (pieces[0].details().phonemes, "a a a");
    MultiLangPhonemizer::install (previous);
}

TEST (PianoRollTransforms, IdsWithoutATransformOnlyRefreshAndRefusalsLeaveNoStep)
{
    for (const int id : { 6, 99, -1 })
    {
        SCOPED_TRACE (id);
        RollRig r;
        const auto ids = place (r, { { 60, 0.3f, 1 } });
        // A start of 0.3 is off the quarter-beat grid, so an id that fell through to quantize
        // would show.
        const auto after = transformOnce (r, id, { ids[0] });
        EXPECT_NEAR (after.at (ids[0]).startBeat, 0.3f, 1e-6);
    }

    RollRig r;
    const auto ids = place (r, { { 60, 0.3f, 1 } });
    const auto steps = undoCount (*r.p);
    r.roll->selectedNoteIds.clear();
    r.roll->applyTransform (1);
    EXPECT_EQ (undoCount (*r.p), steps) << "empty selection";

    r.roll->selectedNoteIds = { ids[0] };
    selectAnUnpreparableRepeat (r);
    r.roll->applyTransform (1);
    EXPECT_EQ (undoCount (*r.p), steps) << "refused preparation";
    EXPECT_EQ (r.roll->lastClipRepeatPreparation, "the selected transform");
    // Transform 1 doubles lengths, so a length still at 1 shows that the refusal came before the
    // note was touched.
    EXPECT_NEAR (r.notes().findNoteById (ids[0])->lengthBeats, 1.0f, 1e-6);

    // Ids without a stored note: the snapshot stays, nothing else happens.
    RollRig gone;
    // The selection isn't empty, so it passes the check that stopped the first case, and the undo
    // step is taken although no note matches the id.
    gone.roll->selectedNoteIds = { 4242 };
    const auto before = undoCount (*gone.p);
    gone.roll->applyTransform (1);
    EXPECT_EQ (undoCount (*gone.p), before + 1);
}
