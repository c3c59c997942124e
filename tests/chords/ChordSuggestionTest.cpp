// Chord suggestion ranking over small tables of its own: the fit, the
// tolerance edge, octave doublings, the series and interval rows, and the
// removal of a chord that two templates name on the same pitch classes.

#include "chords/ChordSuggestion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace cs = Sonvale::chords::ChordSuggestion;
using Sonvale::chords::ChordTemplate;

// Ranks chord suggestions for a set of keys against small template tables, so that the expected
// list can be worked out by hand. A template lists the ratios above its root and leaves the root
// itself out: major has two ratios but three voices. equalTempered turns keys into frequencies,
// suggest passes both forms with a tolerance of 50 cents, and the tests read root, voice mapping,
// error and score from the result. The closing tests run the built-in table and call tryMatch with
// roots that have no pitch class.
const ChordTemplate major { "Major", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 } } };
const ChordTemplate minor { "Minor", "3. Minor", { { 6, 5, 0 }, { 3, 2, 0 } } };
const ChordTemplate major6 { "Major 6th", "2. Major", { { 5, 4, 0 }, { 3, 2, 0 }, { 5, 3, 0 } } };
const ChordTemplate minor7 { "Minor 7th", "3. Minor", { { 6, 5, 0 }, { 3, 2, 0 }, { 9, 5, 0 } } };
const ChordTemplate dominant7 { "Dominant 7th", "4. Dominant", { { 5, 4, 0 }, { 3, 2, 0 }, { 9, 5, 0 } } };

std::vector<float> equalTempered (const std::vector<int>& keys)
{
    std::vector<float> out;
    for (const int k : keys)
        out.push_back (440.0f * std::pow (2.0f, (float) (k - 69) / 12.0f));
    return out;
}

std::vector<cs::Suggestion> suggest (const std::vector<ChordTemplate>& table, const std::vector<int>& keys)
{
    return cs::suggestChords (table, equalTempered (keys), keys, 50.0f);
}

TEST (ChordSuggestion, AMajorTriadFitsExactlyBeforeItsCompletions)
{
    const std::vector<int> keys { 60, 64, 67 };
    const auto list = suggest ({ minor, major, major6, dominant7 }, keys);
    ASSERT_GE (list.size(), 3u);
    EXPECT_EQ (list[0].chordTemplate.name, "Major");
    EXPECT_EQ (list[0].rootMidi, 60);
    EXPECT_EQ (list[0].missingNotes, 0);
    EXPECT_EQ (list[0].totalVoices, 3);
    // E is 400 cents against 386.31 and G is 700 against 701.96, so the errors of 13.69 and 1.96
    // add up to about 15.64.
    EXPECT_NEAR (list[0].totalError, 15.64f, 0.02f);
    EXPECT_NEAR (cs::score (list[0]), 22.82f, 0.02f);
    EXPECT_EQ (list[0].toneVoiceIndex, (std::vector<int> { 0, 1, 2 }));
    for (std::size_t i = 1; i < list.size(); ++i)
    {
        // Three pitch classes already fill a triad, so the other entries are four-voice chords
        // with one voice not played. That alone lifts the score to 120 or more, behind the exact
        // fit.
        EXPECT_EQ (list[i].missingNotes, 1) << list[i].chordTemplate.name;
        EXPECT_GE (cs::score (list[i]), 120.0f);
        EXPECT_LE (cs::score (list[i - 1]), cs::score (list[i]));
    }
    for (const auto& s : list)
    {
        // The root lies on the lowest key or less than an octave below it, from 49 to 60, even
        // where it is not among the keys.
        EXPECT_LE (s.rootMidi, 60);
        EXPECT_GE (s.rootMidi, 60 - 11);
    }
}

TEST (ChordSuggestion, ToleranceIsInclusive)
{
    const float tone = 440.0f * std::pow (2.0f, 30.0f / 1200.0f);
    // Measuring back from the rounded tone, instead of writing 30, gives the tolerance the same
    // rounding as the tone, so the edge itself is tested.
    const float distance = 1200.0f * std::log2 (tone / 440.0f);
    EXPECT_TRUE (cs::tryMatch ({ tone }, 440.0f, { 0.0f }, distance).matched);
    const auto beyond = cs::tryMatch ({ tone }, 440.0f, { 0.0f }, distance - 0.01f);
    EXPECT_FALSE (beyond.matched);
    EXPECT_EQ (beyond.toneVoiceIndex, std::vector<int> { -1 });
    // With no tones there is nothing left unmatched.
    EXPECT_TRUE (cs::tryMatch ({}, 440.0f, { 0.0f }, 50.0f).matched);
}

