/*
 * Checks the path from a list of ratios to ranked chords and on to suggestions for sounding tones.
 * makeSolution sorts and scores a chord, solutionsFromRatios searches for chords under a
 * pair-height and span limit and keeps one per inversion class, suggestCompletions fits played
 * tones onto given chords, and applyInversion steps a chord up or down. referenceSolutions repeats
 * the search in plain form, step counting included, and the comparison test demands equal chords,
 * order and scores from both. A change to the budget, raw cap or ranking therefore has to be made
 * in both places.
 */
#include "jichord/JIChordSolutions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using JIChord::Ratio;
using JIChord::SelectedTone;
using JIChord::Solution;
using Ratios = std::vector<Ratio>;

std::vector<Ratios> chordsOf (const std::vector<Solution>& v)
{
    std::vector<Ratios> out;
    for (auto& s : v)
        out.push_back (s.ratios);
    return out;
}

TEST (JIChordMakeSolution, ScoresOfSmallChords)
{
    // A single tone has no pairs, so its scores are zero instead of a division by zero.
    const auto one = JIChord::makeSolution ({ { 3, 2 } });
    EXPECT_EQ (one.maxComplexity, 0.0);
    EXPECT_EQ (one.avgComplexity, 0.0);
    EXPECT_EQ (one.spanCents, 0.0);

    const auto fifth = JIChord::makeSolution ({ { 3, 2 }, { 1, 1 } });
    EXPECT_EQ (fifth.ratios, (Ratios { { 1, 1 }, { 3, 2 } }));
    EXPECT_DOUBLE_EQ (fifth.maxComplexity, std::log2 (6.0));
    EXPECT_DOUBLE_EQ (fifth.avgComplexity, std::log2 (6.0));
    EXPECT_NEAR (fifth.spanCents, 701.955, 1e-3);
    EXPECT_EQ (fifth.ratioText(), "1/1 3/2");

    const auto octave = JIChord::makeSolution ({ { 1, 1 }, { 2, 1 } });
    EXPECT_EQ (octave.maxComplexity, 0.0); // 2/1 folds to 1/1
    EXPECT_NEAR (octave.spanCents, 1200.0, 1e-9);

    // The pairs are 5/4, 3/2 and 6/5 with products 20, 6 and 30; the logs add up to log2 3600 and
    // the mean divides by three pairs.
    const auto major = JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 } });
    EXPECT_NEAR (major.avgComplexity, std::log2 (3600.0) / 3.0, 1e-12);
    EXPECT_NEAR (major.maxComplexity, std::log2 (30.0), 1e-12); // 6/5
}

TEST (JIChordSolutionsFromRatios, GoldensOfTheSearch)
{
    // Both expected triads have the product 3600, from 20 * 15 * 12 and 20 * 6 * 30, which is why
    // their means are equal.
    const Ratios four { { 1, 1 }, { 5, 4 }, { 3, 2 }, { 5, 3 } };
    // The other two triads hold 3/2 against 5/3 (10/9, 6.49 bits); equal
    // means, ordered by their largest pair (4.32 before 4.91).
    EXPECT_EQ (chordsOf (JIChord::solutionsFromRatios (four, 3, 5.0, 1200, 10)),
               (std::vector<Ratios> { { { 1, 1 }, { 5, 4 }, { 5, 3 } }, { { 1, 1 }, { 5, 4 }, { 3, 2 } } }));
    EXPECT_TRUE (JIChord::solutionsFromRatios (four, 3, 5.0, 1200, 0).empty());
    // A span below the sixth leaves the major triad alone.
    EXPECT_EQ (chordsOf (JIChord::solutionsFromRatios (four, 3, 5.0, 800, 10)),
               (std::vector<Ratios> { { { 1, 1 }, { 5, 4 }, { 3, 2 } } }));

    const auto ratios = JIChord::generateRatios (7, 9.0, 64, false);
    EXPECT_EQ (chordsOf (JIChord::solutionsFromRatios (ratios, 1, 7.0, 1200, 40)),
               chordsOf (JIChord::solutionsFromRatios (ratios, 2, 7.0, 1200, 40)));
    const auto twelve = JIChord::generateRatios (13, 14.0, 40, false);
    EXPECT_EQ (chordsOf (JIChord::solutionsFromRatios (twelve, 20, 30.0, 1200, 5)),
               chordsOf (JIChord::solutionsFromRatios (twelve, 12, 30.0, 1200, 5)));
}

