#include "synth/va/Oscillators.h"

#include "synth/va/Lanes.h"
#include "synth/va/VAMath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <iterator>
#include <type_traits>

#if VA_WIDE_LANES
#include <immintrin.h>
#endif

namespace VA
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double twoPi = 2.0 * pi;
// Far above any musical pitch; keeps phase arithmetic finite for absurd input.
constexpr double maxFrequency = 1.0e6;
// Samples the block forms work on at a time (stack buffers).
constexpr int blockChunk = 32;

double sanitiseFrequency (double hz) noexcept
{
    if (! (hz >= 0.0))
        return 0.0;
    return std::min (hz, maxFrequency);
}

// ceil(log2 r) for r > 1, exactly, without a logarithm.
int ceilLog2 (double r) noexcept
{
    int e = 0;
    const double m = std::frexp (r, &e); // r = m 2^e, 0.5 <= m < 1
    return m == 0.5 ? e - 1 : e;
}
} // namespace

//==============================================================================
void MipReader::setIncrement (double increment, bool snapNow) noexcept
{
    const double next = increment > 0.0 ? std::log2 (increment * Wavetable::TABLE_SIZE) : -100.0;
    if (next == target && ! snapNow)
        return; // the pitch is held: nothing to glide
    target = next;
    if (snapNow || position <= -99.0 || target <= -99.0)
    {
        snap();
        return;
    }
    // Rising: never more than 1/16 octave behind.
    position = std::max (position, target - 0.0625);
    glideLeft = GLIDE_SAMPLES;
    step = (target - position) / GLIDE_SAMPLES;
    updateBlend();
}

void MipReader::snap() noexcept
{
    position = target;
    glideLeft = 0;
    step = 0.0;
    updateBlend();
}

void MipReader::updateBlend() noexcept
{
    if (! (position > -1.0))
    {
        low = 0;
        weight = 0.0;
        return;
    }
    const double l = std::ceil (position);
    low = static_cast<int> (std::min (l, 64.0));
    weight = std::clamp (4.0 * (position - (l - 1.0)) - 3.0, 0.0, 1.0);
}

