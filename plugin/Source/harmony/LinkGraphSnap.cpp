// The pitch of a note tied to several masters that stay: candidates from
// every master and ratio near the target, scored against all masters at once
// (mistuning, worst case, distance and the ratios' complexity).

#include "harmony/LinkGraphSnap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

namespace Sonvale::harmony
{
namespace
{
// NaN fails the first comparison too, so one test keeps zero, negative, infinite and NaN values
// out of the logarithms and divisions below.
bool positiveFinite (double v) { return v > 0.0 && std::isfinite (v); }

double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }

// Keyed by the limit handed to generateRatios and the ceiling in tenths. The static is built on
// the first call and nothing here locks it, so calls must stay on one thread.
std::map<std::pair<int, int>, std::vector<JIChord::Ratio>>& ratioCache()
{
    static std::map<std::pair<int, int>, std::vector<JIChord::Ratio>> cache;
    return cache;
}

// Folds a ratio into [1, 2): 5/1 becomes 5/4, 3/8 becomes 3/2, and 2/1 ends as 1/1.
JIChord::Ratio intoOctave (int p, int q)
{
    if (p <= 0 || q <= 0)
        return {};
    auto r = JIChord::reduceRatio (p, q);
    long n = r.numerator, d = r.denominator;
    // Each pass halves the value. An even numerator is halved rather than the denominator doubled,
    // which keeps the terms small and without a common factor.
    while (n >= 2 * d)
        (n % 2 == 0 ? n /= 2 : d *= 2);
    while (n < d)
        (d % 2 == 0 ? d /= 2 : n *= 2);
    return JIChord::reduceRatio (n, d);
}
// A ratio with its logarithms taken once for the whole snap.
struct RatioEntry
{
    // halfHeight is half the log2 of p times q, about 1.29 for 3/2, and serves as the complexity
    // part of bestMatch's score.
    int p = 1, q = 1;
    double log2Value = 0.0, halfHeight = 0.0;
};

std::vector<RatioEntry> entriesOf (const std::vector<JIChord::Ratio>& ratios)
{
    std::vector<RatioEntry> entries;
    entries.reserve (ratios.size());
    for (const auto& r : ratios)
    {
        if (r.numerator <= 0 || r.denominator <= 0)
            continue;
        const double value = (double) r.numerator / (double) r.denominator;
        if (! positiveFinite (value))
            continue;
        entries.push_back ({ r.numerator, r.denominator, std::log2 (value),
                             0.5 * std::log2 ((double) r.numerator * (double) r.denominator) });
    }
    return entries;
}

// The ratio comes back as b over a, so a is the master's side. From 440 to 660 the entry 3/2 gives
// 3/2; from 660 down to 440 the same entry gives 2/3.
std::optional<std::pair<Sonvale::HarmonicMatch, double>> bestMatch (double a, double b,
                                                                    const std::vector<RatioEntry>& ratios)
{
    if (! positiveFinite (a) || ! positiveFinite (b) || ratios.empty())
        return std::nullopt;
    const double logR = std::abs (std::log2 (b / a)); // r >= 1
    std::optional<std::pair<Sonvale::HarmonicMatch, double>> best;
    for (const auto& ratio : ratios)
    {
        // Whole octaves are taken out before the error is measured. With b at three times a, logR
        // is 1.585 and 3/2 leaves an offset of 1.0: k is 1 and the error 0.
        const double offset = logR - ratio.log2Value;
        const int k = (int) std::round (offset);
        const double error = std::abs (1200.0 * (offset - (double) k));
        if (error > 25.0)
            continue;
        // One cent weighs as much as one unit of halfHeight. On an exact 81/64, that ratio scores
        // about 6.2 while 5/4, 21.5 cents off, scores about 23.7.
        const double score = ratio.halfHeight + error;
        // On equal scores the earlier ratio stays, so the order of the list matters.
        if (best && ! (score < best->second))
            continue;
        int s = b >= a ? ratio.p : ratio.q, m = b >= a ? ratio.q : ratio.p;
        const int g = std::gcd (s, m);
        s /= g;
        m /= g;
        // A ratio rejected here or below never becomes the best, so a worse scoring one found
        // earlier or later can still win.
        if (s > 32767 || m > 32767)
            continue;
        const double base = a * (double) s / (double) m;
        if (! positiveFinite (base))
            continue;
        // The octave lives in octaveShift, not in the ratio: for b at three times a, 3/2 is
        // reported with a shift of 1.
        const int o = (int) std::round (std::log2 (b / base));
        if (o < -8 || o > 8)
            continue;
        const double f = std::ldexp (base, o);
        if (! positiveFinite (f))
            continue;
        Sonvale::HarmonicMatch match;
        match.numerator = s;
        match.denominator = m;
        match.frequency = (float) f;
        match.octaveShift = o;
        // Positive when the pure pitch lies above b.
        match.cents = (float) centsBetween (f, b);
        best = std::pair { match, score };
    }
    return best;
}
} // namespace

