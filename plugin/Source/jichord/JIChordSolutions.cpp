/*
 * Enumerates chords from a list of ratios, ranks them by how simple their intervals are, and fits
 * sounding tones to such chords to propose the tones still to be added. solutionsFromRatios fills
 * a ChordSearch, calls prepare and then search, sorts the raw chords and keeps one of each set of
 * inversions. suggestCompletions takes a list of solutions and tries each possible root for the
 * selected tones. Both rest on the scores of pairwise Tenney heights, which makeSolution and the
 * search compute in the same way. The last two functions step a chord through its inversions and
 * give all inversions of a chord a common key.
 */
#include "jichord/JIChordSolutions.h"

#include "jichord/RatioArithmetic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_set>

namespace JIChord
{
namespace
{
// Added to the ceilings so that a chord lying exactly on one is not lost to rounding, and used to
// treat nearly equal errors and scores as ties.
constexpr double scoreTolerance = 1e-9;
constexpr double rankTolerance = 1e-6;
constexpr double unmatchedError = 1e6;
// At this size the height table alone holds 4096 x 4096 doubles, which is 128 MiB.
constexpr size_t maxTableInput = 4096;

bool solutionBefore (const Solution& a, const std::string& textA, const Solution& b, const std::string& textB)
{
    // Differences within the tolerance count as ties and pass to the next criterion: average
    // height, highest height, span, then text. The text makes the order of otherwise equal chords
    // independent of the search order.
    if (std::abs (a.avgComplexity - b.avgComplexity) > rankTolerance)
        return a.avgComplexity < b.avgComplexity;
    if (std::abs (a.maxComplexity - b.maxComplexity) > rankTolerance)
        return a.maxComplexity < b.maxComplexity;
    if (std::abs (a.spanCents - b.spanCents) > rankTolerance)
        return a.spanCents < b.spanCents;
    return textA < textB;
}

// Depth-first over combinations in input order. Pair heights and which pairs
// pass the ceiling are worked out once; on input ascending by value the
// candidates of a node are the set bits of the mask its tones allow, up to
// the span of its lowest tone, so a step costs only the candidates it tries.
struct ChordSearch
{
    // Held by reference, so the list must outlive the search.
    const std::vector<Ratio>& input;
    size_t voices;
    double heightCeiling; // maxComplexity + 1e-9
    double spanCeiling;   // maxSpanCents + 1e-9
    // Limit on calls of search, counting the inner nodes as well as the finished chords.
    int64_t budget;
    size_t rawCap;

    bool fast = true; // input ascending and small enough for the pair table
    size_t words = 0;
    std::vector<double> cents;
    std::vector<size_t> spanEnd;      // per lowest tone: first index past its span (ascending input)
    std::vector<double> heights;      // n x n, i < j
    std::vector<uint64_t> compatible; // n rows of `words` words, bit j set when i-j passes
    // masks[d] is the intersection of the compatible rows of the first d tones; masks[0] has all
    // bits set.
    std::vector<std::vector<uint64_t>> masks; // per depth
    // Indices into input, ascending, because search continues from k + 1.
    std::vector<size_t> chord;
    std::vector<Solution> raw;
    int64_t steps = 0;