namespace
{
using Floats = float __attribute__ ((vector_size (4 * sizeof (float))));
using PhasePair = Phase __attribute__ ((vector_size (2 * sizeof (Phase))));
using Words = std::uint32_t __attribute__ ((vector_size (4 * sizeof (std::uint32_t))));

// Six-point Lagrange interpolation at 0 <= u <= 1 between s2 and s3, lane
// by lane; summed in pairs for short dependency chains. The four- and
// eight-lane forms do the same operations, so every lane gives the same
// float whichever form runs.
template <typename F>
[[gnu::always_inline]] inline void lagrangeSix (F& out, const F& u, const F& s0, const F& s1, const F& s2, const F& s3,
                                                const F& s4, const F& s5) noexcept
{
    const F a = u + 2.0f, b = u + 1.0f, d = u - 1.0f, e = u - 2.0f, f = u - 3.0f;
    const F ab = a * b, de = d * e, ef = e * f, cd = u * d;
    const F p0 = (b * u) * de * f * (-1.0f / 120.0f) * s0 + a * cd * ef * (1.0f / 24.0f) * s1;
    const F p1 = ab * de * f * (-1.0f / 12.0f) * s2 + ab * u * ef * (1.0f / 12.0f) * s3;
    const F p2 = ab * cd * f * (-1.0f / 24.0f) * s4 + ab * cd * e * (1.0f / 120.0f) * s5;
    out = (p0 + p1) + p2;
}

// Four-point Lagrange interpolation at 0 <= u <= 1 between s1 and s2.
template <typename F>
[[gnu::always_inline]] inline void lagrangeFour (F& out, const F& u, const F& s0, const F& s1, const F& s2, const F& s3) noexcept
{
    const F a = u + 1.0f, d = u - 1.0f, e = u - 2.0f;
    const F ud = u * d, ae = a * e;
    out = (ud * e * (-1.0f / 6.0f) * s0 + ae * d * 0.5f * s1) + (ae * u * -0.5f * s2 + ud * a * (1.0f / 6.0f) * s3);
}

// Where four phases read a level of 2^bits samples: the sample index their
// top bits name (each window starts that far past the level's first), and
// the fraction past that sample from the 23 bits below them, as the
// mantissa of a float in [1, 2) less 1 (exact).
[[gnu::always_inline]] inline Floats windowsOf (const Phase* q, int bits, std::uint32_t* at) noexcept
{
    PhasePair a, b;
    std::memcpy (&a, q, sizeof a);
    std::memcpy (&b, q + 2, sizeof b);
    const PhasePair fa = a << bits, fb = b << bits;
    Words pa, pb, ba, bb;
    std::memcpy (&pa, &a, sizeof pa);
    std::memcpy (&pb, &b, sizeof pb);
    std::memcpy (&ba, &fa, sizeof ba);
    std::memcpy (&bb, &fb, sizeof bb);
    // The upper halves of the four 64-bit values.
    const Words index = __builtin_shufflevector (pa, pb, 1, 3, 5, 7) >> (32 - bits);
    const Words mantissa = (__builtin_shufflevector (ba, bb, 1, 3, 5, 7) >> 9) | 0x3f800000u;
    for (int k = 0; k < 4; ++k)
        at[k] = index[k];
    Floats u;
    std::memcpy (&u, &mantissa, sizeof u);
    return u - 1.0f;
}

// The shuffles that turn four rows of four: interleaving pairs of rows, then
// taking pairs of pairs; for eight lanes the same within each half.
// The lanes go to __builtin_shufflevector as constants, which both GCC and
// clang accept (GCC's __builtin_shuffle with a mask vector is GCC's alone).
template <int... I>
struct Lanes
{
};

// The result through a reference, as the interpolators take theirs: an
// eight-lane vector by value would cross a function without AVX.
template <typename F, int... I>
[[gnu::always_inline]] inline void shuffle (F& out, const F& a, const F& b, Lanes<I...>) noexcept
{
    out = __builtin_shufflevector (a, b, I...);
}

template <int W>
struct Turns;
template <>
struct Turns<4>
{
    static constexpr Lanes<0, 4, 1, 5> low {};
    static constexpr Lanes<2, 6, 3, 7> high {};
    static constexpr Lanes<0, 1, 4, 5> lowPairs {};
    static constexpr Lanes<2, 3, 6, 7> highPairs {};
};

// Samples from windows of Points samples, one window a lane: rows[k] holds
// window k's first four samples (and, with eight lanes, window k + 4's in
// its upper half), later[k] its samples two on. The rows turned into
// vectors, one per window position.
template <int W, int Points, typename F>
[[gnu::always_inline]] inline void interpolateRows (F& out, const F* rows, const F* later, const F& u) noexcept
{
    using T = Turns<W>;
    F t0, t1, t2, t3, s0, s1, s2, s3;
    shuffle (t0, rows[0], rows[1], T::low);
    shuffle (t1, rows[2], rows[3], T::low);
    shuffle (t2, rows[0], rows[1], T::high);
    shuffle (t3, rows[2], rows[3], T::high);
    shuffle (s0, t0, t1, T::lowPairs);
    shuffle (s1, t0, t1, T::highPairs);
    shuffle (s2, t2, t3, T::lowPairs);
    shuffle (s3, t2, t3, T::highPairs);
    if constexpr (Points == 4)
        lagrangeFour (out, u, s0, s1, s2, s3);
    else
    {
        F t4, t5, s4, s5;
        shuffle (t4, later[0], later[1], T::high);
        shuffle (t5, later[2], later[3], T::high);
        shuffle (s4, t4, t5, T::lowPairs);
        shuffle (s5, t4, t5, T::highPairs);
        lagrangeSix (out, u, s0, s1, s2, s3, s4, s5);
    }
}

// A level's windows, and when fading (`next` not null) the same windows of
// its differences to the next level with the fade's share.
struct Windows
{
    const float* level;
    const float* next;
    float share;
};

// Four samples from the windows at index[0..3]; a fade blends each row with
// its share of the difference before interpolating.
template <int Points>
[[gnu::always_inline]] inline Floats readFour (const Windows& from, const std::uint32_t* index, Floats u) noexcept
{
    Floats a[4], b[4];
    for (int k = 0; k < 4; ++k)
    {
        const float* w = from.level + index[k];
        std::memcpy (&a[k], w, sizeof (Floats));
        if constexpr (Points == 6)
            std::memcpy (&b[k], w + 2, sizeof (Floats));
        if (from.next != nullptr)
        {
            const float* d = from.next + index[k];
            Floats x;
            std::memcpy (&x, d, sizeof x);
            a[k] = a[k] + from.share * x;
            if constexpr (Points == 6)
            {
                std::memcpy (&x, d + 2, sizeof x);
                b[k] = b[k] + from.share * x;
            }
        }
    }
    Floats out;
    interpolateRows<4, Points> (out, a, b, u);
    return out;
}

// The phases of samples at..at + W - 1 of n: in place, or (a last short
// group) copied with the last repeated in the lanes past n.
template <int W>
[[gnu::always_inline]] inline const Phase* groupAt (const Phase* t, int at, int n, Phase* padded) noexcept
{
    if (n - at >= W)
        return t + at;
    for (int k = 0; k < W; ++k)
        padded[k] = t[std::min (at + k, n - 1)];
    return padded;
}

template <int Points>
void readFourLanes (const Windows& from, int bits, const Phase* t, double* out, int n) noexcept
{
    for (int at = 0; at < n; at += 4)
    {
        Phase padded[4];
        const Phase* q = groupAt<4> (t, at, n, padded);
        std::uint32_t index[4];
        const Floats u = windowsOf (q, bits, index);
        const Floats v = readFour<Points> (from, index, u);
        for (int k = 0; k < std::min (4, n - at); ++k)
            out[at + k] = v[k];
    }
}

#if VA_WIDE_LANES
using EightFloats = float __attribute__ ((vector_size (8 * sizeof (float))));

template <>
struct Turns<8>
{
    static constexpr Lanes<0, 8, 1, 9, 4, 12, 5, 13> low {};
    static constexpr Lanes<2, 10, 3, 11, 6, 14, 7, 15> high {};
    static constexpr Lanes<0, 1, 8, 9, 4, 5, 12, 13> lowPairs {};
    static constexpr Lanes<2, 3, 10, 11, 6, 7, 14, 15> highPairs {};
};

// Windows k and k + 4 of a group of eight as one row, `past` samples on.
[[gnu::target ("avx"), gnu::always_inline]] inline EightFloats rowOf (const float* base, const std::uint32_t* index, int k,
                                                                      int past) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (base + index[k] + past)),
                                 _mm_loadu_ps (base + index[k + 4] + past), 1);
}