std::vector<JIChord::Ratio> generatedGraphSnapRatios (double c)
{
    // Ceilings are keyed to the nearest tenth: 7.16 and 7.24 both take key 72 and share one cached
    // set.
    int key = 0;
    double ceiling = c;
    if (c < 2.0)
        key = 20, ceiling = 2.0;
    else if (c > 14.0)
        key = 140, ceiling = 14.0;
    else
        key = (int) std::lround (c * 10.0);
    auto& cache = ratioCache();
    const std::pair<int, int> wanted { 5, key };
    if (const auto found = cache.find (wanted); found != cache.end())
        return found->second;
    const auto inserted = cache.emplace (wanted, JIChord::generateRatios (5, ceiling, 768, false)).first;
    // Copied before the eviction and returned by value, so a caller's list outlives its cache
    // entry.
    auto result = inserted->second;
    if (cache.size() > 48)
    {
        // The entry with the lowest ceiling goes, not the oldest, and the one just inserted is
        // passed over. This brings the cache back to 48 sets.
        auto victim = cache.begin();
        if (victim == inserted)
            ++victim;
        cache.erase (victim);
    }
    return result;
}

std::size_t graphSnapRatioCacheSize() { return ratioCache().size(); }

std::vector<JIChord::Ratio> graphSnapRatios (const RatioSearchSettings& settings)
{
    if (! settings.useIntervalSnapping)
        return generatedGraphSnapRatios ((double) settings.graphTenneyCeiling);
    std::vector<JIChord::Ratio> ratios;
    // Keeps the first of equal ratios in the order added, which later settles ties in bestMatch.
    const auto add = [&ratios] (JIChord::Ratio r) {
        if (std::find (ratios.begin(), ratios.end(), r) == ratios.end())
            ratios.push_back (r);
    };
    for (const auto& interval : settings.activeIntervals)
        add (intoOctave (interval.num, interval.den));
    // Sub-intervals are reduced but not folded into an octave: 3/1 stays 3/1, and matches a pitch
    // at 3/2 with an octave shift of -1.
    if (settings.useAutoSubIntervals)
        for (const auto& sub : settings.subIntervals)
            if (const auto r = JIChord::reduceRatio (sub.num, sub.den); r.numerator > 0 && r.denominator > 0)
                add (r);
    return ratios;
}

std::optional<std::pair<Sonvale::HarmonicMatch, double>> findBestRatioMatch (double a, double b, const std::vector<JIChord::Ratio>& ratios)
{
    return bestMatch (a, b, entriesOf (ratios));
}

