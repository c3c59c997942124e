// The pure steps of the link commands and auto-tune, without a processor:
// the ratio a link gets from two frequencies, the link orders of auto link
// and chain masters, the stand-in master, the crossing links, untangled
// keys, and auto-tune's chords and lone notes.

#include "pianoroll/HarmonicLinkSteps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace ls = pianoroll::linksteps;
using Sonvale::IntervalRatio;

// Equal-tempered pitch of a MIDI key in Hz, so that the cases can be written as keys.
float tet (int midi) { return ls::twelveTetHz (midi); }

// Settings that pick the ratio from the given intervals.
Sonvale::harmony::RatioSearchSettings snapping (std::vector<IntervalRatio> active)
{
    Sonvale::harmony::RatioSearchSettings s;
    s.useIntervalSnapping = true;
    s.activeIntervals = std::move (active);
    return s;
}

// Settings that search the harmonics up to the given number, with no interval set.
Sonvale::harmony::RatioSearchSettings harmonics (int most)
{
    Sonvale::harmony::RatioSearchSettings s;
    s.useIntervalSnapping = false;
    s.maxHarmonics = most;
    return s;
}

// Holds nothing wider than a fifth, so larger distances can be met only by shifting by octaves.
const std::vector<IntervalRatio> thirdsAndFifths { { 1, 1 }, { 6, 5 }, { 5, 4 }, { 4, 3 }, { 3, 2 } };
} // namespace