TEST (JIChordSolutionsFromRatios, OneChordPerInversionClass)
{
    // {1/1, 5/4, 3/2} and {5/4, 3/2, 2/1} are one class; the first ranks better.
    const auto result = JIChord::solutionsFromRatios ({ { 1, 1 }, { 5, 4 }, { 3, 2 }, { 2, 1 } }, 3, 6.0, 1200, 10);
    const auto chords = chordsOf (result);
    // The steps are 5/4, 6/5, 4/3 for the first chord and 6/5, 4/3, 5/4 for the second: the same
    // cycle with another start.
    EXPECT_NE (std::find (chords.begin(), chords.end(), Ratios { { 1, 1 }, { 5, 4 }, { 3, 2 } }), chords.end());
    EXPECT_EQ (std::find (chords.begin(), chords.end(), Ratios { { 5, 4 }, { 3, 2 }, { 2, 1 } }), chords.end());
    std::set<std::string> keys;
    for (auto& s : result)
        EXPECT_TRUE (keys.insert (JIChord::inversionInvariantKey (s)).second) << s.ratioText();
}

// The search as first written: a scan over every candidate of every node,
// pair heights recomputed, the budget and the raw cap counted per call.
std::vector<Solution> referenceSolutions (const Ratios& in, int voices, double maxC, double maxSpan, int maxResults)
{
    voices = std::clamp (voices, 2, 12);
    const long budget = std::max (850L * maxResults, 12000L);
    long steps = 0;
    std::vector<Solution> raw;
    Ratios chord;
    auto cents = [] (const Ratio& r) { return 1200.0 * std::log2 ((double) r.numerator / r.denominator); };
    std::function<void (size_t)> search = [&] (size_t start) {
        // The cap is checked before the step is counted, so calls after the cap cost no budget.
        // For 2 results it is 24 chords.
        if (raw.size() >= 12 * (size_t) maxResults)
            return;
        // Each call that gets here counts, full chords included. Once the budget is spent, the set
        // of raw chords depends on the visiting order and on what counts as a step, so the tested
        // search has to agree on both.
        if (++steps > budget)
            return;
        if ((int) chord.size() == voices)
        {
            auto s = JIChord::makeSolution (chord);
            // The test in the loop measures from the first tone chosen, which is sure to be the
            // lowest only in ascending input; this one uses the whole chord.
            if (s.spanCents <= maxSpan + 1e-9)
                raw.push_back (s);
            return;
        }
        for (size_t k = start; k < in.size(); ++k)
        {
            // Ending the loop here, instead of skipping one candidate, relies on ascending input:
            // later candidates would be at least as wide.
            if (! chord.empty() && cents (in[k]) - cents (chord.front()) > maxSpan + 1e-9)
                break;
            bool fits = true;
            for (auto& c : chord)
                fits = fits && ! (JIChord::pairHeight (c, in[k]) > maxC + 1e-9);
            if (fits)
            {
                chord.push_back (in[k]);
                search (k + 1);
                chord.pop_back();
            }
            if (steps >= budget)
                break;
        }
    };
    search (0);
    // Mean height decides first, then the largest pair, then the span, and last the text.
    // Differences up to 1e-6 count as ties, so rounding noise does not settle the order.
    std::stable_sort (raw.begin(), raw.end(), [] (const Solution& a, const Solution& b) {
        if (std::abs (a.avgComplexity - b.avgComplexity) > 1e-6)
            return a.avgComplexity < b.avgComplexity;
        if (std::abs (a.maxComplexity - b.maxComplexity) > 1e-6)
            return a.maxComplexity < b.maxComplexity;
        if (std::abs (a.spanCents - b.spanCents) > 1e-6)
            return a.spanCents < b.spanCents;
        return a.ratioText() < b.ratioText();
    });
    std::vector<Solution> out;
    std::set<std::string> seen;
    // Since the list is ranked, the first chord met of an inversion class is its best ranked one.
    // The size test comes first, so no key is built once the result is full.
    for (auto& s : raw)
        if ((int) out.size() < maxResults && seen.insert (JIChord::inversionInvariantKey (s)).second)
            out.push_back (s);
    return out;
}