// The target must be positive and finite, since its log2 is taken unchecked; snapToLinkGraph tests
// it first.
std::vector<GraphSnapCandidate> graphSnapCandidates (const std::vector<GraphSnapAnchor>& anchors, double target,
                                             const std::vector<JIChord::Ratio>& ratios)
{
    const auto entries = entriesOf (ratios);
    // Candidates as cents from the target; a bucket of 0.1 cent finds near-duplicates in passing.
    std::vector<GraphSnapCandidate> candidates;
    candidates.reserve (std::min<size_t> (3 * entries.size() * anchors.size(), 2048));
    std::unordered_map<long long, std::vector<double>> buckets;
    const double logTarget = std::log2 (target);
    for (const auto& anchor : anchors)
    {
        if (! positiveFinite (anchor.frequency))
            continue;
        for (const auto& ratio : entries)
        {
            const double v = (double) ratio.p / (double) ratio.q;
            // The moved note lies above a master by the ratio and below a slave by it: at 3/2, an
            // anchor of 440 Hz gives 660 or about 293.3.
            const double base = anchor.isMaster ? anchor.frequency * v : anchor.frequency / v;
            if (! positiveFinite (base))
                continue;
            const double logBase = std::log2 (base);
            const int k0 = (int) std::round (logTarget - logBase);
            // The nearest octave lies within 600 cents, so five octaves cover the 2400 cent
            // window. With 100 cents at k0, the five run from -2300 to 2500 and the last is
            // dropped.
            for (int k = k0 - 2; k <= k0 + 2; ++k)
            {
                const double c = std::ldexp (base, k);
                if (! positiveFinite (c))
                    continue;
                const double cents = 1200.0 * (logBase + (double) k - logTarget);
                if (std::abs (cents) > 2400.0)
                    continue;
                // floor keeps buckets equally wide across zero, where a cast would merge -0.05 and
                // 0.05. Pitches under 0.1 cent apart fall in the same or adjoining buckets, such
                // as 0.18 in 1 and 0.23 in 2, so three lookups suffice.
                const auto key = (long long) std::floor (cents * 10.0);
                bool near = false;
                for (long long b = key - 1; b <= key + 1 && ! near; ++b)
                    if (const auto found = buckets.find (b); found != buckets.end())
                        for (const double e : found->second)
                            if (std::abs (cents - e) < 0.1)
                                near = true;
                if (near)
                    continue;
                buckets[key].push_back (cents);
                candidates.push_back ({ c, cents });
            }
        }
    }
    // Must come before the cut to 512, which would otherwise drop near candidates. It also makes
    // the nearer one win equal scores in snapToLinkGraph.
    std::sort (candidates.begin(), candidates.end(), [] (const GraphSnapCandidate& x, const GraphSnapCandidate& y) {
        return std::abs (x.cents) < std::abs (y.cents);
    });
    if (candidates.size() > 512)
        candidates.resize (512);
    return candidates;
}

GraphSnapResult snapToLinkGraph (const std::vector<GraphSnapAnchor>& anchors, float targetPitch,
                                 const std::vector<JIChord::Ratio>& ratios)
{
    GraphSnapResult result;
    if (anchors.size() < 2 || anchors.size() > 11)
        return result;
    // From here on a failure leaves applicable true and found false, which tells "no pitch fits"
    // from "wrong number of anchors".
    result.applicable = true;
    const double target = 440.0 * std::pow (2.0, ((double) targetPitch - 69.0) / 12.0);
    if (ratios.empty() || ! positiveFinite (target))
        return result;

    const auto entries = entriesOf (ratios);
    const auto candidates = graphSnapCandidates (anchors, target, ratios);
    if (candidates.empty())
        return result;

    double bestScore = 0.0;
    std::optional<double> best;
    std::vector<std::pair<int, Sonvale::HarmonicMatch>> bestMatches, matches;
    for (const auto& candidate : candidates)
    {
        const double c = candidate.hz;
        matches.clear();
        double sumError = 0.0, maxError = 0.0, sumHeight = 0.0, maxHeight = 0.0;
        bool all = true;
        for (const auto& anchor : anchors)
        {
            // Each anchor must have a ratio within 25 cents or the candidate is dropped. An anchor
            // without a positive finite frequency therefore leaves found false for the whole snap.
            const auto m = bestMatch (anchor.frequency, c, entries);
            if (! m)
            {
                all = false;
                break;
            }
            const double e = std::abs ((double) m->first.cents);
            const double h = std::log2 ((double) m->first.numerator * (double) m->first.denominator);
            sumError += e;
            maxError = std::max (maxError, e);
            sumHeight += h;
            maxHeight = std::max (maxHeight, h);
            matches.emplace_back (anchor.linkId, m->first);
        }
        if (! all)
            continue;
        // The worst error counts five times in all, once within the sum. Errors of 2 and 6 cents,
        // a distance of 10 and the ratios 3/2 and 5/4 give 8 + 24 + 10 + 6.9 + 2.2, about 51.1.
        const double score = sumError + 4.0 * maxError + std::abs (candidate.cents)
                             + 2.0 * sumHeight / (double) anchors.size() + 0.5 * maxHeight;
        if (! best || score < bestScore)
        {
            best = c;
            bestScore = score;
            bestMatches = matches;
        }
    }
    if (! best)
        return result;
    result.found = true;
    // Only the nearest key is given here, held to the MIDI range; the exact pitch is carried by
    // the ratios and frequencies in linkMatches.
    result.midiNote = std::clamp ((int) std::roundf (12.0f * std::log2 ((float) *best / 440.0f) + 69.0f), 0, 127);
    result.linkMatches = std::move (bestMatches);
    return result;
}
} // namespace Sonvale::harmony