TEST (HarmonicLinkSteps, TheRatioComesFromTheIntervalSetOrTheMastersHarmonics)
{
    auto sub = snapping (thirdsAndFifths);
    sub.useAutoSubIntervals = true;
    // Copied after the automatic sub-intervals are switched on, so the custom case shows that an
    // explicit list takes precedence over them.
    auto customSub = sub;
    customSub.subIntervals = { { 3, 4 } };
    struct Case
    {
        const char* what;
        Sonvale::harmony::RatioSearchSettings settings;
        float slaveHz, masterHz;
        IntervalRatio want;
    };
    // Slave over master is the ratio sought. C4 under E4 is about 0.794: turned-over pairs offer
    // 4/5 = 0.8, while the plain set comes closest with 3/2 taken an octave down, 0.75. In the
    // last case 10000 / 20 = 500, far above the 64 that six octaves reach, so the result falls
    // back to 1/1.
    const Case cases[] = {
        { "E4 over C4 snaps to 5/4", snapping (thirdsAndFifths), tet (64), tet (60), { 5, 4 } },
        { "an octave up is searched", snapping (thirdsAndFifths), tet (76), tet (60), { 5, 4 } },
        { "the first of equal errors wins", snapping ({ { 2, 1 }, { 1, 1 } }), tet (72), tet (60), { 2, 1 } },
        { "sub-intervals off: the set as it is", snapping (thirdsAndFifths), tet (60), tet (64), { 3, 2 } },
        { "slave below: every pair turned over", sub, tet (60), tet (64), { 4, 5 } },
        { "slave above: the set as it is", sub, tet (64), tet (60), { 5, 4 } },
        { "a custom sub list is taken as it is", customSub, tet (60), tet (64), { 3, 4 } },
        { "no candidates: 1/1", snapping ({}), tet (64), tet (60), { 1, 1 } },
        { "non-ratios are skipped", snapping ({ { 0, 1 }, { 3, 0 } }), tet (64), tet (60), { 1, 1 } },
        { "no frequency: 1/1", snapping (thirdsAndFifths), 0.0f, tet (60), { 1, 1 } },
        { "a twelfth with 16 harmonics: 3/1", harmonics (16), tet (67), tet (48), { 3, 1 } },
        { "a major third two octaves up: 5/1", harmonics (16), tet (76), tet (48), { 5, 1 } },
        { "harmonics 0 act as 1", harmonics (0), tet (67), tet (48), { 1, 1 } },
        { "negative harmonics act as 1", harmonics (-4), tet (67), tet (48), { 1, 1 } },
        { "beyond six octaves nothing fits", harmonics (1), 10000.0f, 20.0f, { 1, 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ls::chooseLinkRatio (c.settings, c.slaveHz, c.masterHz), c.want) << c.what;

    // 5/4 from a 12-TET C4 lies 2.6 Hz below a 12-TET E4.
    EXPECT_NEAR (tet (64) - tet (60) * 1.25f, 2.6f, 0.05f);
}

// The notes come in neither id nor pitch order. A step reads slave, master, slave Hz, master Hz:
// unstacked, both upper notes hang on C4, the lowest; stacked, each hangs on the next one below,
// so G4 goes to E4.
TEST (HarmonicLinkSteps, AutoLinkGoesByFrequencyFromTheLowestOrStacked)
{
    const std::vector<ls::PitchedNote> notes { { 3, tet (67) }, { 1, tet (64) }, { 2, tet (60) } };
    EXPECT_EQ (ls::autoLinkSteps (notes, false),
               (std::vector<ls::LinkStep> { { 1, 2, tet (64), tet (60) }, { 3, 2, tet (67), tet (60) } }));
    EXPECT_EQ (ls::autoLinkSteps (notes, true),
               (std::vector<ls::LinkStep> { { 1, 2, tet (64), tet (60) }, { 3, 1, tet (67), tet (64) } }));
    EXPECT_TRUE (ls::autoLinkSteps ({ { 1, 440.0f } }, false).empty());
}

// Sorted by start the ids run 2, 5, 7, and each root hangs on the one before it. The third value
// of each note is carried into the step, slave's first.
TEST (HarmonicLinkSteps, ChainedRootsGoByStartEqualStartsKeepTheirOrder)
{
    const std::vector<ls::TimedNote> roots { { 5, 4.0f, 1.0f }, { 2, 0.0f, 2.0f }, { 7, 4.0f, 3.0f } };
    EXPECT_EQ (ls::chainRootSteps (roots),
               (std::vector<ls::LinkStep> { { 5, 2, 1.0f, 2.0f }, { 7, 5, 3.0f, 1.0f } }));
    EXPECT_TRUE (ls::chainRootSteps ({ roots[0] }).empty());
}

// A matching key outweighs distance in time: for key 67 at beat 0, candidate 4 wins from 9 beats
// away over candidate 1, which starts right there on another key. An empty list gives -1.
TEST (HarmonicLinkSteps, AStandInMasterIsTheNearestInTimeAndPitchFirstOnTies)
{
    const std::vector<ls::MasterCandidate> candidates { { 1, 60, 0.0f }, { 2, 64, 2.0f }, { 3, 64, 2.0f }, { 4, 67, 9.0f } };
    EXPECT_EQ (ls::nearestMasterStandIn (candidates, 64, 3.0f), 2) << "same key, 1 beat away; the first of two";
    EXPECT_EQ (ls::nearestMasterStandIn (candidates, 62, 0.5f), 1) << "no key matches: time decides";
    EXPECT_EQ (ls::nearestMasterStandIn (candidates, 67, 0.0f), 4) << "the same key 9 beats away beats 1000";
    EXPECT_EQ (ls::nearestMasterStandIn ({}, 60, 0.0f), -1);
}

TEST (HarmonicLinkSteps, CrossingLinksAreSeenFromTheNoteOutside)
{
    auto link = [] (int slave, int master) {
        Sonvale::HarmonicLink l;
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        return l;
    };
    const std::set<int> selected { 1, 2, 3 };
    // The last argument is the master, so links that touch note 2 drop out. Of the rest, 9 to 3
    // and 1 to 6 cross the edge of the selection; the flag is true where the outside note is the
    // slave.
    const auto got = ls::crossingMigrations ({ link (9, 3), link (2, 8), link (2, 1), link (7, 2), link (9, 6), link (1, 6) },
                                             selected, 2);
    EXPECT_EQ (got, (std::vector<ls::Migration> { { 9, true }, { 6, false } }))
        << "inside links, links of the master and links outside are left out";
}

TEST (HarmonicLinkSteps, AnUntangledSlaveMovesToTheKeyItsRatioGives)
{
    // 60 + 12 log2 (3/2) = 67.02, rounded to 67. A harmonic of 0 has no ratio and gives no key.
    EXPECT_EQ (ls::untangledSlaveKey (60, 3, 2), 67);
    EXPECT_EQ (ls::untangledSlaveKey (60, 5, 4), 64);
    EXPECT_EQ (ls::untangledSlaveKey (120, 16, 1), 127) << "clamped";
    EXPECT_EQ (ls::untangledSlaveKey (0, 1, 64), 0) << "clamped";
    EXPECT_EQ (ls::untangledSlaveKey (60, 0, 2), std::nullopt);
    // The old key comes before the new one: 79 to 67 is an octave down and halves the rate, and 60
    // to 72 doubles it.
    EXPECT_FLOAT_EQ (ls::transposedPlaybackRate (1.0f, 79, 67), 0.5f);
    EXPECT_FLOAT_EQ (ls::transposedPlaybackRate (0.8f, 60, 72), 1.6f);
}

namespace
{
// Takes a length but stores the end, so a one-beat note at 2 ends at 3.
ls::TuneNote tn (int id, int midi, float start, float length)
{
    return { id, midi, tet (midi), start, start + length };
}
// The same grid step at any beat, which makes half a step 0.5 for the same-start grouping.
float oneBeatGrid (float) { return 1.0f; }
} // namespace

TEST (HarmonicLinkSteps, AutoTuneCutsChordsAndHangsLoneNotesOnTheRootBefore)
{
    // C4 E4 G4 at 0 and A4 at 2, one beat each, given out of order.
    const std::vector<ls::TuneNote> triadAndA { tn (4, 69, 2.0f, 1.0f), tn (3, 67, 0.0f, 1.0f), tn (1, 60, 0.0f, 1.0f),
                                                tn (2, 64, 0.0f, 1.0f) };
    auto plan = ls::planAutoTune (triadAndA, ls::ChordGrouping::overlapping, false, oneBeatGrid);
    // A note on its own counts as a chord here, so the triad and the A4 make two.
    EXPECT_EQ (plan.chords, 2);
    EXPECT_EQ (plan.links, (std::vector<ls::LinkStep> { { 2, 1, tet (64), tet (60) }, { 3, 1, tet (67), tet (60) },
                                                        { 4, 1, tet (69), tet (60) } }));
    plan = ls::planAutoTune (triadAndA, ls::ChordGrouping::overlapping, true, oneBeatGrid);
    EXPECT_EQ (plan.links[1], (ls::LinkStep { 3, 2, tet (67), tet (64) })) << "stacked: G4 under E4";
    EXPECT_EQ (plan.links[2].masterId, 1) << "a lone note still hangs on the root";

    // A held C3 that starts first takes both triads: members join against the anchor only.
    plan = ls::planAutoTune ({ tn (1, 48, 0.0f, 8.0f), tn (2, 60, 0.0f, 1.0f), tn (3, 64, 0.0f, 1.0f),
                               tn (4, 62, 4.0f, 1.0f), tn (5, 65, 4.0f, 1.0f) },
                             ls::ChordGrouping::overlapping, false, oneBeatGrid);
    // D4 and F4 never sound together with C4 and E4, but all four overlap the C3 that anchors the
    // chord.
    EXPECT_EQ (plan.chords, 1);
    ASSERT_EQ (plan.links.size(), 4u);
    for (const auto& l : plan.links)
        EXPECT_EQ (l.masterId, 1);

    // A lone note before the first chord hangs on that chord's root, one after two chords on the later root.
    plan = ls::planAutoTune ({ tn (9, 72, 0.0f, 0.5f), tn (1, 60, 2.0f, 1.0f), tn (2, 64, 2.0f, 1.0f),
                               tn (3, 55, 4.0f, 1.0f), tn (4, 59, 4.0f, 1.0f), tn (8, 74, 6.0f, 1.0f) },
                             ls::ChordGrouping::overlapping, false, oneBeatGrid);
    // Two real chords and two lone notes. Links inside the chords are listed first and those of
    // the lone notes after them, whatever their start.
    EXPECT_EQ (plan.chords, 4);
    EXPECT_EQ (plan.links, (std::vector<ls::LinkStep> { { 2, 1, tet (64), tet (60) }, { 4, 3, tet (59), tet (55) },
                                                        { 9, 1, tet (72), tet (60) }, { 8, 3, tet (74), tet (55) } }));

    // Without a chord of two notes nothing is linked.
    plan = ls::planAutoTune ({ tn (1, 60, 0.0f, 1.0f), tn (2, 64, 2.0f, 1.0f) }, ls::ChordGrouping::overlapping, false,
                             oneBeatGrid);
    EXPECT_EQ (plan.chords, 2);
    // Both groups hold one note, so there is no chord root for either to hang on.
    EXPECT_TRUE (plan.links.empty());
}

TEST (HarmonicLinkSteps, SameStartJoinsWithinHalfAGridStepAndNearlyEqualStartsGoByPitch)
{
    auto plan = ls::planAutoTune ({ tn (1, 64, 0.0f, 0.1f), tn (2, 60, 0.4f, 0.1f) }, ls::ChordGrouping::sameStart, false,
                                  oneBeatGrid);
    // The notes don't overlap, but 0.4 is within the half step of 0.5. The pair below overlaps and
    // still stays apart, as 0.6 is beyond it.
    EXPECT_EQ (plan.chords, 1);
    EXPECT_EQ (plan.links, (std::vector<ls::LinkStep> { { 1, 2, tet (64), tet (60) } })) << "the lower note is the root";
    plan = ls::planAutoTune ({ tn (1, 60, 0.0f, 2.0f), tn (2, 64, 0.6f, 2.0f) }, ls::ChordGrouping::sameStart, false,
                             oneBeatGrid);
    EXPECT_EQ (plan.chords, 2);
    EXPECT_TRUE (plan.links.empty());

    // G4 starting a hair before C4 still comes after it: the anchor is C4 and only
    // the notes overlapping C4 join (the short G4 does not reach the late A4).
    plan = ls::planAutoTune ({ tn (1, 67, 0.0f, 0.2f), tn (2, 60, 0.0005f, 1.0f), tn (3, 69, 0.5f, 1.0f) },
                             ls::ChordGrouping::overlapping, false, oneBeatGrid);
    // C4 lasts to 1.0005 and reaches the A4 at 0.5, while G4 ends at 0.2. With G4 as the anchor
    // the A4 would fall into a chord of its own.
    EXPECT_EQ (plan.chords, 1);
    EXPECT_EQ (plan.links, (std::vector<ls::LinkStep> { { 1, 2, tet (67), tet (60) }, { 3, 2, tet (69), tet (60) } }));
}
