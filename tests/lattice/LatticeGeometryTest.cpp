// The lattice view's geometry without a view: chain ratios, fifths of a root,
// grid coordinates of equal divisions, the links of clip notes, and the three
// overlays on small fixtures.

#include "lattice/LatticeGeometry.h"

#include "model/Clip.h"
#include "model/TimelineProjection.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace lv = zibro::latticeview;
using Sonvale::HarmonicLink;
using Sonvale::Note;

// Slave comes before master, and the ratio reads as the slave's pitch over its master's: link (2,
// 1, 3, 2) puts note 2 at 3/2 of note 1. The octave argument multiplies that ratio by a power of
// two, so 5/4 with octave 1 becomes 5/2.
HarmonicLink link (int slave, int master, int sh, int mh, int octave = 0)
{
    return { 0, slave, master, sh, mh, octave };
}

// With the defaults every note starts at beat 0, so a test that needs two onsets has to pass a
// start.
Note note (int id, int midi, float start = 0.0f, float length = 1.0f)
{
    Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    return n;
}

// The plane argument counts only together with a nonzero highPrime. Otherwise planePosition equals
// position, as for a note that lies in the plane itself.
lv::PlacedNode node (int id, juce::Point<float> at, int highPrime = 0, juce::Point<float> plane = {})
{
    lv::PlacedNode n;
    n.noteId = id;
    n.position = at;
    n.planePosition = highPrime != 0 ? plane : at;
    n.highPrime = highPrime;
    return n;
}

// 1200 cents double the result: 0 gives 261.63 Hz, 1200 gives 523.25 Hz. The result is narrowed to
// float, so cents computed back from it need a tolerance.
float hz (double centsAboveC4) { return (float) (261.6255653 * std::pow (2.0, centsAboveC4 / 1200.0)); }
} // namespace

