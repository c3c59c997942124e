#include "pianoroll/PianoRollComponent.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

// The pitch of a note tied to several masters that stay: candidates from
// every master and ratio near the target, scored against all masters at once
// (mistuning, worst case, distance and the ratios' complexity).

namespace
{
bool positiveFinite (double v) { return v > 0.0 && std::isfinite (v); }

double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }

std::map<std::pair<int, int>, std::vector<JIChord::Ratio>>& ratioCache()
{
    static std::map<std::pair<int, int>, std::vector<JIChord::Ratio>> cache;
    return cache;
}

JIChord::Ratio intoOctave (int p, int q)
{
    if (p <= 0 || q <= 0)
        return {};
    auto r = JIChord::reduceRatio (p, q);
    long n = r.numerator, d = r.denominator;
    while (n >= 2 * d)
        (n % 2 == 0 ? n /= 2 : d *= 2);
    while (n < d)
        (d % 2 == 0 ? d /= 2 : n *= 2);
    return JIChord::reduceRatio (n, d);
}
} // namespace

std::vector<JIChord::Ratio> PianoRollComponent::generatedGraphSnapRatios (double c)
{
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
    auto result = inserted->second;
    if (cache.size() > 48)
    {
        auto victim = cache.begin();
        if (victim == inserted)
            ++victim;
        cache.erase (victim);
    }
    return result;
}

size_t PianoRollComponent::graphSnapRatioCacheSize() { return ratioCache().size(); }

std::vector<JIChord::Ratio> PianoRollComponent::collectGraphSnapRatios (ProcessorFacets& target) const
{
    const auto& settings = target.getHarmonyTools().getIntervalSettings();
    if (! settings.getUseIntervalSnapping())
        return generatedGraphSnapRatios ((double) settings.getHarmonicGraphTenneyCeiling());
    std::vector<JIChord::Ratio> ratios;
    const auto add = [&ratios] (JIChord::Ratio r) {
        if (std::find (ratios.begin(), ratios.end(), r) == ratios.end())
            ratios.push_back (r);
    };
    for (const auto& interval : target.getHarmonyTools().getActiveIntervals())
        add (intoOctave (interval.num, interval.den));
    if (settings.getUseAutoSubIntervals() && settings.getUseCustomSubIntervals())
        for (const auto& sub : target.getHarmonyTools().getCustomSubIntervals())
            if (const auto r = JIChord::reduceRatio (sub.num, sub.den); r.numerator > 0 && r.denominator > 0)
                add (r);
    return ratios;
}

std::optional<std::pair<Sonvale::HarmonicMatch, double>>
    PianoRollComponent::findBestRatioMatch (double a, double b, const std::vector<JIChord::Ratio>& ratios)
{
    if (! positiveFinite (a) || ! positiveFinite (b) || ratios.empty())
        return std::nullopt;
    const double r = b >= a ? b / a : a / b;
    std::optional<std::pair<Sonvale::HarmonicMatch, double>> best;
    for (const auto& ratio : ratios)
    {
        const int p = ratio.numerator, q = ratio.denominator;
        if (p <= 0 || q <= 0)
            continue;
        const double value = (double) p / (double) q;
        if (! positiveFinite (value))
            continue;
        const int k = (int) std::round (std::log2 (r / value));
        const double adjusted = value * std::pow (2.0, k);
        if (! positiveFinite (adjusted))
            continue;
        const double error = std::abs (centsBetween (r, adjusted));
        if (error > 25.0)
            continue;
        const double score = 0.5 * std::log2 ((double) p * (double) q) + error;
        if (best && ! (score < best->second))
            continue;
        int s = b >= a ? p : q, m = b >= a ? q : p;
        const int g = std::gcd (s, m);
        s /= g;
        m /= g;
        if (s > 32767 || m > 32767)
            continue;
        const double base = a * (double) s / (double) m;
        if (! positiveFinite (base))
            continue;
        const int o = (int) std::round (std::log2 (b / base));
        if (o < -8 || o > 8)
            continue;
        const double f = base * std::pow (2.0, o);
        if (! positiveFinite (f))
            continue;
        Sonvale::HarmonicMatch match;
        match.numerator = s;
        match.denominator = m;
        match.frequency = (float) f;
        match.octaveShift = o;
        match.cents = (float) centsBetween (f, b);
        best = std::pair { match, score };
    }
    return best;
}

PianoRollComponent::GraphSnapResult PianoRollComponent::snapToLinkGraph (const std::vector<GraphSnapAnchor>& anchors,
                                                                         float targetPitch,
                                                                         const std::vector<JIChord::Ratio>& ratios)
{
    GraphSnapResult result;
    if (anchors.size() < 2 || anchors.size() > 11)
        return result;
    result.applicable = true;
    const double target = 440.0 * std::pow (2.0, ((double) targetPitch - 69.0) / 12.0);
    if (ratios.empty() || ! positiveFinite (target))
        return result;

    std::vector<double> candidates;
    candidates.reserve (std::min<size_t> (3 * ratios.size() * anchors.size(), 2048));
    for (const auto& anchor : anchors)
    {
        if (! positiveFinite (anchor.frequency))
            continue;
        for (const auto& ratio : ratios)
        {
            const double v = (double) ratio.numerator / (double) ratio.denominator;
            if (! positiveFinite (v))
                continue;
            const double base = anchor.isMaster ? anchor.frequency * v : anchor.frequency / v;
            if (! positiveFinite (base))
                continue;
            const int k0 = (int) std::round (std::log2 (target / base));
            for (int k = k0 - 2; k <= k0 + 2; ++k)
            {
                const double c = base * std::pow (2.0, k);
                if (! positiveFinite (c) || std::abs (centsBetween (c, target)) > 2400.0)
                    continue;
                const bool near = std::any_of (candidates.begin(), candidates.end(),
                                               [c] (double e) { return std::abs (centsBetween (c, e)) < 0.1; });
                if (! near)
                    candidates.push_back (c);
            }
        }
    }
    if (candidates.empty())
        return result;
    std::sort (candidates.begin(), candidates.end(), [target] (double x, double y) {
        return std::abs (centsBetween (x, target)) < std::abs (centsBetween (y, target));
    });
    if (candidates.size() > 512)
        candidates.resize (512);

    double bestScore = 0.0;
    std::optional<double> best;
    std::vector<std::pair<int, Sonvale::HarmonicMatch>> bestMatches, matches;
    for (const double c : candidates)
    {
        matches.clear();
        double sumError = 0.0, maxError = 0.0, sumHeight = 0.0, maxHeight = 0.0;
        bool all = true;
        for (const auto& anchor : anchors)
        {
            const auto m = findBestRatioMatch (anchor.frequency, c, ratios);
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
        const double score = sumError + 4.0 * maxError + std::abs (centsBetween (c, target))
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
    result.midiNote = juce::jlimit (0, 127, (int) std::roundf (12.0f * std::log2 ((float) *best / 440.0f) + 69.0f));
    result.linkMatches = std::move (bestMatches);
    return result;
}
