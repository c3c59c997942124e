// Links carried to the knife's parts and the pressed note alone; a cut clip-note instance in every pass is in
// PianoRollKnifeClipPassesTest.cpp.

#include "KnifeTestRig.h"

using namespace knifetest;

TEST (PianoRollKnife, LinksReachTheCutNotesPartsWithTheirRatiosAndMakeNoCycle)
{
    KnifeRig r;
    const int master = r.add (48, 0.0f, 8.0f);  // cut
    const int early = r.add (55, 1.0f, 1.0f);   // before the cut: stays on the left part
    const int late = r.add (67, 5.0f, 1.0f);    // after the cut: follows the right part
    const int outside = r.add (40, 0.0f, 2.0f); // the uncut master of a cut slave
    const int slave = r.add (64, 2.0f, 4.0f);   // cut
    const int above = r.add (36, 0.0f, 1.0f);   // the cut master's own master
    for (const auto& [s, m, sh, mh, oct] : { std::tuple { early, master, 3, 2, 0 }, std::tuple { late, master, 3, 1, 0 },
                                             std::tuple { slave, outside, 1, 1, 2 }, std::tuple { master, above, 2, 1, 0 } })
        zibrotest::addLink (r.notes(), s, m, sh, mh, oct);
    r.roll->selectedNoteIds = { master, slave };

    r.pressAt (4.0f, 48);

    const auto masters = r.onKey (48);
    const auto slaves = r.onKey (64);
    ASSERT_EQ (masters.size(), 2u);
    ASSERT_EQ (slaves.size(), 2u);
    const int rightMaster = masters[1].id, rightSlave = slaves[1].id;
    EXPECT_NE (r.linkBetween (early, master), nullptr);
    EXPECT_EQ (r.linkBetween (late, master), nullptr);
    const auto* moved = r.linkBetween (late, rightMaster);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->slaveHarmonic, 3);
    EXPECT_EQ (moved->masterHarmonic, 1);
    EXPECT_EQ (moved->octaveTranspose, 0);
    // The cut slave: both parts are slaves of the uncut master, with its ratio.
    for (const int part : { slave, rightSlave })
    {
        const auto* l = r.linkBetween (part, outside);
        ASSERT_NE (l, nullptr) << part;
        EXPECT_EQ (l->slaveHarmonic, 1);
        EXPECT_EQ (l->masterHarmonic, 1);
        EXPECT_EQ (l->octaveTranspose, 2);
    }
    // The cut master is the slave of an uncut note: so is its right part.
    EXPECT_NE (r.linkBetween (master, above), nullptr);
    EXPECT_NE (r.linkBetween (rightMaster, above), nullptr);
    EXPECT_TRUE (r.linksAcyclic());
    EXPECT_EQ (r.roll->selectedNoteIds, (std::set<int> { master, slave, rightMaster, rightSlave }));

    rolltest::undo (*r.p);
    EXPECT_EQ (r.onKey (48).size(), 1u);
    EXPECT_EQ (r.onKey (64).size(), 1u);
    EXPECT_EQ (r.notes().getLinks().size(), 4u);
    EXPECT_NE (r.linkBetween (late, master), nullptr);
}

TEST (PianoRollKnife, OnlyThePressedNoteIsCutWhenItIsNotSelected)
{
    KnifeRig r;
    const int a = r.add (60, 0.0f, 4.0f);
    const int b = r.add (62, 0.0f, 4.0f);
    r.roll->selectedNoteIds = { b };
    r.pressAt (2.0f, 60);
    EXPECT_EQ (r.onKey (60).size(), 2u);
    EXPECT_EQ (r.onKey (62).size(), 1u);
    r.roll->selectedNoteIds = { a, b };
    r.pressAt (3.0f, 62);
    EXPECT_EQ (r.onKey (62).size(), 2u);
    EXPECT_EQ (r.onKey (60).size(), 2u); // a ends at 2 now: the cut at 3 misses it
}