// walkChain multiplies the link ratios from a note up to its root and keeps the product in lowest
// terms. Two fifths give 3/2 * 3/2 = 9/4, and 4/3 on top of 6/4 gives 24/12, reduced to 2/1.
TEST (LatticeChain, RatiosOfChainsToTheirRoot)
{
    struct Case
    {
        const char* what;
        std::vector<HarmonicLink> links;
        int from;
        int64_t num, den;
        int root;
    };
    // In the cycle case the walk leaves note 1 for note 2 and comes back to 1. Both links are
    // counted once, giving 9/4, and the note where the walk closes is reported as the root.
    const Case cases[] {
        { "no link", {}, 1, 1, 1, 1 },
        { "3:2 on its master", { link (2, 1, 3, 2) }, 2, 3, 2, 1 },
        { "octave 2:1", { link (2, 1, 2, 1) }, 2, 2, 1, 1 },
        { "two fifths", { link (2, 1, 3, 2), link (3, 2, 3, 2) }, 3, 9, 4, 1 },
        { "octave transposition up", { link (2, 1, 5, 4, 1) }, 2, 5, 2, 1 },
        { "octave transposition down", { link (2, 1, 3, 2, -1) }, 2, 3, 4, 1 },
        { "reduced as it goes", { link (2, 1, 6, 4), link (3, 2, 4, 3) }, 3, 2, 1, 1 },
        { "cycle ends where it meets itself", { link (1, 2, 3, 2), link (2, 1, 3, 2) }, 1, 9, 4, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = lv::walkChain (c.from, lv::linksBySlave (c.links));
        EXPECT_EQ (r.num, c.num);
        EXPECT_EQ (r.den, c.den);
        EXPECT_EQ (r.rootId, c.root);
        EXPECT_FALSE (r.overflowed);
    }
}

// An overflowing product is given up as 1/1 with the flag set, not left half multiplied, while the
// walk still goes on to the real root, note 1.
TEST (LatticeChain, SixtyFifthsOverflowToANoteWithoutARatioAndKeepTheirRoot)
{
    std::vector<HarmonicLink> links;
    // Note i + 1 hangs on note i, so note n is n - 1 fifths above note 1: note 61 is at the end of
    // sixty links, note 40 at the end of 39.
    for (int i = 1; i <= 60; ++i)
        links.push_back (link (i + 1, i, 3, 2));
    const auto bySlave = lv::linksBySlave (links);
    const auto r = lv::walkChain (61, bySlave);
    EXPECT_TRUE (r.overflowed);
    EXPECT_EQ (r.num, 1);
    EXPECT_EQ (r.den, 1);
    EXPECT_EQ (r.rootId, 1);
    // 39 fifths (3^39 < 2^63) still fit.
    const auto fits = lv::walkChain (40, bySlave);
    EXPECT_FALSE (fits.overflowed);
    EXPECT_EQ (fits.den, int64_t { 1 } << 39);
}

// The value is a signed count of fifths from C, between -5 and 6. E is 4, as 4 * 7 = 28 semitones
// is 4 modulo 12; C# is -5, as -35 is 1 modulo 12. F# could be reached from either side and is
// held at +6.
TEST (LatticeChain, RootFifthsOfEveryPitchClass)
{
    const int expected[12] { 0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5 }; // C C# D D# E F F# G G# A A# B
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_EQ (lv::rootFifths (pc), expected[pc]) << pc;
}

// The factor 2 does not count as a prime here, so a pure octave gives 1. Folding doubles or halves
// until the ratio is at least 1 and below 2: 3/4 becomes 3/2, 81/40 becomes 81/80, and 2/1 itself
// goes down to 1/1.
TEST (LatticeChain, PrimeOfAProductAndFoldingIntoTheOctave)
{
    EXPECT_EQ (lv::largestPrimeFactorOfProduct (3, 2), 3);
    EXPECT_EQ (lv::largestPrimeFactorOfProduct (2, 1), 1);
    EXPECT_EQ (lv::largestPrimeFactorOfProduct (7, 5 * 3), 7);
    EXPECT_EQ (lv::largestPrimeFactorOfProduct (37 * 41, 1), 41);
    // 1000003 is prime, so the true answer would be far above the cap; the search returns the cap,
    // 100000, in its place.
    EXPECT_EQ (lv::largestPrimeFactor (int64_t { 1000003 } * 3), 100000) << "capped";
    EXPECT_EQ (lv::foldIntoOctave (2, 1), std::make_pair (int64_t { 1 }, int64_t { 1 }));
    EXPECT_EQ (lv::foldIntoOctave (3, 4), std::make_pair (int64_t { 3 }, int64_t { 2 }));
    EXPECT_EQ (lv::foldIntoOctave (81, 40), std::make_pair (int64_t { 81 }, int64_t { 80 }));
    EXPECT_EQ (lv::foldIntoOctave (9, 4), std::make_pair (int64_t { 9 }, int64_t { 8 }));
}

// The steps are the nearest ones to the just intervals: 19 * log2 (3/2) = 11.1 gives 11 and 19 *
// log2 (5/4) = 6.1 gives 6. Coordinates are pairs of (fifths, thirds).
TEST (LatticeGrid, StepsAndCoordinatesOfEqualDivisions)
{
    const auto s19 = lv::edoStepsFor (19);
    EXPECT_EQ (s19.fifth, 11);
    EXPECT_EQ (s19.third, 6);
    EXPECT_EQ (lv::edoGridCoordinates (s19, 0), std::make_pair (0, 0));
    EXPECT_EQ (lv::edoGridCoordinates (s19, 11), std::make_pair (1, 0));
    EXPECT_EQ (lv::edoGridCoordinates (s19, 6), std::make_pair (0, 1));

    // 24: the fifth (14) and third (8) share the factor 2 with 24, so odd classes are out of reach.
    const auto s24 = lv::edoStepsFor (24);
    EXPECT_EQ (s24.fifth, 14);
    EXPECT_EQ (s24.third, 8);
    // Any sum of 14s and 8s is even, also modulo 24. An unreachable class comes back as (0, 0),
    // the same answer as for step 0, which is why step 14 is checked as well: it must not end up
    // there.
    for (int k : { 1, 3, 23 })
        EXPECT_EQ (lv::edoGridCoordinates (s24, k), std::make_pair (0, 0)) << k;
    EXPECT_NE (lv::edoGridCoordinates (s24, 14), std::make_pair (0, 0));

    // A division below 2 is raised to 2.
    EXPECT_EQ (lv::edoStepsFor (1).division, 2);
}

// The stored link names the clip notes by their own ids, 11 and 10, while the view works on
// timeline ids. The test leaves open which timeline ids are given out and asks only that both ends
// are found in the timeline and differ.
TEST (LatticeLinks, ClipNoteLinksComeBackAsTimelineIds)
{
    Sonvale::Clip clip;
    clip.id = 3;
    clip.trackId = 1;
    clip.lengthBeats = 4.0f;
    Sonvale::ClipNote a, b;
    a.id = 10;
    a.midiNote = 60;
    b.id = 11;
    b.midiNote = 67;
    b.startBeat = 1.0f;
    clip.notes = { a, b };
    Sonvale::Track track (1);
    track.clips.push_back (clip);
    const auto timeline = Sonvale::buildTimelineNotesWithClips ({}, { track });
    ASSERT_EQ (timeline.size(), 2u);
    const auto links = lv::workingLinks (timeline, { link (11, 10, 3, 2) });
    ASSERT_EQ (links.size(), 1u);
    std::set<int> timelineIds { timeline[0].id, timeline[1].id };
    EXPECT_TRUE (timelineIds.count (links[0].slaveNoteId)) << links[0].slaveNoteId;
    EXPECT_TRUE (timelineIds.count (links[0].masterNoteId)) << links[0].masterNoteId;
    EXPECT_NE (links[0].slaveNoteId, links[0].masterNoteId);
    // Free notes only: the stored list as it is.
    const std::vector<Note> free { note (1, 60), note (2, 67) };
    EXPECT_EQ (lv::workingLinks (free, { link (2, 1, 3, 2) }).front().slaveNoteId, 2);
}

// The second node stands one 7-axis step away from its plane position (100, 100). The sheet is the
// plane's rectangle moved by that same step, and the drop line joins the plane position to the
// node.
TEST (LatticeSheets, OneSeptimalNodeGivesOneSheetAndOneDropLine)
{
    const auto axes = lv::axesOf (false, 90.0f);
    std::vector<lv::PlacedNode> placed { node (1, { 100, 100 }),
                                         node (2, juce::Point<float> (100, 100) + axes.of (7), 7, { 100, 100 }) };
    const auto geometry = lv::computeSheets (placed, axes);
    ASSERT_EQ (geometry.sheets.size(), 1u);
    EXPECT_EQ (geometry.sheets[0].prime, 7);
    const auto expected = juce::Rectangle<float> (78, 78, 84, 84) + axes.of (7);
    EXPECT_EQ (geometry.sheets[0].bounds, expected);
    ASSERT_EQ (geometry.dropLines.size(), 1u);
    EXPECT_EQ (geometry.dropLines[0].from, juce::Point<float> (100, 100));
    EXPECT_EQ (geometry.dropLines[0].to, placed[1].position);

    // With the septimal node gone, the remaining one has highPrime 0 and lies in the plane, so it
    // asks for neither a sheet nor a line.
    placed.pop_back();
    const auto none = lv::computeSheets (placed, axes);
    EXPECT_TRUE (none.sheets.empty());
    EXPECT_TRUE (none.dropLines.empty());
}

// 5/4 is 386.3 cents and 81/64 is 407.8, hence the spread of 21.5. Spreads are measured around the
// octave: 1199 and 1201 cents are 2 apart, not 1198. A frequency of 0 stands for an unsolved note
// and takes it out of the comparison.
TEST (LatticeDrift, LinesBetweenDifferentlyTunedNotesOfOneName)
{
    struct Case
    {
        const char* what;
        int midi;
        float f1, f2;
        double spread; // < 0: no line
    };
    const Case cases[] {
        { "5/4 against 81/64", 64, hz (1200.0 * std::log2 (1.25)), hz (1200.0 * std::log2 (81.0 / 64.0)), 21.506 },
        { "4.9 cents apart", 64, hz (400.0), hz (404.9), -1 },
        { "1199 and 1 cents in the octave", 60, hz (1199.0), hz (1201.0), -1 },
        { "one unsolved", 64, hz (386.3), 0.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Note n1 = note (1, c.midi), n2 = note (2, c.midi);
        // The map holds addresses, so the notes must be locals that outlive the call.
        const lv::NotesById byId { { 1, &n1 }, { 2, &n2 } };
        const std::vector<lv::PlacedNode> placed { node (1, { 10, 10 }), node (2, { 50, 10 }) };
        const auto lines = lv::computeCommaDrift (placed, byId, [&] (int id) { return id == 1 ? c.f1 : c.f2; });
        if (c.spread < 0)
        {
            EXPECT_TRUE (lines.empty());
            continue;
        }
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NEAR (lines[0].spreadCents, c.spread, 0.05);
        EXPECT_EQ (juce::String (lines[0].spreadCents, 1), "21.5");
        EXPECT_EQ (lines[0].from, placed[0].position) << "from the lowest-tuned";
    }
}

// Two notes struck together are a single onset and leave no path to draw. With separate onsets the
// path appears, but equal-tempered frequencies have not drifted, so pumpCents stays empty.
TEST (LatticePump, OneOnsetOrNoDriftDrawsNoPump)
{
    const Note a = note (1, 60, 0.0f), b = note (2, 67, 0.0f);
    const lv::NotesById byId { { 1, &a }, { 2, &b } };
    const std::vector<lv::PlacedNode> placed { node (1, { 0, 0 }), node (2, { 90, 0 }) };
    const auto twelveTet = [] (int id) { return id == 1 ? hz (0) : hz (700); };
    const auto together = lv::computeCommaPump (placed, byId, twelveTet);
    EXPECT_TRUE (together.segs.empty());
    EXPECT_TRUE (together.arrows.empty());
    EXPECT_FALSE (together.pumpCents);

    const Note c = note (1, 60, 0.0f), d = note (2, 67, 1.0f);
    const lv::NotesById apart { { 1, &c }, { 2, &d } };
    const auto noDrift = lv::computeCommaPump (placed, apart, twelveTet);
    ASSERT_EQ (noDrift.segs.size(), 2u);
    ASSERT_EQ (noDrift.arrows.size(), 1u);
    // The nodes are 90 apart; the arrow starts 6 past the first and ends 9 short of the second.
    EXPECT_EQ (noDrift.arrows[0].from, juce::Point<float> (6, 0));
    EXPECT_EQ (noDrift.arrows[0].to, juce::Point<float> (81, 0));
    EXPECT_FALSE (noDrift.pumpCents);
}