// Eight samples from their windows: windows k and k + 4 share a row, one in
// each half, so each half turns as readFour does.
template <int Points>
[[gnu::target ("avx"), gnu::always_inline]] inline __m256 readEight (const Windows& from, const std::uint32_t* index, __m256 u) noexcept
{
    EightFloats a[4], b[4];
    for (int k = 0; k < 4; ++k)
    {
        a[k] = rowOf (from.level, index, k, 0);
        if constexpr (Points == 6)
            b[k] = rowOf (from.level, index, k, 2);
        if (from.next != nullptr)
        {
            a[k] = a[k] + from.share * rowOf (from.next, index, k, 0);
            if constexpr (Points == 6)
                b[k] = b[k] + from.share * rowOf (from.next, index, k, 2);
        }
    }
    const EightFloats uv = u;
    EightFloats out;
    interpolateRows<8, Points> (out, a, b, uv);
    return out;
}

// readFourLanes eight at a time: per lane the same operations in the same
// order, so the same floats.
template <int Points>
[[gnu::target ("avx")]] void readEightLanes (const Windows& from, int bits, const Phase* t, double* out, int n) noexcept
{
    for (int at = 0; at < n; at += 8)
    {
        Phase padded[8];
        const Phase* q = groupAt<8> (t, at, n, padded);
        std::uint32_t index[8];
        const Floats u0 = windowsOf (q, bits, index);
        const Floats u1 = windowsOf (q + 4, bits, index + 4);
        const __m256 v = readEight<Points> (from, index, _mm256_insertf128_ps (_mm256_castps128_ps256 (u0), u1, 1));
        const __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (v)), high = _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1));
        if (n - at >= 8)
        {
            // Pairs, as the loops after this one read them: a narrower load
            // from part of a wide store would wait for the store.
            _mm_storeu_pd (out + at, _mm256_castpd256_pd128 (low));
            _mm_storeu_pd (out + at + 2, _mm256_extractf128_pd (low, 1));
            _mm_storeu_pd (out + at + 4, _mm256_castpd256_pd128 (high));
            _mm_storeu_pd (out + at + 6, _mm256_extractf128_pd (high, 1));
        }
        else
        {
            double values[8];
            _mm256_storeu_pd (values, low);
            _mm256_storeu_pd (values + 4, high);
            for (int k = 0; k < n - at; ++k)
                out[at + k] = values[k];
        }
    }
}
#endif

// readFourLanes in doubles, one sample at a time.
template <int Points>
void readLevelPrecisely (const Windows& from, int bits, const Phase* t, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const Phase p = t[i];
        const double u = cyclesOf (p << bits);
        const auto index = static_cast<std::ptrdiff_t> (p >> (64 - bits));
        double s[Points];
        for (int k = 0; k < Points; ++k)
            s[k] = from.level[index + k];
        if (from.next != nullptr)
            for (int k = 0; k < Points; ++k)
                s[k] += static_cast<double> (from.share) * from.next[index + k];
        if constexpr (Points == 4)
        {
            const double a = u + 1.0, d = u - 1.0, e = u - 2.0;
            const double ud = u * d, ae = a * e;
            out[i] = (ud * e * (-1.0 / 6.0) * s[0] + ae * d * 0.5 * s[1]) + (ae * u * -0.5 * s[2] + ud * a * (1.0 / 6.0) * s[3]);
        }
        else
        {
            const double a = u + 2.0, b = u + 1.0, c = u, d = u - 1.0, e = u - 2.0, f = u - 3.0;
            const double ab = a * b, de = d * e, ef = e * f, cd = c * d;
            const double p0 = (b * c) * de * f * (-1.0 / 120.0) * s[0] + a * cd * ef * (1.0 / 24.0) * s[1];
            const double p1 = ab * de * f * (-1.0 / 12.0) * s[2] + ab * c * ef * (1.0 / 12.0) * s[3];
            const double p2 = ab * cd * f * (-1.0 / 24.0) * s[4] + ab * cd * e * (1.0 / 120.0) * s[5];
            out[i] = (p0 + p1) + p2;
        }
    }
}

