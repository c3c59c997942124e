/*
 * Builds sets of just-intonation ratios and picks the harmonic or ratio whose pitch lands nearest
 * a target. The generators fold every candidate into one octave in lowest terms, so a set of
 * number pairs weeds out repeated pitch classes, then sort by exact integer comparisons. The
 * searches share one running best: each candidate frequency, possibly moved by octaves, is offered
 * to it, and only a strictly smaller error replaces it. The public find functions just fix the
 * target, the ranking and the octave limit before handing over to the two common search loops.
 */
#include "model/IntervalSets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

namespace Sonvale
{
namespace
{
using Int = std::int64_t;

struct Folded
{
    Int num = 1;
    Int den = 1;
};

// Reduced and folded into the octave [1, 2).
Folded foldToOctave (Int num, Int den) noexcept
{
    // Both inputs must be positive, or the loops below would not end. Reducing after each doubling
    // keeps lowest terms, so ratios an octave apart end as the same pair: 6/1 goes to 3/1, then
    // 3/2. The octave itself, 2/1, becomes 1/1.
    auto reduce = [&] {
        const Int g = std::gcd (num, den);
        num /= g;
        den /= g;
    };
    reduce();
    while (num >= 2 * den)
    {
        den *= 2;
        reduce();
    }
    while (num < den)
    {
        num *= 2;
        reduce();
    }
    return { num, den };
}

double ratioCents (Int num, Int den) noexcept
{
    return 1200.0 * std::log2 ((double) num / (double) den);
}

// Exact comparison of two positive ratios by size (stands in for comparing
// their cents with a tolerance, without breaking the sort's ordering).
int compareRatios (Int an, Int ad, Int bn, Int bd) noexcept
{
    const Int l = an * bd;
    const Int r = bn * ad;
    return l < r ? -1 : (l > r ? 1 : 0);
}

float keyFrequency (int midiNote) noexcept
{
    return 440.0f * std::pow (2.0f, ((float) midiNote - 69.0f) / 12.0f);
}

bool usableHz (float hz) noexcept
{
    // NaN fails the first test and infinity the second, so later logarithms only see positive,
    // finite values.
    return hz > 0.0f && std::isfinite (hz);
}

float centsBetween (float candidate, float target) noexcept
{
    return 1200.0f * std::log2 (candidate / target);
}

// round(log2(target / candidate)) as an int; both are positive and finite.
int nearestOctave (float target, float candidate) noexcept
{
    const double k = std::round (std::log2 ((double) target / (double) candidate));
    return (int) std::clamp (k, -1000.0, 1000.0);
}

enum class Ranking
{
    cents,
    hertz
};

// The best candidate so far for one target. The infinite starting error lets the first candidate
// with a finite error win; if none comes, best keeps its defaults.
struct Search
{
    float target;
    Ranking ranking;
    HarmonicMatch best;
    float bestError = std::numeric_limits<float>::infinity();

    void consider (int num, int den, float frequency, int shift) noexcept
    {
        if (! std::isfinite (frequency) || ! (frequency > 0.0f))
            return;
        const float cents = centsBetween (frequency, target);
        // The two rankings can disagree. For a target of 440 Hz, 300 Hz is 140 Hz away and 600 Hz
        // is 160 Hz away, so hertz prefers 300; in cents they are about 663 below and 537 above,
        // so cents prefers 600.
        const float error = ranking == Ranking::cents ? std::abs (cents) : std::abs (frequency - target);
        // Strictly less, so on a tie the earlier candidate stays and the order of the callers'
        // loops decides.
        if (error < bestError)
        {
            bestError = error;
            best = { num, den, frequency, shift, cents };
        }
    }