TEST (JIChordSolutionsFromRatios, EqualsThePlainSearch)
{
    struct Case
    {
        int limit;
        double ceiling;
        int count, voices;
        double maxC, span;
        int maxResults;
    };
    const Case cases[] = {
        { 5, 9.0, 24, 3, 5.0, 1200, 10 },  { 7, 10.0, 64, 3, 7.0, 1200, 96 }, { 7, 10.0, 64, 4, 8.0, 700, 96 },
        { 11, 12.0, 128, 4, 9.0, 1200, 96 }, { 13, 14.0, 384, 5, 10.0, 1200, 96 },
        { 13, 14.0, 384, 8, 12.0, 1200, 96 }, { 19, 14.0, 384, 3, 14.0, 300, 12 },
        // Budget-bound: few results, many steps.
        { 13, 14.0, 384, 6, 14.0, 2400, 2 },
    };
    for (const auto& c : cases)
    {
        const auto ratios = JIChord::generateRatios (c.limit, c.ceiling, c.count, false);
        const auto fast = JIChord::solutionsFromRatios (ratios, c.voices, c.maxC, c.span, c.maxResults);
        const auto plain = referenceSolutions (ratios, c.voices, c.maxC, c.span, c.maxResults);
        ASSERT_EQ (chordsOf (fast), chordsOf (plain)) << c.limit << " " << c.count << " voices " << c.voices;
        for (size_t i = 0; i < fast.size(); ++i)
        {
            // Scores are compared for exact equality, so summing the pairs in another order could
            // already fail here.
            EXPECT_EQ (fast[i].avgComplexity, plain[i].avgComplexity);
            EXPECT_EQ (fast[i].maxComplexity, plain[i].maxComplexity);
            EXPECT_EQ (fast[i].spanCents, plain[i].spanCents);
        }
    }
    // Out of order input takes the plain scan and keeps its contract.
    const Ratios shuffled { { 3, 2 }, { 1, 1 }, { 5, 3 }, { 5, 4 } };
    EXPECT_EQ (chordsOf (JIChord::solutionsFromRatios (shuffled, 3, 5.0, 1200, 10)),
               chordsOf (referenceSolutions (shuffled, 3, 5.0, 1200, 10)));
}

SelectedTone tone (int id, double hz) { return { id, 60, hz, false }; }

TEST (JIChordSuggestCompletions, OneToneOnEveryRatio)
{
    const std::vector<Solution> chords { JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }),
                                         JIChord::makeSolution ({ { 1, 1 }, { 2, 1 } }),
                                         JIChord::makeSolution ({ { 1, 1 } }) };
    // The arguments after the tones are the tolerance in cents, the most suggestions, whether
    // complete chords are listed, whether octaves must be true, and the index of the anchor tone,
    // with -1 for none.
    const auto s = JIChord::suggestCompletions (chords, { tone (7, 440.0) }, 20.0, 50, false, false, -1);
    // The octave pair counts once (the lower ratio wins), first by its score
    // of 3 (one added tone, no height); then the triad with the tone on 1/1,
    // 5/4 and 3/2. The lone 1/1 is already complete.
    ASSERT_EQ (s.size(), 4u);
    EXPECT_EQ (s[0].solution.ratios, (Ratios { { 1, 1 }, { 2, 1 } }));
    // One entry per ratio: the id of the tone placed on it, or -1 for a ratio that has to be
    // added.
    EXPECT_EQ (s[0].toneForRatio, (std::vector<int> { 7, -1 }));
    EXPECT_EQ (s[0].addedRatioIndices, (std::vector<int> { 1 }));
    EXPECT_DOUBLE_EQ (s[0].rootFrequency, 440.0);
    EXPECT_EQ (s[1].toneForRatio, (std::vector<int> { 7, -1, -1 }));
    EXPECT_EQ (s[2].toneForRatio, (std::vector<int> { -1, 7, -1 }));
    EXPECT_DOUBLE_EQ (s[2].rootFrequency, 352.0);
    EXPECT_EQ (s[3].toneForRatio, (std::vector<int> { -1, -1, 7 }));
    for (auto& x : s)
    {
        EXPECT_NEAR (x.totalErrorCents, 0.0, 1e-9);
        EXPECT_TRUE (x.droppedNoteIds.empty());
    }

    const auto complete = JIChord::suggestCompletions (chords, { tone (7, 440.0) }, 20.0, 50, true, false, -1);
    EXPECT_EQ (complete.size(), 5u);
    EXPECT_EQ (complete[0].solution.ratios, (Ratios { { 1, 1 } }));
    EXPECT_EQ (JIChord::suggestCompletions (chords, { tone (7, 440.0) }, 20.0, 2, false, false, -1).size(), 2u);
    // Without a usable frequency there is nothing to place, so no tones, 0 Hz and NaN all give an
    // empty list.
    EXPECT_TRUE (JIChord::suggestCompletions (chords, {}, 20.0, 50, true, false, -1).empty());
    EXPECT_TRUE (JIChord::suggestCompletions (chords, { tone (7, 0.0) }, 20.0, 50, true, false, -1).empty());
    EXPECT_TRUE (JIChord::suggestCompletions (chords, { tone (7, NAN) }, 20.0, 50, true, false, -1).empty());
}