template <int Points>
void readLevelOf (const Windows& from, int bits, const Phase* t, double* out, int n, bool precise) noexcept
{
    if (precise)
        readLevelPrecisely<Points> (from, bits, t, out, n);
#if VA_WIDE_LANES
    else if (sideBySideLanes() >= 4)
        readEightLanes<Points> (from, bits, t, out, n);
#endif
    else
        readFourLanes<Points> (from, bits, t, out, n);
}

// n samples of one level at phases t; with a share, faded that far into
// the next level (levels with toNext only).
void readLevel (const ReadLevels& levels, int level, const Phase* t, double* out, int n, bool precise,
                float share = 0.0f) noexcept
{
    // A window starts one sample (four points) or two (six) before its sample.
    const auto first = static_cast<std::size_t> (levels.offset[static_cast<std::size_t> (level)] - (levels.points == 4 ? 1 : 2));
    const Windows from { levels.samples.data() + first, share > 0.0f ? levels.toNext.data() + first : nullptr, share };
    const int bits = __builtin_ctz (static_cast<unsigned> (levels.size[static_cast<std::size_t> (level)]));
    if (levels.points == 4)
        readLevelOf<4> (from, bits, t, out, n, precise);
    else
        readLevelOf<6> (from, bits, t, out, n, precise);
}

// Sample i at level[i]: each run of one level read together.
void readLevels (const ReadLevels& levels, const int* level, const Phase* t, double* out, int n, bool precise) noexcept
{
    for (int at = 0; at < n;)
    {
        int end = at + 1;
        while (end < n && level[end] == level[at])
            ++end;
        readLevel (levels, level[at], t + at, out + at, end - at, precise);
        at = end;
    }
}

// The phases of n samples from `phase` on, `step` apart, two at a time
// (stored as the reads load them); phase ends past the last.
void walk (Phase& phase, Phase step, Phase* t, int n) noexcept
{
    PhasePair v = { phase, phase + step };
    const PhasePair twice = { 2 * step, 2 * step };
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        std::memcpy (t + i, &v, sizeof v);
        v += twice;
    }
    if (i < n)
        t[i] = v[0];
    phase += static_cast<Phase> (n) * step;
}
} // namespace

void MipReader::read (const ReadLevels& levels, const Plan& p, const Phase* t, double* out, int n, bool precise) noexcept
{
    if (n <= 0)
        return;
    if (levels.count <= 0)
    {
        std::fill (out, out + n, 0.0);
        return;
    }
    const int top = levels.count - 1;
    double b[PLAN_SAMPLES];
    if (p.steady)
    {
        const int lo = p.low < top ? p.low : top;
        const int hi = p.low + 1 < top ? p.low + 1 : top;
        const double weight = p.weight;
        const bool fades = weight > 0.0 && lo != hi && weight < 1.0;
        if (fades && ! levels.toNext.empty())
        {
            // The blended samples read once.
            readLevel (levels, lo, t, out, n, precise, static_cast<float> (weight));
            return;
        }
        readLevel (levels, weight >= 1.0 && lo != hi ? hi : lo, t, out, n, precise);
        if (! fades)
            return;
        readLevel (levels, hi, t, b, n, precise);
        for (int i = 0; i < n; ++i)
            out[i] = out[i] + (b[i] - out[i]) * weight;
        return;
    }

    // Gliding: each sample its own levels; the blended ones read the next
    // level together.
    int first[PLAN_SAMPLES], next[PLAN_SAMPLES], blended[PLAN_SAMPLES];
    Phase at[PLAN_SAMPLES];
    int blends = 0;
    for (int i = 0; i < n; ++i)
    {
        const int lo = p.lows[i] < top ? p.lows[i] : top;
        const int hi = p.lows[i] + 1 < top ? p.lows[i] + 1 : top;
        const double weight = p.weights[i];
        first[i] = weight >= 1.0 && lo != hi ? hi : lo;
        if (weight > 0.0 && lo != hi && weight < 1.0)
        {
            next[blends] = hi;
            at[blends] = t[i];
            blended[blends++] = i;
        }
    }
    readLevels (levels, first, t, out, n, precise);
    if (blends == 0)
        return;
    readLevels (levels, next, at, b, blends, precise);
    for (int k = 0; k < blends; ++k)
    {
        const int i = blended[k];
        out[i] = out[i] + (b[k] - out[i]) * p.weights[i];
    }
}

//==============================================================================
void WavetableOscillator::switchTable (const Wavetable* t) noexcept
{
    if (t == table)
        return;
    // A switch during a switch fades from the table heard most.
    if (switchLeft < SWITCH_SAMPLES / 2)
        previous = table;
    table = t;
    switchLeft = SWITCH_SAMPLES;
}