    void prepare()
    {
        const size_t n = input.size();
        // The pair table grows with the square of the input.
        fast = n <= maxTableInput;
        // Strictly ascending: with equal neighbours the search falls back to the plain scan, as
        // the fast path treats index order as value order.
        for (size_t i = 1; i < n && fast; ++i)
            fast = input[i - 1] < input[i];
        cents.resize (n);
        for (size_t i = 0; i < n; ++i)
            cents[i] = ratioCents (input[i]);
        if (! fast)
            return;
        words = (n + 63) / 64;
        spanEnd.assign (n, n);
        // Since cents rise with the index, k never has to move back for the next i, and the whole
        // pass is linear. k starts at i + 1 at least, so a tone is within its own span.
        for (size_t i = 0, k = 0; i < n; ++i)
            {
                k = std::max (k, i + 1);
                while (k < n && ! (cents[k] - cents[i] > spanCeiling))
                    ++k;
                spanEnd[i] = k;
            }
        heights.assign (n * n, 0.0);
        compatible.assign (n * words, 0);
        // Pairs wider than the span keep a clear bit and a height of 0. Those heights are not
        // read, because a chord's tones all lie within the span of its lowest.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < spanEnd[i]; ++j)
            {
                const double h = pairHeight (input[i], input[j]);
                heights[i * n + j] = heights[j * n + i] = h;
                // Written as "not greater" so that a NaN height passes here just as it does in
                // fitsChord.
                if (! (h > heightCeiling))
                {
                    // For j = 70 this sets bit 6 of word 1 in row i.
                    compatible[i * words + j / 64] |= uint64_t { 1 } << (j % 64);
                    compatible[j * words + i / 64] |= uint64_t { 1 } << (i % 64);
                }
            }
        // One mask per depth from 0 to voices; tryCandidate also writes the last one before the
        // finished chord is recorded.
        masks.assign (voices + 1, std::vector<uint64_t> (words, ~uint64_t { 0 }));
    }

    // Lets the loops on the stack stop once the budget is spent. The call that reaches the budget
    // exactly still does its own work.
    bool exhausted() const { return steps >= budget; }

    void keepChord()
    {
        if (! fast)
        {
            std::vector<Ratio> tones;
            for (auto k : chord)
                tones.push_back (input[k]);
            auto s = makeSolution (tones);
            // In unsorted input the first tone need not be the lowest, so the span is checked
            // again on the sorted chord.
            if (! (s.spanCents > spanCeiling))
                raw.push_back (std::move (s));
            return;
        }
        // Index order is value order here, so the pair sums run as
        // makeSolution runs them.
        const size_t n = input.size();
        Solution s;
        double sum = 0.0, highest = 0.0;
        for (size_t a = 0; a < chord.size(); ++a)
        {
            s.ratios.push_back (input[chord[a]]);
            for (size_t b = a + 1; b < chord.size(); ++b)
            {
                // Chord indices ascend, so this reads a cell that prepare has filled for a
                // compatible pair.
                const double h = heights[chord[a] * n + chord[b]];
                highest = std::max (highest, h);
                sum += h;
            }
        }
        const size_t pairs = chord.size() * (chord.size() - 1) / 2;
        s.maxComplexity = highest;
        s.avgComplexity = pairs > 0 ? sum / (double) pairs : 0.0;
        s.spanCents = cents[chord.back()] - cents[chord.front()];
        if (! (s.spanCents > spanCeiling))
            raw.push_back (std::move (s));
    }

    // Used by the plain scan, which has no table: the new tone is measured against each tone
    // already chosen. The fast path reads the same answer from its mask.
    bool fitsChord (size_t k) const
    {
        for (auto c : chord)
            if (pairHeight (input[c], input[k]) > heightCeiling)
                return false;
        return true;
    }

    void tryCandidate (size_t k)
    {
        // The push comes first, so the parent's mask sits at size - 1 and the new one at size.
        // Each push is matched by a pop, which hands the chord back unchanged for the next
        // sibling.
        chord.push_back (k);
        if (fast)
        {
            const auto& parent = masks[chord.size() - 1];
            auto& mine = masks[chord.size()];
            for (size_t w = 0; w < words; ++w)
                mine[w] = parent[w] & compatible[k * words + w];
        }
        // Starting after k means no index is used twice and each combination is reached in one
        // order only.
        search (k + 1);
        chord.pop_back();
    }

