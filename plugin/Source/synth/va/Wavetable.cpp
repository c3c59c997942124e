/*
 * Builds and owns the bank of single-cycle wavetables. A cycle comes either from a list of
 * harmonic amplitudes or from a caller's samples, is scaled to a peak of 1, and then passes
 * through generateMipMapLevels, which derives band-limited copies and the read levels from one
 * spectrum. Built-in tables are computed once and copied into each bank. The list holds at most
 * MAX_TABLES entries, and a table is addressed by its position in it. Appending leaves earlier
 * table pointers valid, but init replaces the whole list and ends them.
 */
#include "synth/va/Wavetable.h"

#include "dsp/Radix2Fft.h"

#include <algorithm>
#include <cmath>

namespace VA
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr int tableSize = Wavetable::TABLE_SIZE;

// sin(2 pi m / 2048) for every m: sin(n 2 pi j / 2048) is entry (n j) mod 2048,
// so a table sums harmonics without evaluating a sine per term.
const std::array<double, tableSize>& sineTable()
{
    // A function-local static is filled on the first call, and the language makes other threads
    // wait until it is complete.
    static const auto table = []
    {
        std::array<double, tableSize> t {};
        for (int m = 0; m < tableSize; ++m)
            t[static_cast<std::size_t> (m)] = std::sin (2.0 * pi * m / tableSize);
        return t;
    }();
    return table;
}

// The peak must not be zero; both callers test it first.
void normalise (std::array<float, tableSize>& samples, float peak)
{
    for (float& s : samples)
        s /= peak;
}

float peakOf (const std::array<float, tableSize>& samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

// Entry i is the amplitude of harmonic i + 1, in sine phase; negative values flip it.
std::unique_ptr<Wavetable> tableFromHarmonics (const std::string& name, const std::string& category, const std::vector<double>& harmonics)
{
    auto table = std::make_unique<Wavetable>();
    table->name = name;
    table->category = category;

    const auto& sines = sineTable();
    auto& level0 = table->levels[0];
    for (int j = 0; j < tableSize; ++j)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < harmonics.size(); ++i)
        {
            const double a = harmonics[i];
            // Many recipes are largely zeros, so skipping them saves a good part of the sum.
            if (std::abs (a) > 1e-10)
            {
                // The product is formed in a wide type before the modulo. For harmonic 3 at sample
                // 1000, 3000 mod 2048 reads entry 952.
                const auto n = static_cast<long long> (i + 1);
                sum += a * sines[static_cast<std::size_t> ((n * j) % tableSize)];
            }
        }
        level0[static_cast<std::size_t> (j)] = static_cast<float> (sum);
    }
    const float peak = peakOf (level0);
    // With no amplitudes, or only zeros, the cycle stays silent and is not divided.
    if (peak > 0.0f)
        normalise (level0, peak);

    // Must follow the scaling, because the other levels are derived from level 0 as it stands
    // here.
    WavetableBank::generateMipMapLevels (*table);
    return table;
}

// Harmonic recipes of the built-in tables.
template <typename Fn>
std::vector<double> harmonics (int count, Fn amplitude)
{
    std::vector<double> a (static_cast<std::size_t> (count));
    for (int n = 1; n <= count; ++n)
        a[static_cast<std::size_t> (n - 1)] = amplitude (n);
    return a;
}

// Each amplitude is 2 * duty * sin(x) / x with x = n * pi * duty. At duty 0.25 harmonic 2 gets
// about 0.318, while harmonic 4 has x = pi and all but vanishes. The small-x branch gives the
// limit and avoids 0 / 0.
std::vector<double> pulse (int count, double duty)
{
    return harmonics (count, [duty] (int n)
    {
        const double x = n * pi * duty;
        return std::abs (x) < 1e-10 ? 2.0 * duty : 2.0 * duty * std::sin (x) / x;
    });
}

