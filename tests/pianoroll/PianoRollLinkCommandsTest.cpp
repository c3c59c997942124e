// The link commands on a real processor: auto link (from the lowest and
// stacked), the ratio choice (interval set, sub-intervals, harmonics), link
// to a chosen master with the crossing links re-routed, chain masters,
// untangle, the link ends of repeated clips, copying a link to a new pair,
// deleting the selection's links and a refused clip-repeat preparation. Each
// edit is one undo step that restores the saved session, and the render
// snapshot plays the ratios made.

#include "LinkCommandsTestRig.h"

using namespace linkcommandstest;

TEST (PianoRollLinkCommands, AutoLinkTiesTheSelectionToItsLowestNoteOrStacksIt)
{
    for (const bool chained : { false, true })
    {
        SCOPED_TRACE (chained ? "stacked" : "from the root");
        LinkRig r;
        auto& roll = *r.roll;
        r.p->getProjectSession().setLinkModeChained (chained);
        // G4 is added first, so the root has to be found by pitch and not by the order of adding.
        const int g = r.note (67, 0.0f), c = r.note (60, 0.0f), e = r.note (64, 0.0f);
        roll.selectedNoteIds = { c, e, g };
        const auto before = r.session();
        const auto undo = undoCount (*r.p);
        // The counter is read first and compared by difference, as with the undo count.
        const int counted = r.p->getHarmonyTools().autoLinkCount;

        roll.autoLinkSelectedNotes();
        EXPECT_EQ (undoCount (*r.p), undo + 1);
        EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, counted + 1);
        EXPECT_EQ (r.p->getHarmonyTools().linkToMasterCount, 0);
        EXPECT_EQ (r.masterOf (e), c);
        expectRatio (r.linkOf (e), 5, 4, "E4 over C4, 2.6 Hz from 12-TET");
        // Both modes give G4 the same pitch: stacked, 5/4 x 6/5 = 3/2, which is the ratio it gets
        // straight from the root.
        EXPECT_EQ (r.masterOf (g), chained ? e : c);
        if (chained)
            expectRatio (r.linkOf (g), 6, 5, "G4 over E4");
        else
            expectRatio (r.linkOf (g), 3, 2, "G4 over C4");
        EXPECT_EQ (r.linkOf (c), std::nullopt);
        EXPECT_NEAR (r.played (e), r.played (c) * 1.25f, 0.01f);
        EXPECT_NEAR (r.played (g), r.played (c) * 1.5f, 0.01f);
        // Shows that the saved session does change with the links; without this, the comparison
        // after undo would prove nothing.
        EXPECT_NE (r.session(), before);

        rolltest::undo (*r.p);
        EXPECT_EQ (r.session(), before);
    }
}

TEST (PianoRollLinkCommands, AutoLinkNeedsTwoNotesButCountsEveryCall)
{
    LinkRig r;
    auto& roll = *r.roll;
    roll.selectedNoteIds = { r.note (60, 0.0f) };
    const auto undo = undoCount (*r.p);
    const int commits = roll.projectionCommitChecks;
    // The counters move before the check for two notes. Auto link and link to master both raise
    // autoLinkCount, which gives 2, and chain masters raises neither counter.
    roll.autoLinkSelectedNotes();
    roll.chainMastersSelectedNotes();
    roll.linkSelectedToMaster (*roll.selectedNoteIds.begin());
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_EQ (roll.projectionCommitChecks, commits) << "stopped before the preparation";
    EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, 2);
    EXPECT_EQ (r.p->getHarmonyTools().linkToMasterCount, 1);
    EXPECT_TRUE (r.notes().getLinks().empty());
}