    void search (size_t start)
    {
        // With the raw list full, further calls return at once without counting a step; the open
        // loops run out without descending.
        if (raw.size() >= rawCap)
            return;
        if (++steps > budget)
            return;
        if (chord.size() == voices)
        {
            keepChord();
            return;
        }
        const size_t n = input.size();
        if (! fast)
        {
            // Plain scan: input in any order.
            for (size_t k = start; k < n; ++k)
            {
                if (! chord.empty() && cents[k] - cents[chord.front()] > spanCeiling)
                    break;
                if (fitsChord (k))
                    tryCandidate (k);
                if (exhausted())
                    break;
            }
            return;
        }
        // chord.front() is the lowest tone here, so its span end bounds all later tones.
        const size_t end = chord.empty() ? n : spanEnd[chord.front()];
        const auto& mask = masks[chord.size()];
        for (size_t k = start; k < end;)
        {
            const size_t w = k / 64;
            // Clears the bits below k: for k = 70 the word is 1 and bits 0 to 5 are dropped. The
            // zero test must precede __builtin_ctzll, whose result is undefined for 0; an empty
            // word moves k to the start of the next.
            const uint64_t bits = mask[w] & (~uint64_t { 0 } << (k % 64));
            if (bits == 0)
            {
                k = (w + 1) * 64;
                continue;
            }
            k = w * 64 + (size_t) __builtin_ctzll (bits);
            if (k >= end)
                break;
            tryCandidate (k);
            if (exhausted())
                break;
            ++k;
        }
    }
};

// A tone's pitch in cents, or NaN when its frequency cannot be placed.
double toneCents (double frequency)
{
    // The negated comparison also catches NaN. The result is measured from 1 Hz, which is harmless
    // because callers use differences of pitches.
    if (! (frequency > 0.0) || ! std::isfinite (frequency))
        return std::nan ("");
    return 1200.0 * std::log2 (frequency);
}

struct MatchCandidate
{
    // Positions in the tone list and in the solution's ratios, not note ids.
    int tone;
    int ratio;
    double error;
};
} // namespace

std::string Solution::ratioText() const
{
    std::string text;
    for (size_t i = 0; i < ratios.size(); ++i)
    {
        if (i > 0)
            text += ' ';
        text += ratios[i].text();
    }
    return text;
}

double pairHeight (const Ratio& a, const Ratio& b) noexcept
{
    // Dividing the higher by the lower makes the result independent of argument order. 5/4 and 3/2
    // give 12/10, which is 6/5 with height log2(30), about 4.91. Products of two int terms fit in
    // 64 bits.
    const auto& low = b < a ? b : a;
    const auto& high = b < a ? a : b;
    return tenneyHeight (detail::reduce ((int64_t) high.numerator * low.denominator, (int64_t) high.denominator * low.numerator));
}

Solution makeSolution (const std::vector<Ratio>& ratios)
{
    Solution s;
    s.ratios = ratios;
    std::sort (s.ratios.begin(), s.ratios.end());
    const size_t n = s.ratios.size();
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
        {
            const double h = pairHeight (s.ratios[i], s.ratios[j]);
            s.maxComplexity = std::max (s.maxComplexity, h);
            sum += h;
        }
    // With fewer than two tones there is no pair to average, and dividing by the pair count would
    // divide by zero. Four tones give 6 pairs.
    if (n >= 2)
    {
        s.avgComplexity = sum / (double) (n * (n - 1) / 2);
        s.spanCents = ratioCents (s.ratios.back()) - ratioCents (s.ratios.front());
    }
    return s;
}

std::vector<Solution> solutionsFromRatios (const std::vector<Ratio>& ratios, int voices, double maxComplexity,
                                           double maxSpanCents, int maxResults)
{
    // Must come before the casts to size_t below, where a negative count would become a huge cap.
    if (maxResults <= 0)
        return {};
    // The values follow the field order of ChordSearch, so reordering those fields breaks this.
    // The budget is 12000 steps up to 14 results and 850 per result beyond that; 100 results allow
    // 85000 steps and 1200 raw chords. When a limit is hit, the ranking covers the chords found so
    // far in input order, not all that exist.
    ChordSearch search { ratios,
                         (size_t) std::clamp (voices, 2, 12),
                         maxComplexity + scoreTolerance,
                         maxSpanCents + scoreTolerance,
                         std::max<int64_t> (850 * (int64_t) maxResults, 12000),
                         12 * (size_t) maxResults };
    search.prepare();
    search.search (0);

    std::vector<std::string> texts;
    texts.reserve (search.raw.size());
    for (auto& s : search.raw)
        texts.push_back (s.ratioText());
    // Indices are sorted instead of the chords, so raw and texts stay aligned and each text is
    // built once.
    std::vector<size_t> order (search.raw.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) {
        return solutionBefore (search.raw[a], texts[a], search.raw[b], texts[b]);
    });