// Two bell curves centred on f1 and f2, the second scaled by gain, are sampled at multiples of 200
// and divided by n. With f1 at 800 the first one peaks at harmonic 4, which gets about 1 / 4.
std::vector<double> vowel (double f1, double b1, double f2, double b2, double gain)
{
    auto a = harmonics (32, [=] (int n)
    {
        const double f = 200.0 * n;
        const double w = std::exp (-0.5 * std::pow ((f - f1) / b1, 2.0)) + gain * std::exp (-0.5 * std::pow ((f - f2) / b2, 2.0));
        return w / n;
    });
    // The curves can leave almost nothing at harmonic 1 (about 1.5e-8 for f1 800 and b1 100), so
    // the fundamental is set to full level.
    a[0] = 1.0;
    return a;
}

struct Recipe
{
    const char* name;
    const char* category;
    std::vector<double> amplitudes;
};

// The order here sets the indices after init: Saw is 0, Square 1. Inserting a recipe anywhere but
// at the end shifts those behind it. Names count too, since loadWaveform returns an existing table
// when the name is already taken.
std::vector<Recipe> builtinRecipes()
{
    auto odd = [] (int n) { return n % 2 == 1; };
    return {
        { "Saw", "Basic", harmonics (128, [] (int n) { return 1.0 / n; }) },
        { "Square", "Basic", harmonics (128, [=] (int n) { return odd (n) ? 1.0 / n : 0.0; }) },
        { "Triangle", "Basic", harmonics (128, [=] (int n) { return odd (n) ? (n % 4 == 1 ? 1.0 : -1.0) / (double (n) * n) : 0.0; }) },
        { "Pulse 25%", "Basic", pulse (128, 0.25) },
        { "Pulse 12.5%", "Basic", pulse (128, 0.125) },
        { "Organ 888", "Organ", { 1, 1, 1 } },
        { "Organ Full", "Organ", { 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1 } },
        { "Organ Flute", "Organ", { 1, 0.5 } },
        { "Organ Reed", "Organ", { 1, 0, 0.7, 0, 0.5, 0, 0.3, 0, 0.2 } },
        { "Bright Saw", "Bright", harmonics (128, [] (int n) { return 1.0 / std::pow (n, 0.7); }) },
        { "Metallic", "Bright", harmonics (64, [=] (int n) { return odd (n) ? 0.3 / n : 1.0 / n; }) },
        { "Buzz", "Bright", harmonics (32, [] (int) { return 1.0; }) },
        { "Vowel A", "Vocal", vowel (800, 100, 1200, 120, 0.7) },
        { "Vowel E", "Vocal", vowel (400, 80, 2200, 150, 0.5) },
        { "Vowel I", "Vocal", vowel (300, 70, 2800, 180, 0.4) },
        { "Vowel O", "Vocal", vowel (500, 90, 800, 100, 0.8) },
        { "Vowel U", "Vocal", vowel (350, 80, 700, 90, 0.6) },
        { "Sine", "Sine", { 1 } },
        { "Sine 2nd", "Sine", { 0, 1 } },
        { "Sine 3rd", "Sine", { 0, 0, 1 } },
        { "Sine 5th", "Sine", { 0, 0, 0, 0, 1 } },
        { "Odd Only", "Sine", { 1, 0, 0.5, 0, 0.33, 0, 0.25 } },
        { "Warm Pad", "Soft", harmonics (32, [] (int n) { return 1.0 / (double (n) * n); }) },
        { "Soft Square", "Soft", harmonics (32, [=] (int n) { return odd (n) ? 1.0 / std::pow (n, 1.5) : 0.0; }) },
        { "Round", "Soft", { 1, 0.3, 0.1 } },
        { "PWM 33%", "Digital", pulse (64, 1.0 / 3.0) },
        { "Staircase", "Digital", harmonics (64, [] (int n) { return n % 4 == 1 ? 1.0 / n : 0.0; }) },
        { "Comb", "Digital", harmonics (64, [] (int n) { return n % 3 == 1 ? 1.0 / n : -1.0 / (2.0 * n); }) },
        { "Sync", "Digital", harmonics (64, [] (int n) { return std::exp (-0.1 * (n - 5.0) * (n - 5.0)); }) },
        { "Sub Bass", "Bass", { 1, 0.15 } },
        { "Reese", "Bass", { 1, 0.8, 0.4, 0.3, 0.15, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "Growl", "Bass", harmonics (24, [=] (int n) { return odd (n) ? 1.0 / std::pow (n, 0.8) : 0.2 / n; }) },
    };
}
} // namespace

