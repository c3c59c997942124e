// Suggestions for a selection: tones grouped by pitch class and 25-cent bin,
// exact matches followed by near matches by number of tones left out, and the
// pruned search checked against one plain suggestChords call per subset.

#include "chords/SelectionSuggestions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace
{
namespace ss = Sonvale::chords::SelectionSuggestions;
namespace cs = Sonvale::chords::ChordSuggestion;

// Equal-tempered pitch with A at key 69 as 440 Hz, shifted by cents: 1200 cents double the
// frequency, so centsAbove (60, 0) is about 261.63 and centsAbove (72, 0) twice that.
float centsAbove (int midi, double cents)
{
    return (float) (440.0 * std::pow (2.0, ((double) midi - 69.0) / 12.0 + cents / 1200.0));
}

// Ids count from 1 in list order, so { 60, 64, 67 } becomes notes 1, 2 and 3, each exactly on its
// key.
std::vector<ss::ToneGroup> groupsOf (const std::vector<int>& keys)
{
    std::vector<ss::SelectedNote> notes;
    for (std::size_t i = 0; i < keys.size(); ++i)
        notes.push_back ({ (int) i + 1, keys[i], ss::equalTemperedFrequency (keys[i]) });
    return ss::groupTones (notes);
}

// The search as one suggestChords call per subset of the groups.
ss::Suggestions plainSearch (const std::vector<ss::ToneGroup>& groups)
{
    // All tones together come first and give the exact matches. The 50.0f must equal the tolerance
    // the tests pass to suggestForGroups, or the two searches would differ for that reason alone.
    ss::Suggestions result;
    std::vector<float> f;
    std::vector<int> m;
    for (const auto& g : groups)
    {
        f.push_back (g.lowestFrequency);
        m.push_back (g.lowestMidi);
    }
    result.list = cs::suggestChords (f, m, 50.0f);
    result.exactCount = result.list.size();
    const auto n = groups.size();
    std::vector<std::vector<cs::Suggestion>> byDropped (n);
    // A set bit leaves that group out. Mask 0 is the exact search above and the all-ones mask
    // would leave no tone, so three groups run masks 1 to 6. With fewer than two groups the loop
    // does not run.
    for (unsigned mask = 1; n >= 2 && mask + 1 < (1u << n); ++mask)
    {
        f.clear();
        m.clear();
        std::vector<int> ids, dropped;
        for (std::size_t i = 0; i < n; ++i)
            if ((mask >> i) & 1u)
            {
                // Every note id of a left-out group is recorded, but only one pitch for the group,
                // so the two lists differ in length when a group holds doubled notes.
                ids.insert (ids.end(), groups[i].noteIds.begin(), groups[i].noteIds.end());
                dropped.push_back (groups[i].lowestMidi);
            }
            else
            {
                f.push_back (groups[i].lowestFrequency);
                m.push_back (groups[i].lowestMidi);
            }
        for (auto& s : cs::suggestChords (f, m, 50.0f))
        {
            s.droppedNoteIds = ids;
            s.droppedMidiNotes = dropped;
            // Filed by the number of groups left out, which is 1 to n - 1 here; slot 0 stays
            // empty.
            byDropped[(std::size_t) std::popcount (mask)].push_back (std::move (s));
        }
    }
    // Sorting happens within one count, and the lists are joined in rising count, so a match that
    // leaves out one tone precedes every match that leaves out two, whatever their scores.
    for (auto& list : byDropped)
    {
        ss::sortNearMatches (list);
        result.list.insert (result.list.end(), list.begin(), list.end());
    }
    return result;
}

// The size checks come before the loop because it indexes both lists with one counter. Errors are
// compared for exact equality, so the pruned search has to arrive at the same float as a plain
// call, not merely a close one.
void expectSame (const ss::Suggestions& a, const ss::Suggestions& b)
{
    ASSERT_EQ (a.exactCount, b.exactCount);
    ASSERT_EQ (a.list.size(), b.list.size());
    for (std::size_t i = 0; i < a.list.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (a.list[i].chordTemplate.name, b.list[i].chordTemplate.name);
        EXPECT_EQ (a.list[i].rootMidi, b.list[i].rootMidi);
        EXPECT_EQ (a.list[i].totalError, b.list[i].totalError);
        EXPECT_EQ (a.list[i].missingNotes, b.list[i].missingNotes);
        EXPECT_EQ (a.list[i].toneVoiceIndex, b.list[i].toneVoiceIndex);
        EXPECT_EQ (a.list[i].droppedNoteIds, b.list[i].droppedNoteIds);
        EXPECT_EQ (a.list[i].droppedMidiNotes, b.list[i].droppedMidiNotes);
    }
}

TEST (SelectionSuggestions, CentsBinsAndGrouping)
{
    struct Case
    {
        const char* what;
        std::vector<ss::SelectedNote> notes;
        std::size_t groups;
        // Expected bins in the order groupTones returns its groups.
        std::vector<int> bins;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An octave has 48 bins of 25 cents, and a pitch goes to the nearest. E at 400 cents is bin
    // 16, while 386.3 / 25 = 15.45 gives 15. A C 10 cents flat is 1190 / 25 = 47.6, which rounds
    // to 48 and wraps to 0. D at 203 and 195 cents gives 8.12 and 7.8, both bin 8. A NaN, negative
    // or infinite frequency falls back to the key's own pitch: G is 700 / 25 = 28.
    const std::vector<Case> cases {
        { "an octave doubling", { { 1, 60, centsAbove (60, 0) }, { 2, 72, centsAbove (72, 0) } }, 1, { 0 } },
        { "just and tempered thirds", { { 1, 64, centsAbove (64, -13.7) }, { 2, 64, centsAbove (64, 0) } }, 2, { 15, 16 } },
        { "a C 10 cents flat", { { 1, 60, centsAbove (60, 0) }, { 2, 48, centsAbove (48, -10) } }, 1, { 0 } },
        { "within one bin", { { 1, 62, centsAbove (62, 3) }, { 2, 74, centsAbove (74, -5) } }, 1, { 8 } },
        { "unsolved frequencies", { { 1, 67, nan }, { 2, 67, -1.0f }, { 3, 55, std::numeric_limits<float>::infinity() } }, 1, { 28 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto groups = ss::groupTones (c.notes);
        ASSERT_EQ (groups.size(), c.groups);
        for (std::size_t i = 0; i < groups.size(); ++i)
            EXPECT_EQ (groups[i].centsBin, c.bins[i]);
    }
    // The group keeps every note, in order, and the lowest note's pitch.
    const auto flat = ss::groupTones ({ { 4, 60, centsAbove (60, 0) }, { 9, 48, centsAbove (48, -10) } });
    EXPECT_EQ (flat[0].noteIds, (std::vector<int> { 4, 9 }));
    EXPECT_EQ (flat[0].midiNotes, (std::vector<int> { 60, 48 }));
    // The lowest note was selected second, so the group's pitch comes from comparing notes and not
    // from taking the first.
    EXPECT_EQ (flat[0].lowestMidi, 48);
    EXPECT_FLOAT_EQ (flat[0].lowestFrequency, centsAbove (48, -10));
    EXPECT_FLOAT_EQ (ss::groupTones ({ { 1, 67, nan } })[0].lowestFrequency, ss::equalTemperedFrequency (67));
}

TEST (SelectionSuggestions, TriadLeadsWithMajorThenNearMatchesByTonesLeftOut)
{
    const auto groups = groupsOf ({ 60, 64, 67 });
    const auto found = ss::suggestForGroups (groups, 50.0f);
    ASSERT_GT (found.exactCount, 0u);
    ASSERT_GT (found.list.size(), found.exactCount);
    EXPECT_EQ (found.list[0].chordTemplate.name, "Major");
    EXPECT_EQ (found.list[0].rootMidi, 60);
    EXPECT_EQ (found.list[0].missingNotes, 0);
    std::size_t lastDropped = 0;
    // Near matches begin right after the exact ones. The count of left-out tones may never fall
    // along the list, and neighbours with the same count must not be in reverse order; ties are
    // allowed.
    for (std::size_t i = found.exactCount; i < found.list.size(); ++i)
    {
        const auto& s = found.list[i];
        ASSERT_FALSE (s.droppedMidiNotes.empty());
        // Holds because each of these three groups has a single note.
        EXPECT_EQ (s.droppedNoteIds.size(), s.droppedMidiNotes.size());
        EXPECT_GE (s.droppedMidiNotes.size(), lastDropped);
        if (s.droppedMidiNotes.size() == lastDropped && i > found.exactCount)
        {
            EXPECT_FALSE (ss::nearMatchBefore (s, found.list[i - 1]));
        }
        lastDropped = s.droppedMidiNotes.size();
    }
    // Three tones allow at most two to be left out, and the list must reach that limit.
    EXPECT_EQ (lastDropped, 2u);

    // One tone: nothing to leave out.
    const auto single = ss::suggestForGroups (groupsOf ({ 60, 72 }), 50.0f);
    // Keys 60 and 72 fall into one group, so two selected notes still count as one tone.
    EXPECT_EQ (single.list.size(), single.exactCount);
    EXPECT_TRUE (ss::suggestForGroups ({}, 50.0f).list.empty());
}

TEST (SelectionSuggestions, NearMatchOrderBreaksTiesByRootNameThenDroppedPitches)
{
    // The reference suggestion. Each case below copies it and makes a change that must place the
    // copy later; the last one also alters totalVoices so that the scores stay equal and the
    // dropped lists decide.
    cs::Suggestion a;
    a.chordTemplate.name = "Major";
    a.rootMidi = 60;
    a.totalVoices = 3;
    a.droppedMidiNotes = { 62 };
    struct Case
    {
        const char* what;
        void (*change) (cs::Suggestion&);
    };
    const std::vector<Case> laterCases {
        { "higher score", [] (cs::Suggestion& s) { s.totalError = 1.0f; } },
        { "higher root", [] (cs::Suggestion& s) { s.rootMidi = 61; } },
        { "later name", [] (cs::Suggestion& s) { s.chordTemplate.name = "Minor"; } },
        { "higher dropped pitch", [] (cs::Suggestion& s) { s.droppedMidiNotes = { 63 }; } },
        { "longer dropped list at equal score", [] (cs::Suggestion& s) { s.droppedMidiNotes = { 62, 70 }; s.totalVoices = -5; } },
    };
    for (const auto& c : laterCases)
    {
        SCOPED_TRACE (c.what);
        auto b = a;
        c.change (b);
        EXPECT_TRUE (ss::nearMatchBefore (a, b));
        // Checked in both directions, and against itself after the loop, because a sort needs a
        // strict order.
        EXPECT_FALSE (ss::nearMatchBefore (b, a));
    }
    EXPECT_FALSE (ss::nearMatchBefore (a, a));
}

TEST (SelectionSuggestions, PrunedSearchMatchesPlainCallsPerSubset)
{
    // The fixed seed repeats the same selections on each run with a given standard library.
    std::mt19937 random (186);
    // Ten notes give at most ten groups, which keeps the plain search to 1022 subsets besides the
    // full set. About one note in four is detuned, by up to 40 cents, enough to move it into
    // another bin than the undetuned key.
    std::uniform_int_distribution<int> key (36, 84), count (1, 10), detune (-40, 40), coin (0, 3);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        std::vector<ss::SelectedNote> notes;
        const int n = count (random);
        for (int i = 0; i < n; ++i)
        {
            const int midi = key (random);
            const double cents = coin (random) == 0 ? detune (random) : 0.0;
            notes.push_back ({ i + 1, midi, centsAbove (midi, cents) });
        }
        const auto groups = ss::groupTones (notes);
        expectSame (ss::suggestForGroups (groups, 50.0f), plainSearch (groups));
    }
}
} // namespace
