// The lattice view painted on a processor with fixture notes: where the notes
// land, how they are coloured, the edges, the grid of other divisions, the
// footers, the fit, and the overlays fed from the processor's resolved
// geometry.

#include "LatticeRig.h"

#include "jichord/PrimeLattice.h"
#include "processor/Transport.h"
#include "harmony/ResolvedNoteGeometry.h"

#include <cmath>

namespace
{
using latticetest::LatticeRig;
namespace lv = zibro::latticeview;

// The height of a row in a grid of equilateral triangles with side 1, sin 60 degrees. The up-right
// neighbour of a node is half a step right and this much up; screen y grows downwards, hence the
// minus sign where it is used.
constexpr float sqrt3Half = 0.866f;

// A missing node ends this helper and marks the test as failed, but the caller carries on.
// Positions may be off by a hundredth of a pixel.
void expectAt (const LatticeView::PlacedNode* n, juce::Point<float> at)
{
    ASSERT_NE (n, nullptr);
    EXPECT_NEAR (n->position.x, at.x, 0.01f);
    EXPECT_NEAR (n->position.y, at.y, 0.01f);
}

// A node's fill, below its label.
juce::Colour fillOf (const juce::Image& image, const LatticeView::PlacedNode& n)
{
    return image.getPixelAt (juce::roundToInt (n.position.x), juce::roundToInt (n.position.y) + 8);
}

// Needed for text with characters outside ASCII, as the plain juce::String constructor does not
// read its bytes as UTF-8.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }
} // namespace

// C is zero fifths from the origin and 3:2 is one step to the right, so at zoom 1 the slave lands
// at (390, 226). Only the slave has a ratio: the master is the root, and being linked to does not
// fill it in.
TEST (LatticePlacement, AFifthLinkPutsTheSlaveOneThreeStepFromAHollowC)
{
    LatticeRig rig;
    const int master = rig.add (60);
    const int slave = rig.add (67, 1.0f);
    rig.link (slave, master, 3, 2);
    rig.paint();

    const auto* m = rig.placedNode (master);
    const auto* s = rig.placedNode (slave);
    expectAt (m, rig.origin());
    expectAt (s, rig.origin() + juce::Point<float> (rig.step(), 0));
    EXPECT_FALSE (m->hasRatio);
    EXPECT_TRUE (s->hasRatio);
    EXPECT_EQ (s->num, 3);
    EXPECT_EQ (s->den, 2);
    EXPECT_EQ (fillOf (rig.image, *s), juce::Colour (zibro::lattice::colourForPrime (3)));
    EXPECT_NE (fillOf (rig.image, *m), juce::Colour (0xFF6A6A78)) << "hollow: the grey only at alpha 0.18";
    EXPECT_EQ (rig.view->painted.edgeLabels, juce::StringArray (utf8 ("3\xe2\x86\x91")));
    // The literals are split after the sign because a hex escape takes in every hex digit that
    // follows it, and the 3, 5 or 7 would become part of the escape.
    EXPECT_EQ (rig.view->painted.axisLabels,
               juce::StringArray (utf8 ("\xc3\x97" "3 (P5)"), utf8 ("\xc3\x97" "5 (M3)"), utf8 ("\xc3\x97" "7 (h7)")));
}

// The lattice has no axis for the factor 2, so 2/1 moves the note nowhere and both nodes share one
// place. The node counts as linked all the same and is filled, but no prime above 2 gives it a
// colour of its own.
TEST (LatticePlacement, AnOctaveLinkSitsOnItsMasterInTheDefaultColour)
{
    LatticeRig rig;
    const int master = rig.add (60);
    const int slave = rig.add (72, 1.0f);
    rig.link (slave, master, 2, 1);
    rig.paint();
    const auto* s = rig.placedNode (slave);
    expectAt (s, rig.placedNode (master)->position);
    EXPECT_TRUE (s->hasRatio);
    EXPECT_EQ (lv::foldIntoOctave (s->num, s->den), std::make_pair (int64_t { 1 }, int64_t { 1 })) << "labelled 1/1";
    EXPECT_EQ (fillOf (rig.image, *s), juce::Colour (0xFF4EC8C8));
    EXPECT_TRUE (rig.view->painted.edgeLabels.isEmpty());
}