void WavetableOscillator::processBlock (double* out, int n) noexcept
{
    for (int at = 0; at < n;)
    {
        const bool built = table != nullptr && table->levelCount > 0;
        if (! built && switchLeft == 0)
        {
            // Silent, and nothing moves on.
            std::fill (out + at, out + n, 0.0);
            return;
        }
        // Without a table only the fade from the old one sounds.
        int m = std::min (MipReader::PLAN_SAMPLES, n - at);
        if (! built)
            m = std::min (m, switchLeft);
        Phase t[MipReader::PLAN_SAMPLES];
        walk (phase, step, t, m);
        MipReader::Plan plan;
        mip.plan (plan, m);
        double* o = out + at;
        if (built)
            MipReader::read (table->reads, plan, t, o, m);
        else
            std::fill (o, o + m, 0.0);
        if (switchLeft > 0)
        {
            // The old table fades out under the new (raised cosine).
            const int fading = std::min (m, switchLeft);
            double old[MipReader::PLAN_SAMPLES];
            if (previous != nullptr && previous->levelCount > 0)
                MipReader::read (previous->reads, plan, t, old, fading);
            else
                std::fill (old, old + fading, 0.0);
            for (int i = 0; i < fading; ++i)
            {
                const double x = static_cast<double> (switchLeft) / SWITCH_SAMPLES; // 1 -> 0
                const double keep = 0.5 - 0.5 * std::cos (pi * x);
                if (--switchLeft == 0)
                    previous = nullptr;
                o[i] = o[i] + (old[i] - o[i]) * keep;
            }
        }
        at += m;
    }
}

void WavetableOscillator::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    updateLevel();
    mip.setIncrement (frequency / sampleRate, true);
}

void WavetableOscillator::setFrequency (double hz) noexcept
{
    frequency = sanitiseFrequency (hz);
    phaseIncrement = frequency / sampleRate;
    step = phaseOf (phaseIncrement);
    updateLevel();
    mip.setIncrement (phaseIncrement, false);
}

void WavetableOscillator::updateLevel() noexcept
{
    level = 0;
    if (frequency > 0.0)
    {
        const double r = frequency * Wavetable::TABLE_SIZE / sampleRate;
        if (r > 1.0)
            level = std::clamp (ceilLog2 (r), 0, Wavetable::NUM_LEVELS - 1);
    }
}

//==============================================================================
void Oscillator::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    wavetable.setSampleRate (rate);
    leak = std::exp (-10.0 * pi / rate);
    mip.setIncrement (phaseIncrement, true);
}

void Oscillator::setFrequency (double hz) noexcept
{
    frequency = sanitiseFrequency (hz);
    phaseIncrement = frequency / sampleRate;
    step = phaseOf (phaseIncrement);
    wavetable.setFrequency (frequency);
    mip.setIncrement (phaseIncrement, false);
}

const ReadLevels& Oscillator::sawLevels()
{
    // 2t - 1 = -(2/pi) sum sin(2 pi n t) / n; as many harmonics as a
    // wavetable's first level.
    static const ReadLevels levels = []
    {
        std::vector<std::complex<double>> c (Wavetable::TABLE_SIZE / 2 + 1);
        for (std::size_t n = 1; n < c.size(); ++n)
            c[n] = std::complex<double> (0.0, 1.0 / (pi * static_cast<double> (n))); // -i a / 2, a = -2 / (pi n)
        return ReadLevels::fromHarmonics (c, 4, true);
    }();
    return levels;
}

namespace
{
// Stands for every value outside 0..5: silent, the phase still moves.
constexpr auto unknownWaveform = static_cast<Waveform> (-1);
} // namespace

double Oscillator::process() noexcept
{
    double out = 0.0;
    processBlock (&out, 1);
    return out;
}

