// The link graph snap on its own, the resize edges through the mouse handlers
// on a real processor, the edge auto-pan carrying moved notes and Escape
// after a live synced clip-note move.

#include "NoteDragsTestRig.h"

#include "editing/NoteStore.h"
#include "harmony/IntervalSettings.h"
#include "model/Track.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "processor/HarmonyTools.h"
#include "support/HostParameters.h"

#include <cmath>
#include <map>

using namespace notedragstest;

// --- the link graph snap ---

namespace
{
using Anchor = PianoRollComponent::GraphSnapAnchor;
double hz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
} // namespace

TEST (PianoRollGraphSnap, ApplicableFromTwoToElevenMastersAndTheC4E4Chord)
{
    const auto ratios = PianoRollComponent::generatedGraphSnapRatios (6.0);
    std::vector<Anchor> anchors { { 1, true, 10, 60, hz (60) } };
    EXPECT_FALSE (PianoRollComponent::snapToLinkGraph (anchors, 67.0f, ratios).applicable) << "one master";
    std::vector<Anchor> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back ({ i, true, 100 + i, 48 + i, hz (48 + i) });
    EXPECT_FALSE (PianoRollComponent::snapToLinkGraph (twelve, 67.0f, ratios).applicable) << "twelve masters";

    anchors.push_back ({ 2, true, 11, 64, hz (64) });
    const auto result = PianoRollComponent::snapToLinkGraph (anchors, 66.8f, ratios);
    ASSERT_TRUE (result.applicable && result.found);
    EXPECT_EQ (result.midiNote, 67);
    ASSERT_EQ (result.linkMatches.size(), 2u);
    EXPECT_EQ (result.linkMatches[0].first, 1);
    EXPECT_EQ (std::make_pair (result.linkMatches[0].second.numerator, result.linkMatches[0].second.denominator),
               std::make_pair (3, 2));
    EXPECT_EQ (std::make_pair (result.linkMatches[1].second.numerator, result.linkMatches[1].second.denominator),
               std::make_pair (6, 5));
}

TEST (PianoRollGraphSnap, RatioMatchesTiesMissesAndTheRatioSets)
{
    // Tenney decides between two exact ratios: 3/2 beats 5/3 for an exact 3/2.
    const auto m = PianoRollComponent::findBestRatioMatch (200.0, 300.0, { { 5, 3 }, { 3, 2 }, { 15, 10 } });
    ASSERT_TRUE (m);
    EXPECT_EQ (std::make_pair (m->first.numerator, m->first.denominator), std::make_pair (3, 2));
    EXPECT_EQ (m->first.octaveShift, 0);
    // Below the master the ratio turns over; 25 cents away is no match at all.
    const auto below = PianoRollComponent::findBestRatioMatch (300.0, 200.0, { { 3, 2 } });
    ASSERT_TRUE (below);
    EXPECT_EQ (std::make_pair (below->first.numerator, below->first.denominator), std::make_pair (2, 3));
    EXPECT_FALSE (PianoRollComponent::findBestRatioMatch (200.0, 300.0 * std::pow (2.0, 26.0 / 1200.0), { { 3, 2 } }));

    // A candidate that misses one master by more than 25 cents never wins, however near.
    const std::vector<Anchor> anchors { { 1, true, 10, 60, hz (60) }, { 2, true, 11, 61, hz (61) } };
    const auto far = PianoRollComponent::snapToLinkGraph (anchors, 67.0f, { { 3, 2 } });
    EXPECT_TRUE (far.applicable);
    EXPECT_FALSE (far.found) << "3/2 over C4 and over C#4 lie a semitone apart";

    // Masters an octave apart (and 0.05 cent off it) give the same candidates once, nearest first.
    const std::vector<Anchor> c3 { { 1, true, 10, 48, hz (48) } };
    const std::vector<Anchor> both { { 1, true, 10, 48, hz (48) }, { 2, true, 11, 60, hz (60) * std::pow (2.0, 0.05 / 1200.0) } };
    const auto single = PianoRollComponent::graphSnapCandidates (c3, hz (67), { { 3, 2 }, { 1, 1 } });
    const auto merged = PianoRollComponent::graphSnapCandidates (both, hz (67), { { 3, 2 }, { 1, 1 } });
    EXPECT_EQ (merged.size(), single.size());
    for (size_t i = 1; i < merged.size(); ++i)
        EXPECT_LE (std::abs (merged[i - 1].cents), std::abs (merged[i].cents));
    for (size_t i = 0; i < merged.size(); ++i)
        for (size_t j = i + 1; j < merged.size(); ++j)
            EXPECT_GE (std::abs (merged[i].cents - merged[j].cents), 0.1);
    EXPECT_NEAR (merged.front().cents, 1200.0 * std::log2 (hz (48) * 1.5 * 2.0 / hz (67)), 1e-6) << "G4 first";

    // Two masters an octave apart: the result still picks the octave's fifth.
    const std::vector<Anchor> octave { { 1, true, 10, 48, hz (48) }, { 2, true, 11, 60, hz (60) } };
    const auto fifth = PianoRollComponent::snapToLinkGraph (octave, 67.2f, { { 3, 2 }, { 1, 1 } });
    ASSERT_TRUE (fifth.found);
    EXPECT_EQ (fifth.midiNote, 67);

    // Ceiling keys: 4.04 and 4.0 share one set; 1 reads as 2, 20 as 14; at most 48 sets.
    const auto before = PianoRollComponent::graphSnapRatioCacheSize();
    const auto a = PianoRollComponent::generatedGraphSnapRatios (4.04);
    const auto b = PianoRollComponent::generatedGraphSnapRatios (4.0);
    EXPECT_EQ (a, b);
    EXPECT_EQ (PianoRollComponent::generatedGraphSnapRatios (1.0), PianoRollComponent::generatedGraphSnapRatios (2.0));
    EXPECT_EQ (PianoRollComponent::generatedGraphSnapRatios (20.0), PianoRollComponent::generatedGraphSnapRatios (14.0));
    EXPECT_EQ (a, JIChord::generateRatios (5, 4.04, 768, false));
    EXPECT_LE (PianoRollComponent::graphSnapRatioCacheSize(), before + 3);
    for (int tenth = 20; tenth <= 140; ++tenth)
        PianoRollComponent::generatedGraphSnapRatios (tenth / 10.0);
    EXPECT_EQ (PianoRollComponent::graphSnapRatioCacheSize(), 48u);
}

TEST (PianoRollGraphSnap, TheActiveIntervalsComeIntoTheOctave)
{
    RollRig r;
    auto& settings = r.p->getHarmonyTools().getIntervalSettings();
    ASSERT_TRUE (settings.getUseIntervalSnapping());
    settings.setCustomIntervals ({ { 3, 1 }, { 0, 5 }, { 3, 2 }, { 5, 4 } });
    const auto ratios = r.roll->collectGraphSnapRatios (*r.p);
    const std::vector<JIChord::Ratio> want { { 3, 2 }, { 1, 1 }, { 5, 4 } };
    EXPECT_EQ (ratios, want) << "3/1 -> 3/2, 0/5 -> 1/1, the repeated 3/2 once";
}