// Without links the place comes from the pitch class as a count of fifths from C: E is 4 steps
// right, F one left and C# five left. An offset of 21 cents moves the C to its up-right neighbour,
// while 2 cents leave it at the origin; neither gives it a ratio.
TEST (LatticePlacement, UnlinkedNotesByPitchClassAndCentsOffset)
{
    LatticeRig rig;
    const int sharp = rig.add (60, 0.0f, 1.0f, 21.0f);
    const int nearly = rig.add (60, 1.0f, 1.0f, 2.0f);
    const int e = rig.add (64, 2.0f);
    const int f = rig.add (65, 3.0f);
    const int cSharp = rig.add (61, 4.0f);
    rig.paint();
    const float s = rig.step();
    expectAt (rig.placedNode (sharp), rig.origin() + juce::Point<float> (0.5f * s, -sqrt3Half * s));
    EXPECT_FALSE (rig.placedNode (sharp)->hasRatio);
    expectAt (rig.placedNode (nearly), rig.origin());
    expectAt (rig.placedNode (e), rig.origin() + juce::Point<float> (4 * s, 0));
    expectAt (rig.placedNode (f), rig.origin() + juce::Point<float> (-s, 0));
    expectAt (rig.placedNode (cSharp), rig.origin() + juce::Point<float> (-5 * s, 0));
}

// Only the slave is muted. The master keeps its node, but the link has lost one end and is not
// labelled.
TEST (LatticePlacement, MutedNotesAndTheirLinksAreAbsent)
{
    LatticeRig rig;
    const int master = rig.add (60);
    const int slave = rig.add (67, 1.0f);
    rig.link (slave, master, 3, 2);
    rig.edit (slave, [] (Sonvale::Note& n) { n.muted = true; });
    rig.paint();
    EXPECT_EQ (rig.placedNode (slave), nullptr);
    EXPECT_NE (rig.placedNode (master), nullptr);
    EXPECT_TRUE (rig.view->painted.edgeLabels.isEmpty());
}

// The pitches follow the fifths folded into one octave above 60: i = 5 gives 35 modulo 12 = 11, so
// 71. Thirty links give a power of 3 that still fits in 64 bits; sixty do not, so the last note is
// placed but reports no ratio and a num of 1.
TEST (LatticePlacement, ALongChainOfFifthsPlacesItsEndWithoutARatio)
{
    LatticeRig rig;
    std::vector<int> ids { rig.add (60) };
    for (int i = 1; i <= 60; ++i)
    {
        ids.push_back (rig.add (60 + (7 * i) % 12, (float) i));
        rig.link (ids.back(), ids[ids.size() - 2], 3, 2);
    }
    rig.paint();
    const auto* end = rig.placedNode (ids.back());
    ASSERT_NE (end, nullptr);
    EXPECT_FALSE (end->hasRatio);
    EXPECT_EQ (end->num, 1);
    EXPECT_TRUE (rig.placedNode (ids[30])->hasRatio);
}

TEST (LatticePlacement, NineteenAndTwentyFourStepGrids)
{
    LatticeRig rig;
    zibrotest::setRawParameter (rig.p, "edoStepsPerOctave", 19.0f);
    // In an equal division A is at the origin, not C as in the harmonic map.
    const int a = rig.add (69);
    const int e = rig.add (76, 1.0f); // 7 semitones: step 11, the grid's fifth
    rig.paint();
    EXPECT_EQ (rig.view->painted.title, utf8 ("Lattice  \xe2\x80\x94  19-EDO isomorphic grid"));
    EXPECT_EQ (rig.view->painted.axisLabels, juce::StringArray ("+P5 (11\\19)", "+M3 (6\\19)"));
    expectAt (rig.placedNode (a), rig.origin());
    expectAt (rig.placedNode (e), rig.origin() + juce::Point<float> (rig.step(), 0));
    EXPECT_TRUE (rig.placedNode (a)->isEdo);
    // For a node of an equal division num holds the step number, not a numerator.
    EXPECT_EQ (rig.placedNode (e)->num, 11);
    EXPECT_EQ (rig.view->painted.footer,
               utf8 ("EDO isomorphic grid: each node is a step k\\N \xc2\xb7 right = +fifth, up-right = +third \xc2\xb7 edges = links."));
    rig.selection = { e };
    rig.paint();
    // 11 steps of 1200/19 cents are 694.7.
    EXPECT_EQ (rig.view->painted.footer, utf8 ("Selected:  11\\19  (694.7 \xc2\xa2)"));

    zibrotest::setRawParameter (rig.p, "edoStepsPerOctave", 24.0f);
    // Seven semitones would be 14 steps of 24, the grid's fifth and within reach. The step set on
    // the note takes precedence, and 3 is odd.
    rig.edit (e, [] (Sonvale::Note& n) { n.edoStep = 3; });
    rig.paint();
    expectAt (rig.placedNode (e), rig.origin()); // an odd class of 24 is out of reach
}