TEST (ChordSuggestion, OctaveDoublingsCoverOneTone)
{
    const ChordTemplate fifth { "Fifth", "9. Other", { { 3, 2, 0 } } };
    const auto list = suggest ({ fifth }, { 60, 72, 67 });
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].missingNotes, 0);
    // Voice 0 is the root the template leaves out; both Cs map to it and G to voice 1.
    EXPECT_EQ (list[0].toneVoiceIndex, (std::vector<int> { 0, 0, 1 }));
}

TEST (ChordSuggestion, SeriesAndIntervalRowsAreNeverSuggested)
{
    // The same ratio under "9. Other" is suggested in the test above, so it is the category that
    // keeps these two out.
    const ChordTemplate interval { "3/2", "1. Intervals", { { 3, 2, 0 } } };
    const ChordTemplate series { "Series", "0. Harmonic Series", { { 3, 2, 0 } } };
    EXPECT_TRUE (suggest ({ interval, series }, { 60, 67 }).empty());
    // Two frequencies with one key: lists of unequal length give an empty answer.
    EXPECT_TRUE (cs::suggestChords ({ major }, equalTempered ({ 60, 64 }), { 60 }, 50.0f).empty());
    EXPECT_TRUE (suggest ({ major }, {}).empty());
}

TEST (ChordSuggestion, OneChordOnTheSamePitchClassesIsOfferedOnce)
{
    // C E G A is a major 6th on C and a minor 7th on A, both with no note missing.
    const auto list = suggest ({ major6, minor7 }, { 60, 64, 67, 69 });
    int exact = 0;
    for (const auto& s : list)
        exact += s.missingNotes == 0 ? 1 : 0;
    EXPECT_EQ (exact, 1);
    // The numbers are the steps round the octave in tenths of a cent: 3863 for 5/4, 3156 for 6/5
    // and 4980 for 4/3, turned to begin at the smallest. Minor has the same steps in another
    // order, so the two stay apart.
    EXPECT_EQ (cs::inversionInvariantTemplateKey (major), "3156;4980;3863;");
    EXPECT_EQ (cs::inversionInvariantTemplateKey (minor), "3156;3863;4980;");
    // The steps 3863 3156 1824 3156 and 3156 3863 3156 1824 are one circle begun at different
    // places.
    EXPECT_EQ (cs::inversionInvariantTemplateKey (major6), cs::inversionInvariantTemplateKey (minor7));
}
} // namespace

namespace
{
TEST (ChordSuggestion, TheBuiltInTableRanksATriadAndASixthChord)
{
    const auto triad = cs::suggestChords (equalTempered ({ 60, 64, 67 }), { 60, 64, 67 }, 50.0f);
    ASSERT_FALSE (triad.empty());
    EXPECT_EQ (triad[0].chordTemplate.name, "Major");
    EXPECT_EQ (triad[0].rootMidi, 60);
    EXPECT_NEAR (triad[0].totalError, 15.65f, 0.02f);
    EXPECT_NEAR (cs::score (triad[0]), 22.825f, 0.02f);
    EXPECT_GE (cs::score (triad[1]), 120.0f);

    const std::vector<int> keys { 60, 64, 67, 69 };
    const auto sixth = cs::suggestChords (equalTempered (keys), keys, 50.0f);
    int readings = 0;
    for (const auto& s : sixth)
    {
        EXPECT_FALSE (cs::isScaleCategory (s.chordTemplate.category)) << s.chordTemplate.name;
        EXPECT_LE (s.rootMidi, 60);
        EXPECT_GE (s.rootMidi, 60 - 11);
        // Pitch class 9 is A, so this counts both readings of the four keys; one must remain, and
        // the test leaves open which.
        readings += (s.chordTemplate.name == "Major 6th" && s.rootMidi == 60)
                    || (s.chordTemplate.name == "Minor 7th" && s.rootMidi % 12 == 9);
    }
    EXPECT_EQ (readings, 1);
}

TEST (ChordSuggestion, ARootWithoutAPitchClassMatchesNothing)
{
    // Neither root gives a finite distance in cents. The index list still has one entry per tone,
    // each -1.
    for (const float root : { std::numeric_limits<float>::infinity(), 0.0f })
    {
        const auto match = cs::tryMatch (equalTempered ({ 60, 67 }), root, { 0.0f, 701.96f }, 50.0f);
        EXPECT_FALSE (match.matched) << root;
        EXPECT_EQ (match.toneVoiceIndex, (std::vector<int> { -1, -1 }));
    }
}
} // namespace