void Oscillator::processBlock (double* out, int n) noexcept
{
    if (waveform == Waveform::Wavetable)
    {
        wavetable.processBlock (out, n);
        return;
    }
    // Per run the phases first, then the table reads over the whole run.
    const auto run = [this] (auto tag, double* o, int m) {
        constexpr Waveform w = decltype (tag)::value;
        Phase t[MipReader::PLAN_SAMPLES];
        walk (phase, step, t, m);
        if constexpr (w == Waveform::Sine)
        {
            for (int i = 0; i < m; ++i)
                o[i] = std::sin (twoPi * cyclesOf (t[i]));
            return;
        }
        MipReader::Plan plan;
        mip.plan (plan, m);
        if constexpr (w == Waveform::Saw)
            MipReader::read (*saw, plan, t, o, m);
        else if constexpr (w == Waveform::Square || w == Waveform::Pulse || w == Waveform::Triangle)
        {
            // A pulse of width w is the difference of two saws w apart, plus its mean.
            const double width = w == Waveform::Pulse ? pulseWidth : 0.5;
            const Phase apart = phaseOf (width);
            double early[MipReader::PLAN_SAMPLES];
            Phase at[MipReader::PLAN_SAMPLES];
            for (int i = 0; i < m; ++i)
                at[i] = t[i] - apart;
            // The integrator lifts rounding near DC by up to 60 dB at high
            // notes: the triangle's square is read in doubles.
            constexpr bool precise = w == Waveform::Triangle;
            MipReader::read (*saw, plan, t, o, m, precise);
            MipReader::read (*saw, plan, at, early, m, precise);
            for (int i = 0; i < m; ++i)
                o[i] = early[i] - o[i] + 2.0 * width - 1.0;
            if constexpr (w == Waveform::Triangle)
            {
                // A leaky integral of the band-limited square.
                double s = triangleState;
                const double k = leak, dt = phaseIncrement;
                for (int i = 0; i < m; ++i)
                {
                    s = (4.0 * dt * o[i] + s) * k;
                    o[i] = s;
                }
                triangleState = s;
            }
        }
        else
            std::fill (o, o + m, 0.0);
    };
    const auto runAll = [&] (auto tag) {
        for (int at = 0; at < n; at += MipReader::PLAN_SAMPLES)
            run (tag, out + at, std::min (MipReader::PLAN_SAMPLES, n - at));
    };
    switch (waveform)
    {
        case Waveform::Saw: runAll (std::integral_constant<Waveform, Waveform::Saw> {}); break;
        case Waveform::Square: runAll (std::integral_constant<Waveform, Waveform::Square> {}); break;
        case Waveform::Pulse: runAll (std::integral_constant<Waveform, Waveform::Pulse> {}); break;
        case Waveform::Triangle: runAll (std::integral_constant<Waveform, Waveform::Triangle> {}); break;
        case Waveform::Sine: runAll (std::integral_constant<Waveform, Waveform::Sine> {}); break;
        default: runAll (std::integral_constant<Waveform, unknownWaveform> {}); break;
    }
}

//==============================================================================
double UnisonStack::detuneAmount (int k, int n) noexcept
{
    if (n <= 1)
        return 0.0;
    const double x = 2.0 * k / (n - 1) - 1.0;
    const double m = std::pow (std::abs (x), 1.5);
    return x >= 0.0 ? m : -m;
}

double UnisonStack::panPosition (int k, int n, double spread) noexcept
{
    if (n <= 1)
        return 0.0;
    return (2.0 * k / (n - 1) - 1.0) * spread;
}

void UnisonStack::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    for (auto& osc : oscillators)
        osc.setSampleRate (rate);
}

void UnisonStack::setVoiceCount (int count) noexcept
{
    voiceCount = std::clamp (count, 1, MAX_UNISON_VOICES);
    voiceGain = 1.0 / std::sqrt (static_cast<double> (voiceCount));
    updateRatios();
    updatePans();
}

void UnisonStack::setDetune (double amount) noexcept
{
    detune = std::clamp (amount, 0.0, 1.0);
    updateRatios();
}

void UnisonStack::setStereoSpread (double amount) noexcept
{
    stereoSpread = std::clamp (amount, 0.0, 1.0);
    updatePans();
}

void UnisonStack::setWaveform (Waveform w) noexcept
{
    waveform = w;
    for (auto& osc : oscillators)
        osc.setWaveform (w);
}

void UnisonStack::setWavetable (const Wavetable* t) noexcept
{
    for (auto& osc : oscillators)
        osc.setWavetable (t);
}

void UnisonStack::switchWavetable (const Wavetable* t) noexcept
{
    for (auto& osc : oscillators)
        osc.switchWavetable (t);
}

void UnisonStack::setPulseWidth (double width) noexcept
{
    for (auto& osc : oscillators)
        osc.setPulseWidth (width);
}

void UnisonStack::setFrequency (double hz) noexcept
{
    baseFrequency = hz;
    updateVoiceFrequencies();
}

void UnisonStack::updateRatios() noexcept
{
    for (int k = 0; k < voiceCount; ++k)
        ratios[k] = centsToRatio (detuneAmount (k, voiceCount) * detune * detuneRangeCents);
}

void UnisonStack::updatePans() noexcept
{
    if (voiceCount == 1)
    {
        panLeft[0] = std::cos (pi / 4.0);
        panRight[0] = std::sin (pi / 4.0);
        return;
    }
    for (int k = 0; k < voiceCount; ++k)
    {
        const double theta = (panPosition (k, voiceCount, stereoSpread) + 1.0) * pi / 4.0;
        panLeft[k] = std::cos (theta);
        panRight[k] = std::sin (theta);
    }
}

void UnisonStack::updateVoiceFrequencies() noexcept
{
    for (int k = 0; k < voiceCount; ++k)
        oscillators[k].setFrequency (baseFrequency * ratios[k]);
}

void UnisonStack::reset() noexcept
{
    for (auto& osc : oscillators)
    {
        phaseSeed = phaseSeed * 1664525u + 1013904223u;
        osc.resetToPhase (static_cast<double> (phaseSeed >> 8) * (1.0 / 16777216.0));
    }
}

void UnisonStack::process (double& left, double& right) noexcept
{
    double l = 0.0, r = 0.0;
    for (int k = 0; k < voiceCount; ++k)
    {
        const double s = voiceGain * oscillators[k].process();
        l += s * panLeft[k];
        r += s * panRight[k];
    }
    left = l;
    right = r;
}