// The number of selected notes chooses the text: two show their interval, one shows its ratio, its
// links as a root or that it has none, and an empty selection shows the legend. 1200 * log2 (3/2)
// gives the 702.0 cents.
TEST (LatticeFooter, IntervalSelectedAndPlainTexts)
{
    LatticeRig rig;
    const int master = rig.add (60);
    const int slave = rig.add (67, 1.0f);
    rig.link (slave, master, 3, 2);
    const int lone = rig.add (62, 2.0f);
    const int root = rig.add (48, 3.0f);
    rig.link (rig.add (55, 3.0f), root, 3, 2);
    rig.link (rig.add (52, 3.0f), root, 5, 4);
    struct Case
    {
        std::set<int> selected;
        const char* footer;
    };
    const Case cases[] {
        { { master, slave }, "Interval:  702.0 \xc2\xa2" },
        { { slave }, "Selected:  3/2  (702.0 \xc2\xa2)" },
        { { master }, "Selected:  1/1  (root of 1 link)" },
        { { root }, "Selected:  1/1  (root of 2 links)" },
        { { lone }, "Selected note is on the plain 12-TET grid (no harmonic link)." },
        { {}, "Solid = JI-linked \xc2\xb7 hollow = 12-TET \xc2\xb7 edges = links (by prime). Drag one node onto another to link them." },
    };
    // The footer text is made while painting, so each selection needs its own paint before it is
    // read.
    for (const auto& c : cases)
    {
        rig.selection = c.selected;
        rig.paint();
        EXPECT_EQ (rig.view->painted.footer, utf8 (c.footer));
    }
    EXPECT_EQ (rig.view->painted.title, utf8 ("Lattice  \xe2\x80\x94  harmonic map"));
}

// With no notes there is nothing to frame, so the request stays pending until a paint finds some.
TEST (LatticeFit, WaitsForNotesThenFramesThem)
{
    LatticeRig rig;
    rig.view->fitRequested = true;
    rig.paint();
    EXPECT_TRUE (rig.view->fitRequested);
    const int c = rig.add (60);
    const int e = rig.add (64, 1.0f);
    rig.paint();
    EXPECT_FALSE (rig.view->fitRequested);
    // The paint before this one worked out the zoom and pan; this one places the nodes with them.
    rig.paint();
    const auto centre = (rig.placedNode (c)->position + rig.placedNode (e)->position) / 2.0f;
    EXPECT_NEAR (centre.x, 300.0f, 0.5f);
    EXPECT_NEAR (centre.y, 226.0f, 0.5f);
    // C and E are 4 fifths apart in one row, 4 * 90 = 360 pixels at zoom 1. Filling 82 percent of
    // the 600 pixel width gives a zoom of 1.37, inside the limits of 0.3 and 4.
    EXPECT_NEAR (rig.view->zoom, juce::jlimit (0.3f, 4.0f, 600 * 0.82f / 360.0f), 1e-4f);
}