//==============================================================================
void FFTUtil::fft (std::vector<std::complex<double>>& data, bool inverse)
{
    (void) zibro::dsp::radix2Fft (data, inverse);
}

//==============================================================================
WavetableBank::WavetableBank() : tables (makeList()) {}

// Reserving the full capacity up front means that adding tables up to the cap never regrows the
// list.
std::vector<std::unique_ptr<Wavetable>> WavetableBank::makeList()
{
    std::vector<std::unique_ptr<Wavetable>> list;
    list.reserve (MAX_TABLES);
    return list;
}

void WavetableBank::appendBuiltins (std::vector<std::unique_ptr<Wavetable>>& list)
{
    // The built-ins do not depend on the sample rate: compute them once per
    // process and copy them into every bank.
    static const auto prototypes = []
    {
        std::vector<std::unique_ptr<Wavetable>> tables;
        for (const auto& recipe : builtinRecipes())
            tables.push_back (tableFromHarmonics (recipe.name, recipe.category, recipe.amplitudes));
        return tables;
    }();

    for (const auto& prototype : prototypes)
        if (list.size() < static_cast<std::size_t> (MAX_TABLES))
            list.push_back (std::make_unique<Wavetable> (*prototype));
}

// Only the built-ins survive: tables added by loadWaveform, appendWaveform or addFromHarmonics are
// dropped and must be added again. Pointers from getTable taken before the call are dead once it
// returns, so they have to be fetched anew.
void WavetableBank::init (double newSampleRate)
{
    sampleRate = newSampleRate;
    // Build the replacement first: the old tables live until the swap, then go
    // when `fresh` leaves scope.
    auto fresh = makeList();
    appendBuiltins (fresh);
    tables.swap (fresh);
}

// Adds to the present list, where init replaces it.
void WavetableBank::generateBuiltinWaveforms()
{
    appendBuiltins (tables);
}

// A full bank ignores the call without a signal. The name is not compared with existing ones, and
// findTable returns the earliest match.
void WavetableBank::addFromHarmonics (const std::string& name, const std::string& category, const std::vector<double>& amplitudes)
{
    if (tables.size() >= static_cast<std::size_t> (MAX_TABLES))
        return;
    tables.push_back (tableFromHarmonics (name, category, amplitudes));
}

// Returns the table's index, or -1 for null or fewer than two samples, a full bank or a nearly
// silent wave. A known name returns the existing table and ignores the new samples; testing that
// first also spares the costly build.
int WavetableBank::loadWaveform (const std::string& name, const std::string& category, const float* samples, int count, const std::string& sourcePath)
{
    if (samples == nullptr || count <= 1)
        return -1;
    if (const int existing = findTable (name); existing >= 0)
        return existing;
    if (tables.size() >= static_cast<std::size_t> (MAX_TABLES))
        return -1;
    return appendWaveform (buildWaveform (name, category, samples, count, sourcePath));
}

// Does the resampling and transforms without touching the bank's list; appendWaveform then inserts
// the result. Null means the input was unusable.
std::unique_ptr<Wavetable> WavetableBank::buildWaveform (const std::string& name, const std::string& category,
                                                         const float* samples, int count, const std::string& sourcePath)
{
    if (samples == nullptr || count <= 1)
        return nullptr;
    auto table = std::make_unique<Wavetable>();
    auto& level0 = table->levels[0];
    for (int k = 0; k < tableSize; ++k)
    {
        // Stretches or squeezes count samples to 2048 by linear interpolation. With 4 samples, k =
        // 1792 gives position 3.5: halfway between the last sample and, through the modulo below,
        // the first, so the cycle closes on itself.
        const double pos = static_cast<double> (k) * count / tableSize;
        const int i = static_cast<int> (pos);
        const double frac = pos - i;
        // Non-finite samples from a damaged file would poison every level.
        const double a = std::isfinite (samples[i]) ? samples[i] : 0.0;
        const float next = samples[(i + 1) % count];
        const double b = std::isfinite (next) ? next : 0.0;
        level0[static_cast<std::size_t> (k)] = static_cast<float> (a * (1.0 - frac) + b * frac);
    }
    const float peak = peakOf (level0);
    // Scaling a wave this quiet would only blow up its residue, and a peak of zero would divide by
    // zero.
    if (peak < 1e-6f)
        return nullptr;
    normalise (level0, peak);

    table->name = name;
    table->category = category;
    table->path = sourcePath;
    generateMipMapLevels (*table);
    return table;
}