    std::vector<Solution> result;
    std::unordered_set<std::string> seen;
    for (auto i : order)
    {
        if ((int) result.size() >= maxResults)
            break;
        // Chords arrive best first, so the one kept for each key is the simplest of its inversions
        // and transpositions. The key is computed before the chord is moved out.
        if (seen.insert (inversionInvariantKey (search.raw[i])).second)
            result.push_back (std::move (search.raw[i]));
    }
    return result;
}

std::vector<Suggestion> suggestCompletions (const std::vector<Solution>& solutions, const std::vector<SelectedTone>& tones,
                                            double toleranceCents, int maxSuggestions, bool includeComplete,
                                            bool truePosition, int anchorIndex)
{
    if (tones.empty())
        return {};
    const int toneCount = (int) tones.size();
    // An index outside the tone list means no anchor. With an anchor, that tone is fixed as 1/1
    // and no other root is tried.
    const int anchor = anchorIndex >= 0 && anchorIndex < toneCount ? anchorIndex : -1;

    std::vector<double> pitch (tones.size());
    for (size_t t = 0; t < tones.size(); ++t)
        pitch[t] = toneCents (tones[t].frequency);

    struct Kept
    {
        Suggestion suggestion;
        std::string text;
        double score;
    };
    std::vector<Kept> kept;
    std::unordered_set<std::string> keys;
    std::vector<double> ratioPitch;
    std::vector<MatchCandidate> candidates;
    std::vector<int> toneForRatio;
    std::vector<char> toneUsed, ratioUsed;

    for (const auto& s : solutions)
    {
        // All tones must find a ratio of their own, so a chord with fewer ratios than tones cannot
        // fit.
        const int m = (int) s.ratios.size();
        if (m == 0 || m < toneCount)
            continue;
        if (anchor >= 0 && ! (s.ratios[0] == Ratio { 1, 1 }))
            continue;
        ratioPitch.resize ((size_t) m);
        for (int k = 0; k < m; ++k)
            ratioPitch[(size_t) k] = ratioCents (s.ratios[(size_t) k]);
        std::string text;

        // Each pass supposes that tone i sounds ratio j, which fixes the root; an anchor narrows
        // this to one pass with ratio 0.
        for (int i = (anchor >= 0 ? anchor : 0); i < (anchor >= 0 ? anchor + 1 : toneCount); ++i)
        {
            if (std::isnan (pitch[(size_t) i]))
                continue;
            for (int j = 0; j < (anchor >= 0 ? 1 : m); ++j)
            {
                const auto& rj = s.ratios[(size_t) j];
                // A tone of 660 Hz read as 3/2 puts the root at 440 Hz.
                const double rootFrequency = tones[(size_t) i].frequency / ((double) rj.numerator / (double) rj.denominator);
                if (! (rootFrequency > 0.0) || ! std::isfinite (rootFrequency))
                    continue;
                // Errors in cents against the hypothesised root, taken as
                // differences of the tones' and ratios' pitches.
                const double rootPitch = pitch[(size_t) i] - ratioPitch[(size_t) j];

                candidates.clear();
                for (int t = 0; t < toneCount; ++t)
                    for (int k = 0; k < m; ++k)
                    {
                        double error = unmatchedError;
                        if (! std::isnan (pitch[(size_t) t]))
                        {
                            double d = pitch[(size_t) t] - ratioPitch[(size_t) k] - rootPitch;
                            // Unless true positions are asked for, whole octaves are removed: an
                            // offset of 1190 cents becomes -10.
                            if (! truePosition)
                                d -= 1200.0 * std::round (d / 1200.0);
                            error = std::isfinite (d) ? std::abs (d) : unmatchedError;
                        }
                        if (error <= toleranceCents)
                            candidates.push_back ({ t, k, error });
                    }
                // The assignment below is greedy, so the closest pairs must come first. Near-equal
                // errors favour the lower ratio, and the stable sort then keeps tone order.
                std::stable_sort (candidates.begin(), candidates.end(), [] (const MatchCandidate& a, const MatchCandidate& b) {
                    if (std::abs (a.error - b.error) > scoreTolerance)
                        return a.error < b.error;
                    return a.ratio < b.ratio;
                });

                // -1 marks a ratio with no tone, and these lists are reset for each supposed root.
                toneForRatio.assign ((size_t) m, -1);
                toneUsed.assign ((size_t) toneCount, 0);
                ratioUsed.assign ((size_t) m, 0);
                int usedTones = 0;
                double total = 0.0;
                // The anchor takes 1/1 before the greedy pass, so no other tone can claim it; it
                // adds no error to the total.
                if (anchor >= 0)
                {
                    toneUsed[(size_t) anchor] = 1;
                    ratioUsed[0] = 1;
                    toneForRatio[0] = tones[(size_t) anchor].noteId;
                    ++usedTones;
                }
                for (const auto& c : candidates)
                {
                    if (toneUsed[(size_t) c.tone] || ratioUsed[(size_t) c.ratio])
                        continue;
                    toneUsed[(size_t) c.tone] = ratioUsed[(size_t) c.ratio] = 1;
                    ++usedTones;
                    total += c.error;
                    toneForRatio[(size_t) c.ratio] = tones[(size_t) c.tone].noteId;
                }
                if (usedTones < toneCount)
                    continue;
                // All tones are placed at this point, so equality with m means the chord has
                // nothing left to add.
                if (usedTones == m && ! includeComplete)
                    continue;

                if (text.empty())
                    text = s.ratioText();
                // Different supposed roots can lead to the same assignment. A key such as "1/1 5/4
                // 3/2@60,-1,67," lets the first of them through and drops the repeats.
                std::string key = text + "@";
                for (int id : toneForRatio)
                    key += std::to_string (id) + ",";
                if (! keys.insert (std::move (key)).second)
                    continue;

                Kept k { {}, text, 0.0 };
                k.suggestion.solution = s;
                k.suggestion.toneForRatio = toneForRatio;
                for (int r = 0; r < m; ++r)
                    if (! ratioUsed[(size_t) r])
                        k.suggestion.addedRatioIndices.push_back (r);
                k.suggestion.rootFrequency = rootFrequency;
                k.suggestion.totalErrorCents = total;
                // Lower is better. Average height 4, highest height 5, 8 cents of total error and
                // one added tone give 40 + 5 + 2 + 3 = 50, so the chord's own simplicity weighs
                // most.
                k.score = 10.0 * s.avgComplexity + s.maxComplexity + 0.25 * total
                          + 3.0 * (double) k.suggestion.addedRatioIndices.size();
                kept.push_back (std::move (k));
            }
        }
    }

    std::stable_sort (kept.begin(), kept.end(), [] (const Kept& a, const Kept& b) {
        if (std::abs (a.score - b.score) > scoreTolerance)
            return a.score < b.score;
        if (a.suggestion.addedRatioIndices.size() != b.suggestion.addedRatioIndices.size())
            return a.suggestion.addedRatioIndices.size() < b.suggestion.addedRatioIndices.size();
        return a.text < b.text;
    });
    // A negative limit is raised to 0 before the cast and yields an empty list.
    const size_t keep = std::min (kept.size(), (size_t) std::max (0, maxSuggestions));
    std::vector<Suggestion> result;
    result.reserve (keep);
    for (size_t i = 0; i < keep; ++i)
        result.push_back (std::move (kept[i].suggestion));
    return result;
}

