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
        r.notes().getNoteStore().lastNoteLength = 2.0f;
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

TEST (PianoRollChordInsert, TheTemplateRatioReachesTheRenderSnapshotWhereCreateLinkChoseAnother)
{
    // A Pythagorean third sits on the row of the 12-TET third, where createLink picks 5/4.
    const ChordTemplate pythagorean { "Pythagorean", "9. Other", { { 81, 64, 0 } } };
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
            ASSERT_EQ (r.log.size(), 6u);
            EXPECT_TRUE (r.log[3].contains ("auto-detected ratio=5/4 oct=0")) << r.log[3];
        }
        // Were the generation left where createLink put it, the snapshot would keep 5/4.
        EXPECT_NEAR (soundingRatio (r, made.at (64).id, made.at (60).id), 81.0f / 64.0f, 1e-5f) << stacked;
        EXPECT_NEAR (r.notes().getActualNoteFrequency (made.at (64).id),
                     81.0f / 64.0f * Sonvale::midiToFrequency (60, 0.0f), 0.01f);
    }
}

TEST (PianoRollChordInsert, ChordsGoToTheProcessorTheRollEdits)
{
    RollRig r;
    auto other = rolltest::makeProcessor();
    other->getTrackSettings().initializeTracks (1);
    r.roll->editProcessorProvider = [&other] { return other.get(); };
    const auto steps = undoCount (*other);
    r.roll->insertChord (major, 60, 0.0f, -1, -1, 0, -1);
    r.roll->insertStackedChord (major, 48, 0.0f, -1, -1, 0, -1);
    r.roll->insertJIChord (JIChord::makeSolution ({ { 1, 1 }, { 3, 2 } }), 72, 0.0f, 0, -1, -1, -1);
    EXPECT_TRUE (r.notes().getNotes().empty());
    EXPECT_EQ (undoCount (*r.p), 0u);
    EXPECT_EQ (other->getNotesAndLinks().getNotes().size(), 8u);
    EXPECT_EQ (other->getNotesAndLinks().getLinks().size(), 5u);
    EXPECT_EQ (undoCount (*other), steps + 3);
    r.roll->editProcessorProvider = nullptr;
}

TEST (PianoRollChordInsert, TheInPlaceRatioWriteAdvancesTheGenerationPastASnapshotAlreadyBuilt)
{
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto e = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const auto made = r.notes().createLink (e.id, c.id);
    ASSERT_GE (made.linkId, 0);
    auto& copies = r.p->getRenderCopies();
    ASSERT_TRUE (copies.refreshRenderSnapshot()); // built with createLink's 5/4
    const auto generation = r.notes().getNoteLinkGeneration();
    const auto chosen = r.roll->overwriteChordLinkRatio (made.linkId, 81, 64, 0);
    ASSERT_TRUE (chosen.has_value());
    EXPECT_EQ (chosen->slaveHarmonic, 5);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_NEAR (soundingRatio (r, e.id, c.id), 81.0f / 64.0f, 1e-5f);
    EXPECT_FALSE (r.roll->overwriteChordLinkRatio (9999, 3, 2, 0).has_value());
}