// Repeats the name and capacity tests, since the list may have changed after the table was built.
// The table is taken by value, so a refused one is destroyed on return.
int WavetableBank::appendWaveform (std::unique_ptr<Wavetable> table)
{
    if (table == nullptr)
        return -1;
    if (const int existing = findTable (table->name); existing >= 0)
        return existing;
    if (tables.size() >= static_cast<std::size_t> (MAX_TABLES))
        return -1;
    const int index = static_cast<int> (tables.size());
    tables.push_back (std::move (table));
    return index;
}

int WavetableBank::findTable (const std::string& name) const
{
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i]->name == name)
            return static_cast<int> (i);
    return -1;
}

// Appending tables does not move the Wavetable objects, as the list holds pointers to them. An
// index out of range gives null.
const Wavetable* WavetableBank::getTable (int index) const noexcept
{
    if (index < 0 || index >= static_cast<int> (tables.size()))
        return nullptr;
    return tables[static_cast<std::size_t> (index)].get();
}

std::vector<std::string> WavetableBank::getTableNames() const
{
    std::vector<std::string> names;
    names.reserve (tables.size());
    for (const auto& t : tables)
        names.push_back (t->name);
    return names;
}

// Entry h of c is the complex coefficient of harmonic h, and entry 0 the mean. All levels go into
// one array, located by offset and size. Any point count but 4 is treated as 6; 4 points get twice
// the oversampling.
ReadLevels ReadLevels::fromHarmonics (const std::vector<std::complex<double>>& c, int points, bool fades)
{
    ReadLevels r;
    r.points = points == 4 ? 4 : 6;
    const int oversampling = r.points == 4 ? 32 : 16;
    const int top = static_cast<int> (c.size()) - 1;
    double largest = 0.0;
    // Starts at 1 so that a large mean cannot raise the threshold below and hide weak harmonics.
    for (int h = 1; h <= top; ++h)
        largest = std::max (largest, std::abs (c[static_cast<std::size_t> (h)]));

    // The highest harmonic each level keeps; sizes follow the harmonics
    // actually present.
    std::array<int, MAX_LEVELS> highest {};
    for (int level = 0; level < MAX_LEVELS; ++level)
    {
        // Level 0 keeps everything and level 3 at most 1024 >> 3 = 128 harmonics; the maximum with
        // 1 keeps the fundamental when the shift gives 0.
        const int keep = std::min (top, level == 0 ? top : std::max (1, 1024 >> level));
        // Records the highest harmonic above a tiny fraction of the largest. Without that
        // threshold, rounding residue from a transform would make a plain sine look full of
        // harmonics and inflate its table.
        for (int h = 1; h <= keep; ++h)
            if (std::abs (c[static_cast<std::size_t> (h)]) > 1e-12 * largest)
                highest[static_cast<std::size_t> (level)] = h;
    }
    // Harmonics up to `last` at n samples.
    std::vector<std::complex<double>> work;
    const auto synthesise = [&] (int last, int n) {
        work.assign (static_cast<std::size_t> (n), std::complex<double> {});
        work[0] = top >= 0 ? c[0] : 0.0;
        for (int h = 1; h <= last; ++h)
        {
            // Each harmonic and its conjugate mirror give a real signal. That needs n above 2 *
            // last, which the sizing below ensures; the next level fits too, as it never keeps
            // more harmonics than this one.
            work[static_cast<std::size_t> (h)] = c[static_cast<std::size_t> (h)];
            work[static_cast<std::size_t> (n - h)] = std::conj (c[static_cast<std::size_t> (h)]);
        }
        zibro::dsp::radix2Fft (work, true);
    };
    std::vector<double> own;
    for (int level = 0; level < MAX_LEVELS; ++level)
    {
        const int last = highest[static_cast<std::size_t> (level)];
        int n = 64; // a lone sine too stays 64 times oversampled
        // Doubling keeps n a power of two for the transform: 10 harmonics at 16 times need 160, so
        // n becomes 256.
        while (n < oversampling * last)
            n *= 2;
        synthesise (last, n);
        // Copied out because the fade step below reuses work for the next level.
        own.resize (static_cast<std::size_t> (n));
        for (int j = 0; j < n; ++j)
            own[static_cast<std::size_t> (j)] = work[static_cast<std::size_t> (j)].real();

        const int at = static_cast<int> (r.samples.size());
        // The offset points at sample 0, past the leading guard. The guards repeat the cycle, so
        // index -1 holds the last sample and index n the first, and a reader near either end needs
        // no wrapping.
        r.offset[static_cast<std::size_t> (level)] = at + GUARD_BEFORE;
        r.size[static_cast<std::size_t> (level)] = n;
        for (int j = -GUARD_BEFORE; j < n + GUARD_AFTER; ++j)
            r.samples.push_back (static_cast<float> (own[static_cast<std::size_t> ((j + n) % n)]));
        if (fades)
        {
            // The next level's harmonics at this level's size, less this level.
            if (level + 1 < MAX_LEVELS)
                synthesise (highest[static_cast<std::size_t> (level + 1)], n);
            for (int j = -GUARD_BEFORE; j < n + GUARD_AFTER; ++j)
            {
                const auto k = static_cast<std::size_t> ((j + n) % n);
                // One entry is pushed for each entry of samples, so the same index serves both
                // arrays. The last level has nothing to fade to and gets zeros, which keeps the
                // lengths equal.
                r.toNext.push_back (level + 1 < MAX_LEVELS ? static_cast<float> (work[k].real() - own[k]) : 0.0f);
            }
        }
    }
    r.count = MAX_LEVELS;
    return r;
}