// A positive n moves the lowest tone up an octave n times, a negative one moves the highest down.
// 1/1 5/4 3/2 becomes 5/4 3/2 2/1 for n = 1 and 3/4 1/1 5/4 for n = -1.
std::vector<Ratio> applyInversion (std::vector<Ratio> chord, int n)
{
    std::sort (chord.begin(), chord.end());
    if (chord.empty())
        return chord;
    const bool positive = std::all_of (chord.begin(), chord.end(), [] (const Ratio& r) {
        return r.numerator > 0 && r.denominator > 0;
    });
    // A tone with a zero or negative term would never reach the range end,
    // so such a chord is not stepped.
    const int64_t steps = positive ? std::abs ((int64_t) n) : 0;
    for (int64_t step = 0; step < steps; ++step)
    {
        const size_t from = n > 0 ? 0 : chord.size() - 1;
        int64_t num = chord[from].numerator, den = chord[from].denominator;
        (n > 0 ? num : den) *= 2;
        const auto g = detail::binaryGcd (num, den);
        num /= g;
        den /= g;
        // Checked before the erase, so a step that would overflow int leaves the chord whole and
        // ends the stepping.
        if (num > INT_MAX || den > INT_MAX)
            break;
        chord.erase (chord.begin() + (std::ptrdiff_t) from);
        const Ratio moved { (int) num, (int) den };
        chord.insert (n > 0 ? chord.end() : chord.begin(), moved);
        // In a chord wider than an octave the moved tone can land in the middle: raising 1/1 in
        // 1/1 3/2 5/2 puts 2/1 between the others.
        std::sort (chord.begin(), chord.end());
    }
    for (auto& r : chord)
    {
        // Tones that were not moved may still be unreduced. The test for g > 1 also avoids
        // dividing by zero for 0/0.
        const int64_t g = std::gcd ((int64_t) r.numerator, (int64_t) r.denominator);
        if (g > 1)
            r = { (int) (r.numerator / g), (int) (r.denominator / g) };
    }
    return chord;
}