TEST (JIChordSuggestCompletions, OctavesFoldedOrTrue)
{
    // 1100 Hz is an octave above the 5/4 of 440 Hz.
    const std::vector<Solution> third { JIChord::makeSolution ({ { 1, 1 }, { 5, 4 } }) };
    const std::vector<SelectedTone> tones { tone (1, 440.0), tone (2, 1100.0) };
    const auto folded = JIChord::suggestCompletions (third, tones, 10.0, 10, true, false, -1);
    ASSERT_FALSE (folded.empty());
    EXPECT_EQ (folded[0].toneForRatio, (std::vector<int> { 1, 2 }));
    EXPECT_NEAR (folded[0].totalErrorCents, 0.0, 1e-9);
    // With true octaves 1100 Hz lies 1200 cents from the 5/4 at 550 Hz, far over the tolerance of
    // 10.
    EXPECT_TRUE (JIChord::suggestCompletions (third, tones, 10.0, 10, true, true, -1).empty());
}

TEST (JIChordSuggestCompletions, AnAnchorIsTheRoot)
{
    const std::vector<Solution> chords { JIChord::makeSolution ({ { 5, 4 }, { 3, 2 }, { 15, 8 } }),
                                         JIChord::makeSolution ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }) };
    const std::vector<SelectedTone> tones { tone (5, 300.0), tone (6, 375.0) };
    // The anchor 0 is an index into tones, not a note id. It has to sit on 1/1, so the first
    // chord, which has none, drops out.
    const auto anchored = JIChord::suggestCompletions (chords, tones, 10.0, 10, false, false, 0);
    ASSERT_EQ (anchored.size(), 1u);
    EXPECT_EQ (anchored[0].solution.ratios, chords[1].ratios);
    EXPECT_EQ (anchored[0].toneForRatio, (std::vector<int> { 5, 6, -1 }));
    EXPECT_EQ (anchored[0].addedRatioIndices, (std::vector<int> { 2 }));
    EXPECT_DOUBLE_EQ (anchored[0].rootFrequency, 300.0);

    // An anchor past the tones is no anchor: the chord on 5/4 fits too
    // (300 Hz on its 3/2, 375 Hz on its 15/8).
    const auto free = JIChord::suggestCompletions (chords, tones, 10.0, 10, false, false, 2);
    EXPECT_GT (free.size(), anchored.size());
    EXPECT_TRUE (std::any_of (free.begin(), free.end(), [&] (const JIChord::Suggestion& x) {
        return x.solution.ratios == chords[0].ratios && x.toneForRatio == std::vector<int> { -1, 5, 6 };
    }));
}

