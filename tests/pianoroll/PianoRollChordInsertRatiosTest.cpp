// The template ratio in the render snapshot, chords on the processor the roll edits, and the in-place ratio
// write's generation.

#include "ChordInsertTestRig.h"

using namespace chordinserttest;

TEST (PianoRollChordInsert, TheTemplateRatioReachesTheRenderSnapshotWhereCreateLinkChoseAnother)
{
    // A Pythagorean third sits on the row of the 12-TET third, where createLink picks 5/4.
    const ChordTemplate pythagorean { "Pythagorean", "9. Other", { { 81, 64, 0 } } };
    // Both forms overwrite the ratio that createLink detects, so both must show the template's
    // 81/64.
    for (const bool stacked : { false, true })
    {
        RollRig r;
        const auto before = idsOf (r);
        if (stacked)
            r.roll->insertStackedChord (pythagorean, 60, 0.0f, -1, -1, 0, -1);
        else
            r.roll->insertChord (pythagorean, 60, 0.0f, -1, -1, 0, -1);
        const auto made = madeByKey (r, before);
        ASSERT_EQ (made.size(), 2u);
        expectLink (r, made.at (64).id, made.at (60).id, 81, 64, 0);
        if (! stacked)
        {
            // In order: start, root, voice placement, detected ratio, final pitch and end, so
            // index 3 is the line with createLink's own choice. The stacked form writes no such
            // lines.
            ASSERT_EQ (r.log.size(), 6u);
            EXPECT_TRUE (r.log[3].contains ("auto-detected ratio=5/4 oct=0")) << r.log[3];
        }
        // Were the generation left where createLink put it, the snapshot would keep 5/4.
        EXPECT_NEAR (soundingRatio (r, made.at (64).id, made.at (60).id), 81.0f / 64.0f, 1e-5f) << stacked;
        // The live model must agree with the snapshot: 261.63 Hz * 81/64 is about 331.12 Hz, where
        // 5/4 would give 327.03 Hz.
        EXPECT_NEAR (r.notes().getActualNoteFrequency (made.at (64).id),
                     81.0f / 64.0f * Sonvale::midiToFrequency (60, 0.0f), 0.01f);
    }
}

TEST (PianoRollChordInsert, ChordsGoToTheProcessorTheRollEdits)
{
    RollRig r;
    auto other = rolltest::makeProcessor();
    other->getTrackSettings().initializeTracks (1);
    // From here the roll edits the second processor, while the rig's own must keep neither a note
    // nor an undo step.
    r.roll->editProcessorProvider = [&other] { return other.get(); };
    const auto steps = undoCount (*other);
    r.roll->insertChord (major, 60, 0.0f, -1, -1, 0, -1);
    r.roll->insertStackedChord (major, 48, 0.0f, -1, -1, 0, -1);
    r.roll->insertJIChord (JIChord::makeSolution ({ { 1, 1 }, { 3, 2 } }), 72, 0.0f, 0, -1, -1, -1);
    EXPECT_TRUE (r.notes().getNotes().empty());
    EXPECT_EQ (undoCount (*r.p), 0u);
    // Two triads and one two-note chord make 3 + 3 + 2 = 8 notes, and with one link per voice
    // above the root 2 + 2 + 1 = 5 links.
    EXPECT_EQ (other->getNotesAndLinks().getNotes().size(), 8u);
    EXPECT_EQ (other->getNotesAndLinks().getLinks().size(), 5u);
    EXPECT_EQ (undoCount (*other), steps + 3);
    // The lambda refers to a local that is destroyed before the rig, so it is taken out while both
    // still exist.
    r.roll->editProcessorProvider = nullptr;
}

TEST (PianoRollChordInsert, TheInPlaceRatioWriteAdvancesTheGenerationPastASnapshotAlreadyBuilt)
{
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto e = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const auto made = r.notes().createLink (e.id, c.id);
    ASSERT_GE (made.linkId, 0);
    // The snapshot has to exist before the write. A first build afterwards would pick up the new
    // ratio in any case and say nothing about the generation.
    ASSERT_TRUE (rolltest::refreshRenderSnapshot (*r.p)); // built with createLink's 5/4
    const auto generation = r.notes().getNoteLinkGeneration();
    const auto chosen = r.roll->overwriteChordLinkRatio (made.linkId, 81, 64, 0);
    ASSERT_TRUE (chosen.has_value());
    // The returned value is the ratio that was replaced, createLink's 5/4, and not the one just
    // written.
    EXPECT_EQ (chosen->slaveHarmonic, 5);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_NEAR (soundingRatio (r, e.id, c.id), 81.0f / 64.0f, 1e-5f);
    // An unknown link id yields an empty result.
    EXPECT_FALSE (r.roll->overwriteChordLinkRatio (9999, 3, 2, 0).has_value());
}