VA_WIDE_CLONES void UnisonStack::processBlock (double* left, double* right, int n) noexcept
{
    // Each sample sums the voices in order from 0, as process() does.
    std::fill (left, left + n, 0.0);
    std::fill (right, right + n, 0.0);
    double s[blockChunk];
    for (int at = 0; at < n; at += blockChunk)
    {
        const int m = std::min (blockChunk, n - at);
        for (int k = 0; k < voiceCount; ++k)
        {
            oscillators[k].processBlock (s, m);
            const double gain = voiceGain, pl = panLeft[k], pr = panRight[k];
            for (int i = 0; i < m; ++i)
            {
                const double v = gain * s[i];
                left[at + i] += v * pl;
                right[at + i] += v * pr;
            }
        }
    }
}

//==============================================================================
void SubOscillator::setFrequency (double hz) noexcept
{
    baseFrequency = hz;
    updateOscFreq();
}

void SubOscillator::updateOscFreq() noexcept
{
    switch (mode)
    {
        case Mode::SquareOneOctave: osc.setWaveform (Waveform::Square); osc.setFrequency (baseFrequency * 0.5); break;
        case Mode::SineOneOctave: osc.setWaveform (Waveform::Sine); osc.setFrequency (baseFrequency * 0.5); break;
        case Mode::SquareTwoOctaves: osc.setWaveform (Waveform::Square); osc.setFrequency (baseFrequency * 0.25); break;
        case Mode::SineTwoOctaves: osc.setWaveform (Waveform::Sine); osc.setFrequency (baseFrequency * 0.25); break;
        case Mode::Off:
        default: break;
    }
}

//==============================================================================
void NoiseGenerator::reset() noexcept
{
    std::fill (std::begin (pinkState), std::end (pinkState), 0.0);
    seed = 12345u;
}

double NoiseGenerator::process() noexcept
{
    if (type == Type::Off)
        return 0.0;
    seed = seed * 1664525u + 1013904223u;
    const double w = static_cast<double> (static_cast<std::int32_t> (seed)) / 2147483648.0;
    if (type == Type::White)
        return w * level;

    // Pink: a sum of leaky integrators approximating -3 dB per octave.
    double* b = pinkState;
    b[0] = 0.99886 * b[0] + 0.0555179 * w;
    b[1] = 0.99332 * b[1] + 0.0750759 * w;
    b[2] = 0.969 * b[2] + 0.153852 * w;
    b[3] = 0.8665 * b[3] + 0.3104856 * w;
    b[4] = 0.55 * b[4] + 0.5329522 * w;
    b[5] = -0.7616 * b[5] - 0.016898 * w;
    const double pink = 0.11 * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362 * w);
    b[6] = 0.115926 * w;
    return pink * level;
}

//==============================================================================
void OscillatorSection::setSampleRate (double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    stack1.setSampleRate (rate);
    stack2.setSampleRate (rate);
    sub.setSampleRate (rate);
}

void OscillatorSection::setParams (const OscParams& p) noexcept
{
    params = p;

    const int voices = std::clamp (p.unisonVoices, 1, UnisonStack::MAX_UNISON_VOICES);
    auto configure = [&] (UnisonStack& stack, Waveform w, double pulseWidth)
    {
        stack.setWaveform (w);
        stack.setPulseWidth (std::clamp (pulseWidth, 0.01, 0.99));
        stack.setVoiceCount (voices);
        stack.setDetune (p.unisonDetune);
        stack.setStereoSpread (p.stereoSpread);
    };
    configure (stack1, p.waveform1, p.pulseWidth1);
    configure (stack2, p.waveform2, p.pulseWidth2);

    if (bank != nullptr)
    {
        // A sounding oscillator crossfades to its new table.
        if (p.waveform1 == Waveform::Wavetable)
            stack1.switchWavetable (bank->getTable (p.wavetableIndex1));
        if (p.waveform2 == Waveform::Wavetable)
            stack2.switchWavetable (bank->getTable (p.wavetableIndex2));
    }

    sub.setMode (static_cast<SubOscillator::Mode> (p.subOscMode));
    sub.setLevel (std::clamp (p.subOscLevel, 0.0, 1.0));
    noise.setType (static_cast<NoiseGenerator::Type> (p.noiseType));
    noise.setLevel (std::clamp (p.noiseLevel, 0.0, 1.0));
}

void OscillatorSection::rebindWavetables() noexcept
{
    const bool wt1 = bank != nullptr && params.waveform1 == Waveform::Wavetable;
    const bool wt2 = bank != nullptr && params.waveform2 == Waveform::Wavetable;
    stack1.setWavetable (wt1 ? bank->getTable (params.wavetableIndex1) : nullptr);
    stack2.setWavetable (wt2 ? bank->getTable (params.wavetableIndex2) : nullptr);
}