TEST (JIChordSuggestCompletions, EqualScoresPutFewerAddedTonesFirst)
{
    // The fifth is complete but 198 cents off; the octaves match exactly and
    // add one tone: the scores meet (28.4 + x / 4 = 3 + (498 - x) / 4), and
    // "1/1 2/1 4/1" would sort before "1/1 3/2" by text.
    const double fifth = 1200.0 * std::log2 (1.5);
    // Solves the equation above for x: 2 * (124.5 + 3 - 28.4) is about 198.2. The factors 0.25, 3
    // and 11 mirror the weights of error, added tone and mean height, so a change of weights in
    // the scoring needs a new x.
    const double x = 2.0 * (0.25 * (1200.0 - fifth) + 3.0 - 11.0 * std::log2 (6.0));
    const std::vector<Solution> chords { JIChord::makeSolution ({ { 1, 1 }, { 2, 1 }, { 4, 1 } }),
                                         JIChord::makeSolution ({ { 1, 1 }, { 3, 2 } }) };
    // The second tone lies about 900 cents up: 198 from 3/2 and 300 from 2/1, both inside the
    // tolerance of 1100, while 4/1 is 1500 away.
    const std::vector<SelectedTone> tones { tone (1, 100.0), tone (2, 100.0 * std::pow (2.0, (fifth + x) / 1200.0)) };
    const auto s = JIChord::suggestCompletions (chords, tones, 1100.0, 50, true, true, 0);
    ASSERT_EQ (s.size(), 2u);
    EXPECT_EQ (s[0].solution.ratios, chords[1].ratios);
    EXPECT_TRUE (s[0].addedRatioIndices.empty());
    EXPECT_EQ (s[1].solution.ratios, chords[0].ratios);
    EXPECT_EQ (s[1].addedRatioIndices, (std::vector<int> { 2 }));
}

TEST (JIChordApplyInversion, StepsUpAndDown)
{
    const Ratios major { { 1, 1 }, { 5, 4 }, { 3, 2 } };
    struct Case
    {
        Ratios chord;
        int n;
        Ratios expected;
    };
    // A step up moves the lowest tone an octave higher, a step down the highest one an octave
    // lower, and zero steps still reduce and sort. 40 steps on three tones are 13 rounds and one
    // more: 2^13 * 5/4 = 10240, and 1/1 ends at 2^14.
    const Case cases[] = {
        { major, 1, { { 5, 4 }, { 3, 2 }, { 2, 1 } } },
        { major, -1, { { 3, 4 }, { 1, 1 }, { 5, 4 } } },
        { { { 6, 4 }, { 1, 1 }, { 10, 8 } }, 0, major },
        { major, 3, { { 2, 1 }, { 5, 2 }, { 3, 1 } } },
        { major, -3, { { 1, 2 }, { 5, 8 }, { 3, 4 } } },
        // Thirteen octaves, then the lowest once more.
        { major, 40, { { 10240, 1 }, { 12288, 1 }, { 16384, 1 } } },
        // The 64-bit steps end where a term would leave 32 bits.
        { { { 3, 2 } }, 40, { { 3 << 29, 1 } } },
        { { { 1, 1 } }, -40, { { 1, 1 << 30 } } },
        { {}, 5, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (JIChord::applyInversion (c.chord, c.n), c.expected) << c.n;

    // An unbounded wheel: the steps stop at the range and return at once.
    const auto start = std::chrono::steady_clock::now();
    // INT_MIN has no positive counterpart in int, so the steps down cannot be counted by negating
    // n as an int.
    for (int n : { INT_MAX, INT_MIN })
        for (const auto& r : JIChord::applyInversion (major, n))
        {
            EXPECT_GT (r.numerator, 0);
            EXPECT_GT (r.denominator, 0);
        }
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
}

TEST (JIChordInversionInvariantKey, RotationsOfTheIntervals)
{
    auto key = [] (const Ratios& r) { return JIChord::inversionInvariantKey (JIChord::makeSolution (r)); };
    // The steps 5/4 and 6/5 are closed by 4/3 up to the octave, and the key is the rotation that
    // comes first as text.
    EXPECT_EQ (key ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), "4/3;5/4;6/5;");
    EXPECT_EQ (key ({ { 5, 4 }, { 3, 2 }, { 2, 1 } }), "4/3;5/4;6/5;");
    EXPECT_EQ (key ({ { 3, 4 }, { 1, 1 }, { 5, 4 } }), "4/3;5/4;6/5;");
    // The minor triad runs through 6/5, 5/4, 4/3, the reverse cycle, which no rotation turns into
    // the major one.
    EXPECT_NE (key ({ { 1, 1 }, { 6, 5 }, { 3, 2 } }), key ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }));
    // Wider than an octave: the closing interval falls below 1.
    EXPECT_EQ (key ({ { 1, 1 }, { 3, 2 }, { 9, 4 } }), "3/2;3/2;8/9;");
    EXPECT_EQ (key ({}), "");
    EXPECT_EQ (key ({ { 7, 4 } }), "1/1;");
    // Intervals beyond 32 bits read as 1/1.
    EXPECT_EQ (key ({ { 1, INT_MAX }, { INT_MAX, 1 } }), "1/1;1/1;");
}
} // namespace
