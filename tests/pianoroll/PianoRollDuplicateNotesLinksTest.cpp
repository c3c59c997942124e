// Links and CC points copied with duplicated notes, and a render thread reading while duplicates write.

#include "DuplicateNotesTestRig.h"

using namespace duplicatenotestest;

// Three selected notes fill beats 0 to 3, so their copies start 3 beats later. A link is copied
// when both of its ends are among the sources, and the copy then joins the two copies, not a copy
// and a source.
TEST (PianoRollDuplicateNotes, LinksAmongTheSourcesAreCopiedWithTheirHarmonicsAndOctave)
{
    DuplicateRig r;
    auto& roll = *r.roll;
    roll.autoLinkEnabled = false;
    roll.snapDivision = 1;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 67, 1.0f, 1.0f);
    const auto c = zibrotest::addStoredNote (*r.p, 79, 2.0f, 1.0f);
    const auto outside = zibrotest::addStoredNote (*r.p, 48, 10.0f, 1.0f);
    // The arguments run slave, master, slave harmonic, master harmonic and, where given, octave.
    // The third link makes a selected note the slave of one that stays unselected.
    zibrotest::addLink (*r.p, b.id, a.id, 3, 2);
    zibrotest::addLink (*r.p, c.id, a.id, 3, 2, 1);
    zibrotest::addLink (*r.p, a.id, outside.id, 2, 1);
    roll.selectedNoteIds = { a.id, b.id, c.id };
    r.press (false);

    const auto copies = r.selected();
    ASSERT_EQ (copies.size(), 3u);
    EXPECT_FLOAT_EQ (copies[0].startBeat, 3.0f);
    const auto* toB = zibrotest::linkBetween (r.notes(), copies[1].id, copies[0].id);
    const auto* toC = zibrotest::linkBetween (r.notes(), copies[2].id, copies[0].id);
    ASSERT_NE (toB, nullptr);
    ASSERT_NE (toC, nullptr);
    EXPECT_EQ (std::make_pair (toB->slaveHarmonic, toB->masterHarmonic), std::make_pair (3, 2));
    EXPECT_EQ (toC->octaveTranspose, 1);
    // This holds although the copy of a loses its master: a follows MIDI 48 at 2/1, which is the
    // pitch of MIDI 60, its own note number. The copied 3/2 link with one octave up therefore
    // starts from the same frequency.
    EXPECT_NEAR (r.notes().getActualNoteFrequency (copies[2].id), r.notes().getActualNoteFrequency (c.id), 0.01)
        << "the copy sounds as its source";
    EXPECT_TRUE (r.mastersOf (copies[0].id).empty()) << "the link to the outside master is not copied";
}

// Runs all four settings on one linked and one free note, whose span of beats 0 to 2 puts the
// copies at beats 2 and 3. The linked note's master is left unselected, so a link to it can come
// from inheriting but not from copying links among the sources.
TEST (PianoRollDuplicateNotes, AutoLinkTiesCopiesToTheirSourcesOrInheritsTheirMasters)
{
    struct Case
    {
        bool autoLink, inherit;
    };
    for (const auto& k : { Case { false, false }, Case { false, true }, Case { true, false }, Case { true, true } })
    {
        DuplicateRig r;
        auto& roll = *r.roll;
        roll.autoLinkEnabled = k.autoLink;
        roll.snapDivision = 1;
        const auto master = zibrotest::addStoredNote (*r.p, 48, 10.0f, 1.0f);
        const auto slave = zibrotest::addStoredNote (*r.p, 55, 0.0f, 1.0f);
        const auto free = zibrotest::addStoredNote (*r.p, 64, 1.0f, 1.0f, 0, 30.0f);
        zibrotest::addLink (*r.p, slave.id, master.id, 3, 2);
        roll.selectedNoteIds = { slave.id, free.id };
        r.press (k.inherit);

        const auto copies = r.selected();
        ASSERT_EQ (copies.size(), 2u);
        const int slaveCopy = copies[0].id, freeCopy = copies[1].id;
        const auto what = std::string ("autoLink ") + (k.autoLink ? "on" : "off") + (k.inherit ? " inherit" : "");
        // Without Auto-Link the request to inherit has no effect, and the free copy keeps its 30
        // cents because no link sets its pitch.
        if (! k.autoLink)
        {
            EXPECT_TRUE (r.mastersOf (slaveCopy).empty()) << what;
            EXPECT_TRUE (r.mastersOf (freeCopy).empty()) << what;
            EXPECT_FLOAT_EQ (copies[1].centsOffset, 30.0f) << what;
            continue;
        }
        // A free note has no master to hand on, so its copy is tied to the source even when
        // inheriting is asked for.
        EXPECT_EQ (r.mastersOf (freeCopy).count (free.id), 1u) << what;
        // Comparing the whole map also proves that an inheriting copy gets no second link to its
        // source. Otherwise the copy hangs on the source, which in turn follows the master.
        if (k.inherit)
            EXPECT_EQ (r.mastersOf (slaveCopy), (std::map<int, std::pair<int, int>> { { master.id, { 3, 2 } } }))
                << what;
        else
            EXPECT_EQ (r.mastersOf (slaveCopy).count (slave.id), 1u) << what;
    }
}