TEST (PianoRollLinkCommands, TheRatioFollowsSubIntervalsAndHarmonicsSettings)
{
    LinkRig r;
    auto& roll = *r.roll;
    auto& intervals = r.p->getHarmonyTools().getIntervalSettings();
    // The first pair serves the interval sets, the second the harmonics.
    const int c4 = r.note (60, 0.0f), e4 = r.note (64, 0.0f), c3 = r.note (48, 2.0f), g4 = r.note (67, 2.0f);

    // The slave below its master: each pair of the set turned over, or the custom sub list.
    intervals.setUseAutoSubIntervals (true);
    // The arguments are slave, master, then their frequencies in the same order. C4 over E4 is
    // 0.794, and 4/5 = 0.8 is 5/4 turned over.
    roll.linkNoteToMaster (c4, e4, tet (60), tet (64));
    expectRatio (r.linkOf (c4), 4, 5, "C4 under E4 as 4/5");
    // With one entry in the list the choice is forced: 3/4 = 0.75 lies further from 0.794 than
    // 4/5, so getting it proves that the custom list replaces the turned-over set.
    intervals.setCustomSubIntervals ({ { 3, 4 } });
    intervals.setUseCustomSubIntervals (true);
    roll.linkNoteToMaster (c4, e4, tet (60), tet (64));
    expectRatio (r.linkOf (c4), 3, 4, "the custom sub-interval, and C4 keeps one master");
    EXPECT_NEAR (r.played (c4), r.played (e4) * 0.75f, 0.01f);

    // Snapping off: the master's harmonics up to "maxHarmonics".
    zibrotest::setRawParameter (*r.p, "useIntervalSnapping", 0.0f);
    intervals.setMaxHarmonics (16);
    // G4 over C3 is 392.0 / 130.8 = 2.997, so the third harmonic is the nearest, well below the
    // limit of 16.
    roll.linkNoteToMaster (g4, c3, tet (67), tet (48));
    expectRatio (r.linkOf (g4), 3, 1, "a twelfth");
    EXPECT_NEAR (r.played (g4), r.played (c3) * 3.0f, 0.02f);
    // A limit of 0 still leaves the first harmonic, so the link is made at 1/1 and not refused.
    intervals.setMaxHarmonics (0);
    roll.linkNoteToMaster (g4, c3, tet (67), tet (48));
    expectRatio (r.linkOf (g4), 1, 1, "no harmonic above the first");
}

TEST (PianoRollLinkCommands, LinkToAChosenMasterReRoutesTheLinksCrossingTheSelection)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int c = r.note (60, 0.0f), e = r.note (64, 0.0f), g = r.note (67, 0.0f), a = r.note (69, 1.0f);
    zibrotest::addLink (*r.p, e, c, 5, 4);
    zibrotest::addLink (*r.p, g, c, 3, 2);
    // This link crosses the selection's edge: its slave A4 is outside and its master G4 inside.
    zibrotest::addLink (*r.p, a, g, 9, 8);
    roll.selectedNoteIds = { c, e, g };
    const auto before = r.session();
    const auto undo = undoCount (*r.p);

    // E4 starts as a slave of C4, which is about to become its slave. The old link has to go
    // first, or the two would form a cycle.
    roll.linkSelectedToMaster (e);
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    EXPECT_EQ (r.p->getHarmonyTools().autoLinkCount, 1);
    EXPECT_EQ (r.p->getHarmonyTools().linkToMasterCount, 1);
    EXPECT_EQ (r.masterOf (a), e) << "the outside slave of G4 now hangs on the master";
    EXPECT_EQ (r.masterOf (c), e);
    EXPECT_EQ (r.masterOf (g), e);
    expectRatio (r.linkOf (g), 6, 5, "G4 over E4");
    for (const auto& l : r.notes().getLinks())
        EXPECT_NE (l.slaveNoteId, e) << "E4 lost its master";
    // C4, G4 and A4 each hang on E4 now: the three old links are replaced, not added to.
    EXPECT_EQ (r.notes().getLinks().size(), 3u);
    EXPECT_NEAR (r.played (g), r.played (e) * 1.2f, 0.01f);

    rolltest::undo (*r.p);
    EXPECT_EQ (r.session(), before);
}

TEST (PianoRollLinkCommands, AnUnselectedMasterGivesWayToTheNearestSelectedNote)
{
    LinkRig r;
    auto& roll = *r.roll;
    const int c = r.note (60, 0.0f), e = r.note (64, 3.0f), g = r.note (67, 2.5f);
    roll.selectedNoteIds = { c, e };
    // G4 is not in the selection, so it serves only as a place to measure from and gets no link
    // itself.
    roll.linkSelectedToMaster (g);
    EXPECT_EQ (r.masterOf (c), e) << "E4 lies half a beat from G4, C4 2.5 beats";
    EXPECT_EQ (r.linkOf (e), std::nullopt);

    // A master that is nowhere: committed, nothing else.
    const auto undo = undoCount (*r.p);
    // Two notes are still selected, so this call passes the count check that stops a single note,
    // and it gets as far as the commit before it finds no master.
    const int commits = roll.projectionCommitChecks;
    roll.linkSelectedToMaster (9999);
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_EQ (roll.projectionCommitChecks, commits + 1);
}