    // Tries the shifts k - 1, k, k + 1 that lie within +-limit, or none at all.
    void considerShifted (int num, int den, float candidate, int limit) noexcept
    {
        // k is the nearest octave in cents. The neighbours are tried as well because the hertz
        // ranking may prefer one of them. With a limit of 5, k = 6 still leaves shift 5 to try,
        // while k = 7 leaves nothing.
        const int k = nearestOctave (target, candidate);
        for (int shift = k - 1; shift <= k + 1; ++shift)
            if (shift >= -limit && shift <= limit)
                consider (num, den, std::ldexp (candidate, shift), shift);
    }
};

HarmonicMatch searchHarmonics (float fundamentalHz, float targetHz, int maxHarmonic, bool noOctaveShift,
                               int shiftLimit) noexcept
{
    Search search { targetHz, Ranking::cents, {} };
    if (! usableHz (fundamentalHz) || ! usableHz (targetHz))
        return search.best;

    const int count = std::clamp (maxHarmonic, 1, maxHarmonicSearch);
    for (int n = 1; n <= count; ++n)
    {
        const float c = fundamentalHz * (float) n;
        // Higher harmonics would overflow too, so the search can stop here.
        if (! std::isfinite (c))
            break;
        if (noOctaveShift)
            search.consider (n, 1, c, 0);
        else
            search.considerShifted (n, 1, c, shiftLimit);
    }
    return search.best;
}

enum class IntervalMode
{
    closestNoShift,
    closestShifted,
    atFrequency
};

HarmonicMatch searchIntervals (float baseHz, float targetHz, bool useSubIntervals,
                               const std::vector<IntervalRatio>& intervals,
                               const std::vector<IntervalRatio>& subIntervals, IntervalMode mode) noexcept
{
    Search search { targetHz, mode == IntervalMode::atFrequency ? Ranking::hertz : Ranking::cents, {} };
    if (! usableHz (baseHz) || ! usableHz (targetHz))
        return search.best;

    const std::vector<IntervalRatio>* list = &intervals;
    bool inverted = false;
    // For a target below the base, a list of sub-intervals is used as written; if it is empty, the
    // normal ratios are turned upside down, so 3/2 is tried as 2/3. The match reports the ratio as
    // tried, inverted or not.
    if (useSubIntervals && baseHz > targetHz)
    {
        if (! subIntervals.empty())
            list = &subIntervals;
        else
            inverted = true;
    }

    for (const auto& r : *list)
    {
        const int num = inverted ? r.den : r.num;
        const int den = inverted ? r.num : r.den;
        if (num <= 0 || den <= 0)
            continue; // not a pitch ratio
        const float c = (float) num * baseHz / (float) den;
        if (! usableHz (c))
            continue;
        switch (mode)
        {
            case IntervalMode::closestNoShift: search.consider (num, den, c, 0); break;
            case IntervalMode::closestShifted: search.considerShifted (num, den, c, 5); break;
            case IntervalMode::atFrequency: search.considerShifted (num, den, c, 6); break;
        }
    }
    return search.best;
}

// Ordering uses the exact integers; cents only serves the spacing test in
// generateLowestTenneyIntervals.
struct RankedRatio
{
    Int num;
    Int den;
    double cents;
};

// By cents ascending, then numerator, then denominator.
bool lessByCents (const RankedRatio& a, const RankedRatio& b) noexcept
{
    if (const int c = compareRatios (a.num, a.den, b.num, b.den); c != 0)
        return c < 0;
    if (a.num != b.num)
        return a.num < b.num;
    return a.den < b.den;
}

// By Tenney height (num * den) ascending, then as lessByCents.
bool lessByHeight (const RankedRatio& a, const RankedRatio& b) noexcept
{
    const Int ha = a.num * a.den;
    const Int hb = b.num * b.den;
    if (ha != hb)
        return ha < hb;
    return lessByCents (a, b);
}

std::vector<IntervalRatio> toRatios (const std::vector<RankedRatio>& ranked)
{
    std::vector<IntervalRatio> out;
    out.reserve (ranked.size());
    for (const auto& r : ranked)
        out.push_back ({ (int) r.num, (int) r.den });
    return out;
}
} // namespace

const char* getHarmonicWindowDirectionName (HarmonicWindowDirection direction) noexcept
{
    switch (direction)
    {
        case HarmonicWindowDirection::otonal: return "Otonal";
        case HarmonicWindowDirection::utonal: return "Utonal";
        case HarmonicWindowDirection::both: return "Both";
    }
    return "Otonal";
}

std::vector<IntervalRatio> getDefaultJIIntervals()
{
    static const std::array<IntervalRatio, 13> table { {
        { 1, 1 }, { 16, 15 }, { 9, 8 }, { 6, 5 }, { 5, 4 }, { 4, 3 }, { 45, 32 },
        { 3, 2 }, { 8, 5 }, { 5, 3 }, { 9, 5 }, { 15, 8 }, { 2, 1 },
    } };
    return { table.begin(), table.end() };
}

std::vector<IntervalRatio> generateLowestTenneyIntervals (int count, double minSpacingCents)
{
    int n = std::clamp (count, 1, maxGeneratedIntervals);
    double spacing = minSpacingCents;
    if (! (spacing > 0.0))
        spacing = 0.0; // negative or NaN: no spacing
    if (spacing > maxTenneySpacingCents)
        spacing = maxTenneySpacingCents;
    // An upper bound on how many ratios fit in the octave at this spacing: 200 cents gives 1200 /
    // 200 + 1 = 7.
    if (spacing > 0.0)
        n = std::min (n, (int) std::floor (1200.0 / spacing) + 1);

    std::vector<RankedRatio> candidates;
    for (Int limit = 32;; limit *= 2)
    {
        std::set<std::pair<Int, Int>> seen;
        candidates.clear();
        for (Int i = 1; i <= limit; ++i)
            for (Int j = 1; j <= limit; ++j)
            {
                const auto f = foldToOctave (i, j);
                if (seen.emplace (f.num, f.den).second)
                    candidates.push_back ({ f.num, f.den, ratioCents (f.num, f.den) });
            }
        // The pool is measured against n before spacing is applied, so the result can still hold
        // fewer than n ratios.
        if ((int) candidates.size() >= n || limit >= 4096)
            break;
    }

    std::sort (candidates.begin(), candidates.end(), lessByHeight);

    std::vector<RankedRatio> taken;
    for (const auto& c : candidates)
    {
        if ((int) taken.size() >= n)
            break;
        // Simplest first, so a simple ratio blocks its more complex neighbours. At 200 cents, 3/2
        // (702) is taken before 5/3 (884) is reached, and 5/3 is dropped for being only 182 away.
        // A spacing of 0 rejects nothing.
        const bool farEnough = std::none_of (taken.begin(), taken.end(), [&] (const RankedRatio& t) {
            return std::abs (c.cents - t.cents) < spacing;
        });
        if (farEnough)
            taken.push_back (c);
    }
    return toRatios (taken);
}

std::vector<IntervalRatio> generateHarmonicWindowIntervals (int count, int windowStart,
                                                            HarmonicWindowDirection direction)
{
    const int n = std::clamp (count, 1, maxGeneratedIntervals);
    const Int b = std::clamp (windowStart, 1, maxHarmonicWindowStart);
    // b is at most 4096, so this equals b + 16384 and bounds the scan.
    const Int lastJ = b | 16384;

    // The window: the first n harmonics from b on that add a new pitch class.
    Int highest = b;
    {
        std::set<std::pair<Int, Int>> seen;
        int kept = 0;
        // Harmonics that only repeat a pitch class widen the window without counting. For b = 4
        // and n = 5, 4, 5, 6 and 7 count, 8 folds back to 1/1, and 9 is the fifth, so highest is
        // 9.
        for (Int j = b; kept < n && j <= lastJ; ++j)
        {
            const auto f = foldToOctave (j, b);
            if (seen.emplace (f.num, f.den).second)
            {
                ++kept;
                highest = j;
            }
        }
    }

    const bool over = direction != HarmonicWindowDirection::utonal;
    const bool under = direction != HarmonicWindowDirection::otonal;
    const bool both = over && under;

    std::vector<RankedRatio> records;
    std::set<std::pair<Int, Int>> seen;
    auto record = [&] (Int num, Int den) {
        const auto f = foldToOctave (num, den);
        if (seen.emplace (f.num, f.den).second)
            records.push_back ({ f.num, f.den, ratioCents (f.num, f.den) });
    };

    for (Int j = b; j <= highest; ++j)
    {
        if (over)
            record (j, b);
        if (! both && (int) records.size() >= n)
            break;
        // Undertones are measured down from the top of the window. In the same example, 9/4, 9/5,
        // 9/6, 9/7 and 9/9 fold to 9/8, 9/5, 3/2, 9/7 and 1/1.
        if (under)
            record (highest, j);
        if (! both && (int) records.size() >= n)
            break;
    }

    // With both directions the loop runs over the whole window, so all ratios compete on
    // simplicity before the cut. The example yields seven; 9/7 and 9/8 have the greatest heights
    // and go. The cut must come before the sort by cents, or it would drop the highest pitches
    // instead.
    if (both)
    {
        std::sort (records.begin(), records.end(), lessByHeight);
        if ((int) records.size() > n)
            records.resize ((size_t) n);
    }

    std::sort (records.begin(), records.end(), lessByCents);
    return toRatios (records);
}

HarmonicMatch findClosestHarmonic (float fundamentalHz, int midiNote, int maxHarmonic, bool noOctaveShift) noexcept
{
    return searchHarmonics (fundamentalHz, keyFrequency (midiNote), maxHarmonic, noOctaveShift, 5);
}

HarmonicMatch findHarmonicAtFrequency (float fundamentalHz, float targetHz, int maxHarmonic,
                                       bool noOctaveShift) noexcept
{
    return searchHarmonics (fundamentalHz, targetHz, maxHarmonic, noOctaveShift, 6);
}

HarmonicMatch findClosestInterval (float baseHz, int midiNote, bool useSubIntervals,
                                   const std::vector<IntervalRatio>& intervals,
                                   const std::vector<IntervalRatio>& subIntervals, bool noOctaveShift) noexcept
{
    // Shifting can change which ratio wins: from 440 Hz towards 880 Hz, 5/4 stands at 550 Hz
    // unshifted but may also be judged at 1100 Hz.
    return searchIntervals (baseHz, keyFrequency (midiNote), useSubIntervals, intervals, subIntervals,
                            noOctaveShift ? IntervalMode::closestNoShift : IntervalMode::closestShifted);
}

HarmonicMatch findIntervalAtFrequency (float baseHz, float targetHz, bool useSubIntervals,
                                       const std::vector<IntervalRatio>& intervals,
                                       const std::vector<IntervalRatio>& subIntervals) noexcept
{
    return searchIntervals (baseHz, targetHz, useSubIntervals, intervals, subIntervals, IntervalMode::atFrequency);
}
} // namespace Sonvale