TEST (PianoRollDuplicateNotes, CCPointsOfTheSpanReappearAfterItAndEmptySpansDoNothing)
{
    // Ids apart from positions: the first of three tracks removed.
    DuplicateRig r (3);
    auto& roll = *r.roll;
    roll.snapDivision = 1;
    // Afterwards the tracks at positions 0 and 1 carry the ids 1 and 2, so code that mixes up
    // position and id would write to the wrong lane and fail below.
    r.p->getTrackSettings().removeTrack (0);
    std::vector<int> ids;
    for (const auto& t : r.p->getTrackSettings().getTracks())
        ids.push_back (t.id);
    ASSERT_EQ (ids, (std::vector<int> { 1, 2 }));
    const std::vector<Point> own { { 0.0f, 0.5f }, { 9.0f, 0.2f }, { 10.0f, 0.8f }, { 14.0f, 0.4f }, { 20.0f, 0.1f } };
    const std::vector<Point> other { { 0.0f, 0.3f }, { 2.0f, 0.1f }, { 13.0f, 0.9f }, { 17.0f, 0.7f } };
    setLane (*r.p, ids[0], 1, own);
    setLane (*r.p, ids[1], 74, other);
    zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f, ids[0]);

    // A time selection over no note: nothing at all.
    r.timeSelection (30.0f, 34.0f);
    // Cleared after the setup, so that whatever the log holds next comes from the press.
    r.log.clear();
    r.press (false);
    EXPECT_EQ (r.notes().getNotes().size(), 1u);
    EXPECT_TRUE (r.log.empty());
    EXPECT_FLOAT_EQ (r.ruler.selectionStartBeat, 30.0f);
    expectPoints (pointsOf (*r.p, ids[1], 74), other, "untouched");

    r.timeSelection (8.0f, 12.0f);
    r.press (false);
    // Built from the points as they were before the press, because the expected values at the
    // copy's edges are the old curve's values at beats 8 and 12. The points at 9 and 10 reappear
    // at 13 and 14; those behind beat 16 are not pushed on as later notes are.
    MidiCC::Lane ownLane, otherLane;
    ownLane.points = own;
    otherLane.points = other;
    expectPoints (pointsOf (*r.p, ids[0], 1),
                  { { 0.0f, 0.5f }, { 9.0f, 0.2f }, { 10.0f, 0.8f }, { 12.0f, ownLane.getValueAtBeat (8.0f) },
                    { 13.0f, 0.2f }, { 14.0f, 0.8f }, { 16.0f, ownLane.getValueAtBeat (12.0f) }, { 20.0f, 0.1f } },
                  "8..12 copied to 12..16, the old 14 replaced, beat 0 and 20 kept");
    expectPoints (pointsOf (*r.p, ids[1], 74),
                  { { 0.0f, 0.3f }, { 2.0f, 0.1f }, { 12.0f, otherLane.getValueAtBeat (8.0f) },
                    { 16.0f, otherLane.getValueAtBeat (12.0f) }, { 17.0f, 0.7f } },
                  "another track's lane: its boundary values, points outside 12..16 untouched");

    rolltest::undo (*r.p);
    expectPoints (pointsOf (*r.p, ids[0], 1), own, "undone");
}

// Three kinds of data are rewritten while another thread renders them. The final counts show that
// no press was lost or doubled.
TEST (PianoRollDuplicateNotes, ARenderThreadReadsWhileDuplicatesWriteNotesLinksAndLanes)
{
    DuplicateRig r (2);
    auto& roll = *r.roll;
    roll.snapDivision = 1;
    for (int i = 0; i < 40; ++i)
    {
        const auto n = zibrotest::addStoredNote (*r.p, 48 + i % 24, (float) i * 0.05f, 0.5f, i % 2);
        // Odd notes follow the even note stored just before them, which lies on the other track.
        // Taking n.id - 1 as the master relies on ids being handed out one after another.
        if (i % 2 == 1)
            zibrotest::addLink (*r.p, n.id, n.id - 1, 3, 2);
    }
    // These start at beat 10, behind the span, and are pushed 4 beats by every press. They never
    // come inside the moving selection, so a press copies 40 notes and no more.
    for (int i = 0; i < 30; ++i)
        zibrotest::addStoredNote (*r.p, 72, 10.0f + (float) i, 0.5f, i % 2);
    std::vector<Point> dense;
    for (int i = 0; i < 4000; ++i)
        dense.push_back ({ (float) i * 0.01f, (float) (i % 100) / 100.0f });
    setLane (*r.p, 0, 1, dense);
    setLane (*r.p, 1, 74, dense);

    rolltest::prepareToPlay (*r.p, 48000.0, 256);
    rolltest::transportOf (*r.p).startPreviewTransport (false);
    {
        // Declared in its own block so that the renderer is destroyed before releaseResources is
        // called on the processor it reads.
        rolltest::BackgroundRender renderer (*r.p);
        r.timeSelection (0.0f, 4.0f);
        for (int i = 0; i < 3; ++i)
        {
            r.press (i == 1);
            // Lets at least two blocks pass between presses, so that the writes are really
            // interleaved with reading.
            renderer.waitForBlocks (2);
        }
        roll.autoLinkEnabled = false;
        r.press (false);
        EXPECT_GT (renderer.blocks(), 0);
    }
    rolltest::releaseResources (*r.p);
    // 40 notes in the span plus 30 later ones, then four presses with 40 copies each: 230. The
    // selection moves 4 beats a press, from 0 to 16.
    EXPECT_EQ (r.notes().getNotes().size(), 70u + 4u * 40u);
    EXPECT_FLOAT_EQ (r.ruler.selectionStartBeat, 16.0f);
}
