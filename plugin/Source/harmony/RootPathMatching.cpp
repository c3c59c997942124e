// Matching: the just match of a note to a root (cached by frequency keys),
// the boundary-merge match, Tenney heights, and the fit of a frame's
// pitches to triad shapes and to the chord templates.

#include "harmony/RootPathTunerShared.h"

#include <numeric>

namespace Sonvale::harmony::rootpath
{
namespace
{
// fmod (cents, 1200) for non-negative cents. Each subtraction is exact (1200
// is a multiple of the spacing of every double below 2^57), so the loop gives
// fmod's own result at a fraction of its cost over a few octaves.
double wrapOctaveCents (double cents) noexcept
{
    // The test is negated so that NaN also goes to fmod. The loop runs at most 15 times, since
    // larger values never enter it.
    if (! (cents < 1200.0 * 16.0))
        return std::fmod (cents, 1200.0);
    while (cents >= 1200.0)
        cents -= 1200.0;
    return cents;
}
} // namespace

// Builds each allowed ratio on R, moves it by octaves towards N and keeps the cheapest candidate.
// The comparison is strict, so on equal cost the earlier ratio wins. If no candidate qualifies,
// the match stays default-constructed and the cost stays infinite. R and N must be positive, which
// the callers check, because the code divides by N and takes logarithms of the quotient.
Sonvale::HarmonicMatch RootPathTuner::searchMatch (float R, float N, bool boundaryCost, double* costOut) const
{
    Sonvale::HarmonicMatch best;
    double bestCost = inf;
    // ldexp gives the same exact powers of two as pow.
    const auto consider = [&] (int n, int d, double complexity, float base, int o) {
        // A shift beyond six octaves is dropped, not clamped, so a ratio can end up with no
        // candidate at all.
        if (o < -6 || o > 6)
            return;
        const float t = base * std::ldexp (1.0f, o);
        if (! (t > 0.0f) || ! std::isfinite (t))
            return;
        const float c = 1200.0f * std::log2 (t / N);
        // The two modes weigh mistuning differently. For a boundary, 50 cents cost as much as one
        // unit of complexity (0.02 * 50 = 1); otherwise cents count in full and the complexity is
        // scaled by the option.
        const double cost = boundaryCost ? 0.02 * std::abs ((double) c) + complexity
                                         : opt.matchComplexityWeight * complexity + std::abs ((double) c);
        if (cost < bestCost)
        {
            bestCost = cost;
            best = { n, d, t, o, c };
        }
    };
    const auto tryShifts = [&] (int n, int d, float base) {
        // k is the octave shift that brings base nearest to N. With R = 100, N = 310 and 3/2, base
        // is 150 and log2 (310 / 150) is about 1.05, so k = 1 and the candidate is 300 Hz, about
        // 57 cents flat. The neighbours matter when k is just out of range: for k = 7, the shift k
        // - 1 = 6 is still accepted.
        const int k = (int) std::round (std::log2 (N / base));
        const double complexity = std::log2 ((double) n) + std::log2 ((double) d);
        consider (n, d, complexity, base, k - 1);
        consider (n, d, complexity, base, k);
        consider (n, d, complexity, base, k + 1);
    };
    if (iv.useIntervalSnapping)
    {
        // For a note below the root the sub-intervals take over. If there are none, the active
        // intervals are used upside down: with R = 300 and N = 200, 3/2 is read as 2/3 and gives a
        // base of 200.
        const bool inverted = iv.useAutoSubIntervals && N < R;
        const std::vector<IntervalRatio>& list = (inverted && ! iv.subIntervals.empty()) ? iv.subIntervals : iv.activeIntervals;
        const bool swap = inverted && iv.subIntervals.empty();
        for (const auto& r : list)
        {
            const int n = swap ? r.den : r.num;
            const int d = swap ? r.num : r.den;
            // Terms below 1 would break the division or the logarithms of the complexity.
            if (n < 1 || d < 1)
                continue;
            const float base = (float) n * R / (float) d;
            if (! (base > 0.0f) || ! std::isfinite (base))
                continue;
            tryShifts (n, d, base);
        }
    }
    else
    {
        for (int h = 1; h <= iv.maxHarmonics; ++h)
        {
            const float base = (float) h * R;
            // With natural intervals only, harmonic h stays at h * R and is not folded by octaves,
            // so a low note cannot match a high harmonic. In the other case the harmonic serves as
            // a pitch class in whichever octave is nearest.
            if (iv.naturalIntervalsOnly)
                consider (h, 1, std::log2 ((double) h) + std::log2 (1.0), base, 0);
            else
                tryShifts (h, 1, base);
        }
    }
    if (costOut != nullptr)
        *costOut = bestCost;
    return best;
}

namespace
{
// The zero frequency marks that nothing was matched. The ratio 1/1 alone does not show it, so
// callers that care must look at the frequency.
Sonvale::HarmonicMatch emptyMatch() noexcept { return { 1, 1, 0.0f, 0, 0.0f }; }

// Settles notes of the root's own pitch class as 1/1 plus octaves, without consulting the interval
// list. True means that out is final, even if it is the empty match.
bool samePitchClassMatch (float R, float N, int rootMidi, int noteMidi, Sonvale::HarmonicMatch& out)
{
    // The remainder may be negative, but comparing it with 0 works for either sign: -12 % 12 is 0.
    if ((rootMidi - noteMidi) % 12 != 0)
        return false;
    if (! (R > 0.0f) || ! (N > 0.0f))
    {
        out = emptyMatch();
        return true;
    }
    // With R = 110 and N = 445, log2 (N / R) is about 2.02, so o = 2, t = 440 and the match is
    // about 20 cents flat. Unlike in searchMatch, a shift beyond six octaves is clamped here, so
    // there is still a match.
    const int o = clampValue ((int) std::round (std::log2 (N / R)), -6, 6);
    const float t = R * std::ldexp (1.0f, o);
    out = { 1, 1, t, o, 1200.0f * std::log2 (t / N) };
    return true;
}
} // namespace

// The pitch class test comes first because cachedMatch knows nothing of MIDI notes and would
// answer from the frequencies alone.
Sonvale::HarmonicMatch RootPathTuner::matchNoteToRoot (float R, float N, int rootMidi, int noteMidi)
{
    Sonvale::HarmonicMatch m;
    if (samePitchClassMatch (R, N, rootMidi, noteMidi, m))
        return m;
    if (! (R > 0.0f) || ! (N > 0.0f))
        return emptyMatch();
    return cachedMatch (R, N, { frequencyKey (R), frequencyKey (N) });
}

// Same result as matchNoteToRoot for callers that already hold the keys. Each key must be the
// frequencyKey of the frequency passed with it, or the match is stored under the wrong pair.
Sonvale::HarmonicMatch RootPathTuner::matchWithKeys (float R, int64_t keyOfR, float N, int64_t keyOfN, int rootMidi, int noteMidi)
{
    Sonvale::HarmonicMatch m;
    if (samePitchClassMatch (R, N, rootMidi, noteMidi, m))
        return m;
    if (! (R > 0.0f) || ! (N > 0.0f))
        return emptyMatch();
    return cachedMatch (R, N, { keyOfR, keyOfN });
}

int64_t RootPathTuner::keyOfNote (int noteIndex) const noexcept
{
    const float hz = infos[(size_t) noteIndex].frequencyHz;
    // The stored key counts only while the frequency stored beside it still equals the note's;
    // after a retuning the key is computed afresh.
    if ((size_t) noteIndex < noteKeys.size() && noteKeys[(size_t) noteIndex].first == hz)
        return noteKeys[(size_t) noteIndex].second;
    return frequencyKey (hz);
}

// The key holds only the two frequencies. A stored match therefore stands only while iv and
// opt.matchComplexityWeight stay the same, and matches found with the boundary cost must not be
// stored here.
Sonvale::HarmonicMatch RootPathTuner::cachedMatch (float R, float N, const PairKey& key)
{
    Sonvale::HarmonicMatch m;
    // Frequencies without a valid key are searched each time, so they cannot share one entry.
    const bool cached = key.a != invalidFrequencyKey && key.b != invalidFrequencyKey;
    if (cached)
        if (const auto* hit = matchPairCache.find (key))
            return *hit;
    m = searchMatch (R, N, false, nullptr);
    if (cached)
        matchPairCache.insert (key, m);
    return m;
}

// Bypasses the cache, because its cost formula can choose another ratio than the cached search
// does. A 1/1 match has no complexity, so its cost is the cents part alone.
Sonvale::HarmonicMatch RootPathTuner::matchBoundary (float R, float N, int rootMidi, int noteMidi, double& cost) const
{
    Sonvale::HarmonicMatch m;
    if (samePitchClassMatch (R, N, rootMidi, noteMidi, m))
    {
        cost = 0.02 * std::abs ((double) m.cents);
        return m;
    }
    cost = inf;
    if (! (R > 0.0f) || ! (N > 0.0f))
        return emptyMatch();
    return searchMatch (R, N, true, &cost);
}

// Repeats the ordinary cost formula of searchMatch for a finished match, so the two must change
// together. An unusable match gets a large but finite cost, which can still be summed and
// compared.
double RootPathTuner::rootMatchCost (const Sonvale::HarmonicMatch& m) const noexcept
{
    if (positiveFinite (m.frequency) && m.numerator >= 1 && m.denominator >= 1)
        return (std::log2 ((double) m.numerator) + std::log2 ((double) m.denominator)) * opt.matchComplexityWeight
               + std::abs ((double) m.cents);
    return 100000.0;
}

// Gives log2 (a * b) of the ratio after reducing it and folding it into one octave, so octave
// shifts do not count. 6/1 becomes 3/1 and then 3/2, which gives log2 (6), about 2.58; 2/3 becomes
// 4/3, which gives log2 (12), about 3.58. Invalid terms give infinity, which callers test with
// isfinite.
double RootPathTuner::tenneyHeight (int n, int d) noexcept
{
    if (n < 1 || d < 1)
        return inf;
    long long a = n, b = d;
    const auto reduce = [&] {
        const long long g = std::gcd (a, b);
        a /= g;
        b /= g;
    };
    reduce();
    // Doubling b lowers the ratio by an octave, and reducing at once cancels the new factor 2
    // against an even numerator. The bound keeps the doubled terms small enough for long long.
    while (b <= (1LL << 29) && 2 * b <= a)
    {
        b *= 2;
        reduce();
    }
    while (a <= (1LL << 29) && a < b)
    {
        a *= 2;
        reduce();
    }
    return std::log2 ((double) a * (double) b);
}

// Scores how well the pitch classes in mask form a triad on p, from 0 to 1. For C, E and G (bits
// 0, 4 and 7), p = 0 finds root, major third and fifth and scores 1.0; p = 9 finds only the minor
// third C and the fifth E and scores 0.66. p must not be negative, as the remainder is used as a
// shift.
double RootPathTuner::triad (uint16_t mask, int p) noexcept
{
    if (mask == 0)
        return 0.0;
    const auto has = [mask, p] (int interval) { return (mask & (1u << ((p + interval) % 12))) != 0; };
    const bool R = has (0), m3 = has (3), M3 = has (4), P5 = has (7), S = has (8) || has (9);
    if (R && P5)
        return M3 ? 1.0 : (m3 ? 0.78 : 0.58);
    if (R && M3)
        return S ? 0.72 : 0.62;
    if (R && m3)
        return S ? 0.58 : 0.46;
    // A root with neither third nor fifth says nothing about a triad, even if a sixth is present.
    if (R)
        return 0.0;
    if (P5)
        return M3 ? 0.84 : (m3 ? 0.66 : 0.30);
    if (M3)
        return S ? 0.58 : 0.34;
    if (m3)
        return S ? 0.48 : 0.24;
    return 0.0;
}

double RootPathTuner::triadRootEvidence (int frame, int r) const
{
    if (! (opt.triadRootEvidenceRewardWeight > 0.0) || frame < 0 || frame >= (int) frameList.size() || r < 0
        || r >= (int) infos.size())
        return 0.0;
    uint16_t mask = 0;
    const auto& list = rootEvidenceNotes[(size_t) frame];
    // The stored weights run parallel to the note list, so they are used only if the lengths
    // agree; otherwise each weight is computed on the spot.
    const bool cachedWeights = (size_t) frame < evidenceWeights.size() && evidenceWeights[(size_t) frame].size() == list.size();
    for (size_t j = 0; j < list.size(); ++j)
        if (infos[(size_t) list[j]].eligible() && (cachedWeights ? evidenceWeights[(size_t) frame][j] : evidenceWeight (frame, list[j])) > 0.0)
            mask |= (uint16_t) (1u << pitchClass (infos[(size_t) list[j]].midiNote));
    // A single pitch class would fit several triads equally well.
    if (bits (mask) <= 1)
        return 0.0;
    const int p = pitchClass (infos[(size_t) r].midiNote);
    const auto& fr = frameList[(size_t) frame];
    // The pitch classes that start in this frame are scored a second time at 0.75, so the evidence
    // reaches at most 1.75.
    return triad (mask, p) + (fr.ownedOnsetPitchClassCount > 1 ? 0.75 * triad (fr.ownedOnsetPitchClassMask, p) : 0.0);
}

// For each template, averages the distance in cents from every owned note to its nearest template
// tone, taken from the root frequency F and ignoring octaves. The best template's average is
// scaled by the option. Without templates, or with fewer than two owned notes, there is no
// penalty.
double RootPathTuner::chordTemplateFit (int frame, float F) const
{
    const auto& fr = frameList[(size_t) frame];
    if (chordTemplateCents.empty() || fr.ownedNotes.size() < 2)
        return 0.0;
    if (! (F > 0.0f))
        return 100000.0;
    std::vector<double> xs;
    xs.reserve (fr.ownedNotes.size());
    for (int i : fr.ownedNotes)
        if (infos[(size_t) i].frequencyHz > 0.0f)
            xs.push_back (1200.0 * std::log2 ((double) infos[(size_t) i].frequencyHz / (double) F));
    double best = inf;
    if (! xs.empty())
        for (const auto& t : chordTemplateCents)
        {
            double sum = 0.0;
            for (double x : xs)
            {
                double nearest = inf;
                for (double c : t)
                {
                    // Pitch classes lie on a circle, so the shorter way round counts: 1190 cents
                    // from a template tone is really 10 cents from its octave.
                    double d = wrapOctaveCents (std::abs (x - c));
                    d = std::min (d, 1200.0 - d);
                    nearest = std::min (nearest, d);
                }
                sum += nearest;
            }
            best = std::min (best, sum / (double) xs.size());
        }
    return std::isfinite (best) ? best * opt.chordTemplateFitWeight : 0.0;
}
} // namespace Sonvale::harmony::rootpath