// The overlays read the frequencies of one resolved-geometry snapshot.
TEST (LatticeOverlays, DriftAndPumpFromTheProcessorsSolvedFrequencies)
{
    LatticeRig rig;
    // C4 -> G4 (3:2) -> D4 (3:4) -> A4 (3:2) -> C5 (6:5): a syntonic comma up.
    const int c4 = rig.add (60, 0.0f);
    const int g4 = rig.add (67, 1.0f);
    const int d4 = rig.add (62, 2.0f);
    const int a4 = rig.add (69, 3.0f);
    const int c5 = rig.add (72, 4.0f);
    // 3/2 * 3/4 * 3/2 * 6/5 = 81/40. Less the octave between the two Cs this is 81/80, the 21.506
    // cents expected from both overlays.
    rig.link (g4, c4, 3, 2);
    rig.link (d4, g4, 3, 4);
    rig.link (a4, d4, 3, 2);
    rig.link (c5, a4, 6, 5);
    rig.paint();

    lv::NotesById byId;
    // Kept in a local because byId points into this list; releasing it early could leave the
    // pointers dangling.
    const auto timeline = rig.notes().getTimelineNotesShared();
    for (const auto& n : *timeline)
        byId[n.id] = &n;
    const auto snapshot = rig.notes().getResolvedNoteGeometrySnapshot();
    // A note that the snapshot does not have gets frequency 0, which the overlays take as
    // unsolved.
    const lv::FrequencyOf frequencyOf = [&] (int id) {
        const auto g = snapshot->find (id);
        return g ? g->actualFrequency : 0.0f;
    };
    const auto pump = lv::computeCommaPump (rig.view->placed, byId, frequencyOf);
    // Five onsets make five segments, with four arrows between them. The last C is sharp against
    // the first, so this time there is a value for the pump.
    ASSERT_EQ (pump.segs.size(), 5u);
    ASSERT_TRUE (pump.pumpCents);
    EXPECT_NEAR (*pump.pumpCents, 21.506, 0.05);
    EXPECT_EQ (pump.arrows.size(), 4u);

    const auto drift = lv::computeCommaDrift (rig.view->placed, byId, frequencyOf);
    // C, G, D, A and C: only pitch class 0 occurs twice, so there is a single line.
    ASSERT_EQ (drift.size(), 1u) << "the two Cs";
    EXPECT_EQ (drift[0].pitchClass, 0);
    EXPECT_NEAR (drift[0].spreadCents, 21.506, 0.05);

    // The same paint with every overlay on draws them over the links.
    rig.view->showCommaDrift = rig.view->showCommaPump = rig.view->showSheets = true;
    rig.paint();
    EXPECT_EQ (rig.view->placed.size(), 5u);
}

TEST (LatticePlacement, WeightedLayoutAndTheNotesUnderThePlayhead)
{
    LatticeRig rig;
    const int master = rig.add (60, 0.0f, 1.0f);
    const int seventh = rig.add (70, 1.0f, 1.0f);
    rig.link (seventh, master, 7, 4);
    rig.paint();
    // The axes are in the order 3, 5, 7, so index 2 is the one a 7/4 link moves along.
    const auto standard = zibro::lattice::standardProjection().axes[2];
    expectAt (rig.placedNode (seventh), rig.origin() + juce::Point<float> (standard.x, standard.y) * rig.step());
    EXPECT_EQ (rig.placedNode (seventh)->highPrime, 7);
    // The plane position is where the node would be without its 7, here on the master at the
    // origin.
    EXPECT_EQ (rig.placedNode (seventh)->planePosition, rig.origin());

    rig.view->weightedLayout = true;
    auto& transport = rig.p.getTransport();
    transport.setPreviewPlaying (true);
    // Beat 1.5 is inside the seventh, which lasts from 1 to 2, and past the master, which lasts
    // from 0 to 1.
    transport.setPreviewPlayheadBeat (1.5);
    rig.paint();
    const auto weighted = zibro::lattice::weightedProjection().axes[2];
    expectAt (rig.placedNode (seventh), rig.origin() + juce::Point<float> (weighted.x, weighted.y) * rig.step());
    EXPECT_TRUE (rig.placedNode (seventh)->sounding);
    EXPECT_FALSE (rig.placedNode (master)->sounding) << "ended at beat 1";
    transport.setPreviewPlaying (false);
}
