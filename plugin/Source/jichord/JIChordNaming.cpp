/*
 * Builds lookup tables from a list of chord templates and names a chord against them. The
 * ChordNamer constructor turns each naming template into a ratio-set key and a sorted list of
 * pitch classes; match tries the key first and then the nearest pitch-class shape, and label adds
 * the prime flavour where the match is not exact. The free functions at the end share one namer
 * built from the chord vocabulary.
 */
#include "jichord/JIChordNaming.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace JIChord
{
namespace
{
constexpr double pitchClassMerge = 0.01; // cents
constexpr double closeMatchCents = 55.0;

// Only the first character is tested, so "2. Major" and an empty category pass, while a category
// such as "10. X" is left out along with "1. X".
bool namesChords (const std::string& category) { return category.empty() || (category[0] != '0' && category[0] != '1'); }

// A voice raised or lowered by its octave shift, then reduced; 1/1 when that
// cannot be done.
Ratio voiceRatio (const Sonvale::chords::ChordVoice& v)
{
    int64_t n = v.numerator, d = v.denominator;
    const int shift = std::abs (v.octave);
    // The shift is bounded before 1 is moved by it, because a shift of 64 or more would be
    // undefined. An octave of 1 makes 5/4 into 10/4, which reduceRatio brings back to 5/4.
    if (shift >= 62 || __builtin_mul_overflow (v.octave > 0 ? n : d, int64_t { 1 } << shift, v.octave > 0 ? &n : &d))
        return {};
    return reduceRatio ((long) n, (long) d);
}

std::vector<Ratio> templateRatios (const Sonvale::chords::ChordTemplate& t)
{
    // The root is put in explicitly, so each template key contains 1/1; match relies on this.
    std::vector<Ratio> ratios { Ratio {} };
    for (const auto& v : t.voices)
        ratios.push_back (voiceRatio (v));
    return ratios;
}

std::vector<double> pitchClasses (const std::vector<Ratio>& ratios)
{
    std::vector<double> all;
    all.reserve (ratios.size());
    for (const auto& r : ratios)
    {
        // A term that is not positive has no pitch; read it as the root.
        double c = r.numerator > 0 && r.denominator > 0 ? std::fmod (ratioCents (r), 1200.0) : 0.0;
        // fmod keeps the sign of its argument, so 3/4 at about -498 cents needs one octave added
        // to land on 702.
        if (c < 0.0)
            c += 1200.0;
        all.push_back (c);
    }
    std::sort (all.begin(), all.end());
    std::vector<double> kept;
    // Each value is compared with the last one kept, not the last one seen: 0, 0.008 and 0.016
    // leave 0 and 0.016.
    for (double c : all)
        if (kept.empty() || c - kept.back() > pitchClassMerge)
            kept.push_back (c);
    return kept;
}

double circularDistance (double a, double b)
{
    // Both arguments must lie in [0, 1200). 1190 and 10 are 20 cents apart across the octave, not
    // 1180.
    const double d = std::abs (a - b);
    return std::min (d, 1200.0 - d);
}

// Smallest summed distance to the template over every chord pitch class
// taken as the root.
double bestRootDistance (const std::vector<double>& chord, const std::vector<double>& shape)
{
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> shifted (chord.size());
    // Both lists need the same length, since tones are paired by position. For the chord {0, 498}
    // and the shape {0, 702}, root 0 gives a sum of 204, but root 498 turns the chord into {0,
    // 702} and gives 0.
    for (double root : chord)
    {
        for (size_t i = 0; i < chord.size(); ++i)
        {
            double c = chord[i] - root;
            if (c < 0.0)
                c += 1200.0;
            shifted[i] = c;
        }
        // Tones below the new root wrapped to the top, so the order has to be restored before
        // pairing.
        std::sort (shifted.begin(), shifted.end());
        double sum = 0.0;
        for (size_t i = 0; i < shifted.size(); ++i)
            sum += circularDistance (shifted[i], shape[i]);
        best = std::min (best, sum);
    }
    return best;
}
} // namespace

std::string ratioSetKey (std::vector<Ratio> ratios)
{
    std::stable_sort (ratios.begin(), ratios.end());
    // unique compares member by member, so equal tones collapse only if they are written with the
    // same terms.
    ratios.erase (std::unique (ratios.begin(), ratios.end()), ratios.end());
    std::string key;
    for (const auto& r : ratios)
        key += r.text() + ";";
    return key;
}

ChordNamer::ChordNamer (const std::vector<Sonvale::chords::ChordTemplate>& templates)
{
    for (const auto& t : templates)
    {
        if (! namesChords (t.category))
            continue;
        const auto ratios = templateRatios (t);
        const auto key = ratioSetKey (ratios);
        // try_emplace leaves an existing entry alone, which is what keeps the first template's
        // category for a shared key.
        categories.try_emplace (key, t.category);
        auto [it, added] = names.try_emplace (key, t.name);
        if (! added && it->second.find (t.name) == std::string::npos)
            it->second += " / " + t.name;
        // A shape is stored even when its key repeats, so list order decides ties in match.
        shapes.push_back ({ t.name, t.category, pitchClasses (ratios) });
    }
}

TheoryMatch ChordNamer::match (const Solution& s) const
{
    // No template key lacks 1/1, so a chord without it goes straight to the pitch-class
    // comparison.
    if (std::find (s.ratios.begin(), s.ratios.end(), Ratio { 1, 1 }) != s.ratios.end())
    {
        const auto key = ratioSetKey (s.ratios);
        const auto name = names.find (key);
        if (name != names.end() && ! name->second.empty())
        {
            const auto category = categories.find (key);
            return { name->second, category != categories.end() ? category->second : std::string {}, 0.0, true };
        }
    }

    const auto chord = pitchClasses (s.ratios);
    if (chord.empty())
        return {};
    const Shape* best = nullptr;
    double bestError = std::numeric_limits<double>::infinity();
    for (const auto& shape : shapes)
    {
        if (shape.pitchClasses.size() != chord.size())
            continue;
        // Dividing by the tone count lets one threshold serve chords of all sizes. Against a
        // template 1/1 6/5 3/2, the chord 1/1 7/6 3/2 is 48.8 cents off in one tone, a mean of
        // 16.3.
        const double error = bestRootDistance (chord, shape.pitchClasses) / (double) chord.size();
        if (std::isfinite (error) && error < bestError)
        {
            bestError = error;
            best = &shape;
        }
    }
    if (best == nullptr || bestError > closeMatchCents)
        return {};
    return { best->name, best->category, bestError, false };
}

std::string ChordNamer::label (const Solution& s) const
{
    const auto m = match (s);
    if (m.name.empty())
        return getJIFlavor (s) + " chord";
    if (m.exact)
        return m.name;
    return m.name + " " + getJIFlavor (s);
}

const ChordNamer& vocabularyNamer()
{
    // Initialisation of a function-local static is thread-safe, and the references handed out
    // below point into this object.
    static const ChordNamer namer (Sonvale::chords::getChordTemplates());
    return namer;
}

const std::map<std::string, std::string>& getRegularChordCategoryMap() { return vocabularyNamer().categoryByKey(); }
const std::map<std::string, std::string>& getRegularChordNameMap() { return vocabularyNamer().nameByKey(); }
TheoryMatch getTheoryMatch (const Solution& s) { return vocabularyNamer().match (s); }
std::string getJIChordLabel (const Solution& s) { return vocabularyNamer().label (s); }

std::string getJIFlavor (const Solution& s)
{
    auto anyDivisible = [&] (int p) {
        return std::any_of (s.ratios.begin(), s.ratios.end(), [p] (const Ratio& r) {
            return (int64_t) r.numerator % p == 0 || (int64_t) r.denominator % p == 0;
        });
    };
    // Primes are tested from the highest down, so 35/32 is septimal although 5 divides it too.
    // Terms should be in lowest terms: 10/10 would count as 5-limit.
    if (anyDivisible (13))
        return "13-limit";
    if (anyDivisible (11))
        return "11-limit";
    if (anyDivisible (7))
        return "septimal";
    if (anyDivisible (5))
        return "5-limit";
    return "3-limit";
}
} // namespace JIChord