// Describes the chord by the cycle of intervals between neighbouring tones, closed by the step
// from the highest to the lowest an octave up. 1/1 5/4 3/2 gives 5/4, 6/5, 4/3, and its inversion
// 5/4 3/2 2/1 gives 6/5, 4/3, 5/4, the same cycle from another start.
std::string inversionInvariantKey (const Solution& s)
{
    const size_t n = s.ratios.size();
    if (n == 0)
        return {};
    if (n == 1)
        return "1/1;";
    auto r = s.ratios;
    std::sort (r.begin(), r.end());

    auto interval = [] (__int128 num, __int128 den) {
        if (num <= 0 || den <= 0)
            return std::string ("1/1;");
        __int128 a = num, b = den;
        while (b != 0)
        {
            const auto t = a % b;
            a = b;
            b = t;
        }
        num /= a;
        den /= a;
        if (num > INT_MAX || den > INT_MAX)
            return std::string ("1/1;");
        return std::to_string ((int64_t) num) + "/" + std::to_string ((int64_t) den) + ";";
    };
    std::vector<std::string> steps;
    steps.reserve (n);
    for (size_t k = 0; k + 1 < n; ++k)
        steps.push_back (interval ((__int128) r[k + 1].numerator * r[k].denominator,
                                   (__int128) r[k + 1].denominator * r[k].numerator));
    // Twice the lowest tone over the highest; in a chord wider than an octave this is below 1.
    steps.push_back (interval ((__int128) 2 * r[0].numerator * r[n - 1].denominator,
                               (__int128) r[0].denominator * r[n - 1].numerator));

    std::string best;
    // Taking the alphabetically smallest rotation makes the starting point irrelevant; both chords
    // of the example above yield "4/3;5/4;6/5;".
    for (size_t j = 0; j < n; ++j)
    {
        std::string text;
        for (size_t k = 0; k < n; ++k)
            text += steps[(j + k) % n];
        if (j == 0 || text < best)
            best = std::move (text);
    }
    return best;
}
} // namespace JIChord