// Reads level 0 and rebuilds all the rest, so it must run again whenever level 0 changes.
void WavetableBank::generateMipMapLevels (Wavetable& table)
{
    std::vector<std::complex<double>> spectrum (tableSize);
    for (int i = 0; i < tableSize; ++i)
        spectrum[static_cast<std::size_t> (i)] = table.levels[0][static_cast<std::size_t> (i)];
    FFTUtil::fft (spectrum, false);

    std::vector<std::complex<double>> work (tableSize);
    for (int level = 1; level < Wavetable::NUM_LEVELS; ++level)
    {
        // Level 1 keeps 512 harmonics and level 2 keeps 256, halving each time.
        const int keep = std::max (1, tableSize >> (level + 1));
        std::fill (work.begin(), work.end(), std::complex<double> {});
        work[0] = spectrum[0];
        for (int h = 1; h <= keep && h < tableSize / 2; ++h)
        {
            work[static_cast<std::size_t> (h)] = spectrum[static_cast<std::size_t> (h)];
            // The mirrored bin must go along with its partner, or the inverse would no longer be
            // real.
            work[static_cast<std::size_t> (tableSize - h)] = spectrum[static_cast<std::size_t> (tableSize - h)];
        }
        FFTUtil::fft (work, true);
        auto& out = table.levels[static_cast<std::size_t> (level)];
        // The forward and inverse transforms together scale by the table size; this division
        // undoes it.
        for (int i = 0; i < tableSize; ++i)
            out[static_cast<std::size_t> (i)] = static_cast<float> (work[static_cast<std::size_t> (i)].real() / tableSize);
    }

    // The read levels from the same spectrum; the table's half-rate bin is a
    // real cosine, shared between +1024 and -1024.
    std::vector<std::complex<double>> harmonics (tableSize / 2 + 1);
    for (int h = 0; h < tableSize / 2; ++h)
        harmonics[static_cast<std::size_t> (h)] = spectrum[static_cast<std::size_t> (h)] / double (tableSize);
    // A half-rate wave of amplitude 1 has a bin of 2048, which becomes 0.5 here; fromHarmonics
    // adds it at both signs and gets 1 back.
    harmonics[tableSize / 2] = spectrum[tableSize / 2].real() / (2.0 * tableSize);
    table.reads = ReadLevels::fromHarmonics (harmonics);
    table.levelCount = Wavetable::NUM_LEVELS;
}
} // namespace VA