void OscillatorSection::setFrequency (double hz) noexcept
{
    frequency = hz;
    const double r1 = centsToRatio (100.0 * params.coarseTune1 + params.fineTune1);
    const double r2 = centsToRatio (100.0 * params.coarseTune2 + params.fineTune2);
    stack1.setFrequency (hz * r1);
    stack2.setFrequency (hz * r2);
    sub.setFrequency (hz);
}

void OscillatorSection::reset() noexcept
{
    stack1.reset();
    stack2.reset();
    sub.reset();
    noise.reset();
}

void OscillatorSection::restart() noexcept
{
    reset();
    stack1.restartSeed();
    stack2.restartSeed();
}

void OscillatorSection::process (double& left, double& right) noexcept
{
    double l1 = 0.0, r1 = 0.0;
    stack1.process (l1, r1);

    const double mix = params.oscMix;
    double l = l1, r = r1;
    if (mix > 0.001)
    {
        double l2 = 0.0, r2 = 0.0;
        stack2.process (l2, r2);
        l = l1 * (1.0 - mix) + l2 * mix;
        r = r1 * (1.0 - mix) + r2 * mix;
    }
    else
    {
        l = l1 * (1.0 - mix);
        r = r1 * (1.0 - mix);
    }

    const double u = sub.isOn() ? sub.process() : 0.0;
    const double n = noise.process();

    // Keep the sum near unity as extra sources join.
    double gain = 1.0;
    if (u != 0.0 && n != 0.0)
        gain = 0.5;
    else if (u != 0.0 || n != 0.0)
        gain = 2.0 / 3.0;

    left = (l + u + n) * gain;
    right = (r + u + n) * gain;
}

VA_WIDE_CLONES void OscillatorSection::processBlock (double* left, double* right, int n) noexcept
{
    for (int at = 0; at < n; at += blockChunk)
    {
        const int m = std::min (blockChunk, n - at);
        double* l = left + at;
        double* r = right + at;
        stack1.processBlock (l, r, m);

        const double mix = params.oscMix;
        if (mix > 0.001)
        {
            double l2[blockChunk], r2[blockChunk];
            stack2.processBlock (l2, r2, m);
            for (int i = 0; i < m; ++i)
            {
                l[i] = l[i] * (1.0 - mix) + l2[i] * mix;
                r[i] = r[i] * (1.0 - mix) + r2[i] * mix;
            }
        }
        else
        {
            for (int i = 0; i < m; ++i)
            {
                l[i] = l[i] * (1.0 - mix);
                r[i] = r[i] * (1.0 - mix);
            }
        }

        if (! sub.isOn() && ! noise.isOn())
        {
            // (x + 0 + 0) x 1 below is x + 0.
            for (int i = 0; i < m; ++i)
            {
                l[i] += 0.0;
                r[i] += 0.0;
            }
            continue;
        }

        double u[blockChunk];
        if (sub.isOn())
            sub.processBlock (u, m);
        else
            std::fill (u, u + m, 0.0);

        for (int i = 0; i < m; ++i)
        {
            const double nz = noise.process();
            // Keep the sum near unity as extra sources join.
            double gain = 1.0;
            if (u[i] != 0.0 && nz != 0.0)
                gain = 0.5;
            else if (u[i] != 0.0 || nz != 0.0)
                gain = 2.0 / 3.0;
            l[i] = (l[i] + u[i] + nz) * gain;
            r[i] = (r[i] + u[i] + nz) * gain;
        }
    }
}

VA_WIDE_CLONES void OscillatorSection::processMidSide (double* mid, double* side, int n) noexcept
{
    const double mix = params.oscMix;
    if (playsOneOscillator())
    {
        // The passes of the stack, the mix, the source sum and the split
        // in one loop: per sample the same operations in the same order.
        Oscillator& osc = stack1.oscillators[0];
        const double gain = stack1.voiceGain, pl = stack1.panLeft[0], pr = stack1.panRight[0], keep = 1.0 - mix;
        double s[blockChunk];
        for (int at = 0; at < n; at += blockChunk)
        {
            const int m = std::min (blockChunk, n - at);
            osc.processBlock (s, m);
            for (int i = 0; i < m; ++i)
            {
                const double v = gain * s[i];
                double l = 0.0 + v * pl;
                double r = 0.0 + v * pr;
                l = l * keep + 0.0;
                r = r * keep + 0.0;
                mid[at + i] = (l + r) * 0.5;
                side[at + i] = (l - r) * 0.5;
            }
        }
        return;
    }
    processBlock (mid, side, n);
    for (int i = 0; i < n; ++i)
    {
        const double l = mid[i], r = side[i];
        mid[i] = (l + r) * 0.5;
        side[i] = (l - r) * 0.5;
    }
}

void OscillatorSection::processMidSideGroup (OscillatorSection* const* sections, double* const* mids, double* const* sides,
                                             int count, int n) noexcept
{
    for (int k = 0; k < count; ++k)
        sections[k]->processMidSide (mids[k], sides[k], n);
}
} // namespace VA