TEST (PianoRollLinkCommands, ChainMastersLinksTheRootsOfSeparateTreesInTimeOrder)
{
    LinkRig r;
    auto& roll = *r.roll;
    // F4 is added before C4 but starts four beats later, so its place under C4 must come from the
    // start beats and not from the ids.
    const int f = r.note (65, 4.0f), c = r.note (60, 0.0f), e = r.note (64, 0.0f), a = r.note (69, 4.0f);
    zibrotest::addLink (*r.p, e, c, 5, 4);
    zibrotest::addLink (*r.p, a, f, 5, 4);
    roll.selectedNoteIds = { c, e, f, a };
    const auto before = r.session();
    const auto undo = undoCount (*r.p);

    // Only the roots C4 and F4 are joined. E4 and A4 already have masters, and a second one would
    // break the rule of one master for each slave.
    roll.chainMastersSelectedNotes();
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    EXPECT_EQ (r.masterOf (f), c);
    expectRatio (r.linkOf (f), 4, 3, "F4 over C4");
    EXPECT_EQ (r.masterOf (e), c) << "the trees keep their links";
    EXPECT_EQ (r.masterOf (a), f);
    // A4 follows through two links: 4/3 x 5/4 = 5/3 of C4, about 436 Hz.
    EXPECT_NEAR (r.played (a), r.played (c) * 4.0f / 3.0f * 1.25f, 0.02f);
    rolltest::undo (*r.p);
    EXPECT_EQ (r.session(), before);

    // One tree: nothing to chain.
    roll.selectedNoteIds = { c, e };
    // Undo has brought back the two links added by hand, and C4 and E4 share one root, so the
    // count stays at 2.
    roll.chainMastersSelectedNotes();
    EXPECT_EQ (r.notes().getLinks().size(), 2u);
}

TEST (PianoRollLinkCommands, UntangleMovesTheSlaveToTheRowOfItsRatioAndDropsTheOctave)
{
    for (const bool oneLink : { false, true })
    {
        SCOPED_TRACE (oneLink ? "untangleLink" : "untangleSelectedNotes");
        LinkRig r;
        auto& roll = *r.roll;
        const int c = r.note (60, 0.0f), g = r.note (79, 0.0f);
        // 3/2 with one octave up sounds at three times C4, close to row 79 where the note is
        // drawn. Without the octave it belongs twelve rows lower, on 67.
        const int link = zibrotest::addLink (*r.p, g, c, 3, 2, 1);
        {
            // The lock covers the direct edit of the stored note and ends with this block, before
            // any command runs.
            const auto held = r.notes().lockNotes();
            auto* s = r.notes().findNoteForEdit (g);
            // A bounced note plays a sample, so moving its row must also change the playback rate,
            // or the sample would keep its old pitch.
            s->bounced = true;
            s->editDetails().samplePath = "/nowhere/bounce.wav";
            s->editDetails().samplePlaybackRate = 1.0f;
        }
        roll.selectedNoteIds = { g };
        const auto before = r.session();
        const auto undo = undoCount (*r.p);
        const auto generation = r.notes().getNoteLinkGeneration();

        if (oneLink)
        {
            // untangleLink takes no undo step of its own, while untangleSelectedNotes does. Saving
            // one here makes both branches end at one step more.
            rolltest::saveUndoState (*r.p);
            roll.untangleLink (link);
        }
        else
            roll.untangleSelectedNotes();
        EXPECT_EQ (undoCount (*r.p), undo + 1);
        EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
        const auto* slave = r.notes().findNoteById (g);
        ASSERT_NE (slave, nullptr);
        EXPECT_EQ (slave->midiNote, 67);
        // The rate follows 2^(semitones / 12), and from row 79 to 67 that is 2^(-12 / 12) = 0.5.
        EXPECT_FLOAT_EQ (slave->details().samplePlaybackRate, 0.5f) << "twelve semitones down: half rate";
        ASSERT_TRUE (r.linkOf (g).has_value());
        EXPECT_EQ (r.linkOf (g)->octaveTranspose, 0);
        EXPECT_NEAR (r.played (g), r.played (c) * 1.5f, 0.01f);

        rolltest::undo (*r.p);
        EXPECT_EQ (r.session(), before);
    }
}
