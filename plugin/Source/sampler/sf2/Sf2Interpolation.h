#pragma once

// The inner loop of a voice inside a sample (clear of every edge): cubic
// interpolation at a 32.32 fixed-point phase, and the voice's low-pass.
// Real-time safe; no state beyond what the caller passes (and whether the CPU
// has AVX2, asked once).

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sf2
{
// The voice low-pass: b1 = 2 b0 and b2 = b0.
struct LowPass
{
    float b0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float process (float x) noexcept
    {
        // The older feedback term first keeps the recursion short.
        const float y = (b0 * (x + 2.0f * x1 + x2) - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

using Four = float __attribute__ ((vector_size (16)));

// Four outputs at phases at + k x step (k = 0..3), each the same float the
// single loop below gives (no FMA on the target). From floats the four
// neighbours of each output come in one load and a transpose.
template <typename Sample>
inline Four interpolateFour (const Sample* d, std::int64_t base, float scale, std::uint64_t at, std::uint64_t step) noexcept
{
    using Mask = std::int32_t __attribute__ ((vector_size (16)));
    constexpr float kFrac = 1.0f / 4294967296.0f;
    using Words = std::uint32_t __attribute__ ((vector_size (16)));
    // Lane k reads at at + k x step, the same integer as stepping k times.
    // The fraction is the low word as a float: its two 16-bit halves convert
    // exactly, and their sum rounds once, as the direct conversion does.
    const Words low = (std::uint32_t) at + (std::uint32_t) step * Words { 0, 1, 2, 3 };
    const Four fr = (__builtin_convertvector ((Mask) (low >> 16), Four) * 65536.0f
                     + __builtin_convertvector ((Mask) (low & 0xFFFFu), Four))
                    * kFrac;
    Four xm1, x0, xp1, xp2;
    if constexpr (std::is_same_v<Sample, float>)
    {
        Four v[4];
        for (int k = 0; k < 4; ++k)
        {
            const std::uint64_t q = at + step * (std::uint64_t) k;
            std::memcpy (&v[k], d + ((std::int64_t) (q >> 32) - base) - 1, sizeof (Four));
        }
        const Four t0 = __builtin_shufflevector (v[0], v[1], 0, 4, 1, 5);
        const Four t1 = __builtin_shufflevector (v[2], v[3], 0, 4, 1, 5);
        const Four t2 = __builtin_shufflevector (v[0], v[1], 2, 6, 3, 7);
        const Four t3 = __builtin_shufflevector (v[2], v[3], 2, 6, 3, 7);
        xm1 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
        x0 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
        xp1 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
        xp2 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
    }
    else
    {
        for (int k = 0; k < 4; ++k)
        {
            const std::uint64_t q = at + step * (std::uint64_t) k;
            const Sample* s = d + ((std::int64_t) (q >> 32) - base);
            xm1[k] = (float) s[-1];
            x0[k] = (float) s[0];
            xp1[k] = (float) s[1];
            xp2[k] = (float) s[2];
        }
    }
    const Four c1 = 0.5f * (xp1 - xm1);
    const Four c2 = xm1 - 2.5f * x0 + 2.0f * xp1 - 0.5f * xp2;
    const Four c3 = 0.5f * (xp2 - xm1) + 1.5f * (x0 - xp1);
    return (((c3 * fr + c2) * fr + c1) * fr + x0) * scale;
}

// Writes n outputs to out: the frames of d around phase p (frame p >> 32,
// fraction in the low word; d[0] is frame `base`), interpolated, times scale,
// low-passed when Filter is set; p advances by step per output. With Lanes
// four outputs are interpolated at a time, each the same float the single
// loop gives (no FMA on the target), and the filter runs in the same loop so
// its recursion overlaps the next reads. Reads frames p - 1 .. p + 2.
template <typename Sample, bool Filter, bool Lanes = true>
void interpolatePiece (float* out, int n, const Sample* d, std::int64_t base, float scale, std::uint64_t& p,
                       std::uint64_t step, LowPass& filter) noexcept
{
    constexpr float kFrac = 1.0f / 4294967296.0f;
    LowPass f = filter;
    std::uint64_t at = p;
    int i = 0;
    if constexpr (Lanes)
    {
        for (; i + 4 <= n; i += 4)
        {
            const Four y = interpolateFour (d, base, scale, at, step);
            for (int k = 0; k < 4; ++k)
                out[i + k] = Filter ? f.process (y[k]) : y[k];
            at += step * 4u;
        }
    }
    for (; i < n; ++i)
    {
        const float fr = (float) (std::uint32_t) at * kFrac;
        const Sample* s = d + ((std::int64_t) (at >> 32) - base);
        const float xm1 = (float) s[-1], x0 = (float) s[0], xp1 = (float) s[1], xp2 = (float) s[2];
        const float c1 = 0.5f * (xp1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * xp1 - 0.5f * xp2;
        const float c3 = 0.5f * (xp2 - xm1) + 1.5f * (x0 - xp1);
        const float y = (((c3 * fr + c2) * fr + c1) * fr + x0) * scale;
        out[i] = Filter ? f.process (y) : y;
        at += step;
    }
    p = at;
    if constexpr (Filter)
        filter = f;
}

// Whether a falling envelope segment (the level times coef per sample, down
// to target) ends more than kPeriod samples on, without a log: coefPeriod is
// coef to the power kPeriod. True only where the exact count,
// ceil(log(target / level) / log(coef)), is above kPeriod: the factor of two
// leaves far more room than the roundings of either side take.
inline bool fallEndsBeyond (double target, double level, double coefPeriod) noexcept
{
    return target < level * coefPeriod * 0.5;
}

// Voices render side by side where vector lanes are real (SSE2 on x86-64);
// elsewhere the lanes would be scalar code, and each voice renders alone.
#if defined(__SSE2__)
inline constexpr bool kSideBySide = true;
#else
inline constexpr bool kSideBySide = false;
#endif

// The gain of a piece: the envelope line times the channel gain ramp,
// fused into one straight ramp per side (pieces are at most one control
// period long). Output i of the piece is mixed at its filtered value times
// gl + sl x i (left, or mono) and gr + sr x i (right).
struct MixRamp
{
    float gl = 0.0f, sl = 0.0f, gr = 0.0f, sr = 0.0f;
    float endL = 0.0f, endR = 0.0f;  // the channel gains after the piece
};

inline MixRamp mixRamp (int n, float env, float envStep, float gainL, float stepL, float gainR, float stepR) noexcept
{
    MixRamp m;
    const float envEnd = env + envStep * (float) n;
    m.endL = gainL + stepL * (float) n;
    m.endR = gainR + stepR * (float) n;
    m.gl = env * gainL;
    m.gr = env * gainR;
    m.sl = (envEnd * m.endL - m.gl) / (float) n;
    m.sr = (envEnd * m.endR - m.gr) / (float) n;
    return m;
}

// Adds outputs from .. to - 1 of a piece, buf[0] being output `from`, into
// out (out[0] being output `from` too), interleaved when Stereo.
template <bool Stereo>
inline void mixRange (float* out, int from, int to, const float* buf, const MixRamp& m) noexcept
{
    const int n = to - from;
    if constexpr (Stereo)
    {
        for (int i = 0; i < n; ++i)
        {
            const float k = (float) (from + i);
            out[2 * i] += buf[i] * (m.gl + m.sl * k);
            out[2 * i + 1] += buf[i] * (m.gr + m.sr * k);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            out[i] += buf[i] * (m.gl + m.sl * (float) (from + i));
    }
}

// A filtered piece from floats (as interpolatePiece<float, true>), one voice
// of a side-by-side run: n outputs left, the next being output `at` of the
// piece, mixed into `mix` with the piece's ramp. The last few outputs, fewer
// than a group, go to buf.
struct LowPassPiece
{
    float* buf = nullptr;
    int n = 0;
    const float* d = nullptr;
    std::int64_t base = 0;
    float scale = 1.0f;
    std::uint64_t p = 0, step = 0;
    LowPass filter;
    float* mix = nullptr;
    int at = 0;
    MixRamp ramp;
};

inline void transpose (Four& a, Four& b, Four& c, Four& d) noexcept
{
    const Four t0 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
    const Four t1 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const Four t2 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const Four t3 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
    b = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
    c = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
}

// Four pieces side by side, lane k of every vector being piece k. A piece
// enters a lane (load) and leaves it (store) while the other lanes keep
// their state, so a run costs only its groups of four outputs.
struct LowPassLanes
{
    using Mask = std::int32_t __attribute__ ((vector_size (16)));
    using Words = std::uint32_t __attribute__ ((vector_size (16)));

    const float* d[4] {};
    std::int64_t base[4] {};
    std::uint64_t p[4] {}, step[4] {};
    float* mix[4] {};
    int n[4] {};
    Four scale {}, b0 {}, a1 {}, a2 {}, x1 {}, x2 {}, y1 {}, y2 {}, gl {}, sl {}, gr {}, sr {};
    Words low {}, lowStep {};
    Mask at {};

    void load (int k, const LowPassPiece& pc) noexcept
    {
        d[k] = pc.d;
        base[k] = pc.base;
        p[k] = pc.p;
        step[k] = pc.step;
        mix[k] = pc.mix;
        n[k] = pc.n;
        scale[k] = pc.scale;
        b0[k] = pc.filter.b0;
        a1[k] = pc.filter.a1;
        a2[k] = pc.filter.a2;
        x1[k] = pc.filter.x1;
        x2[k] = pc.filter.x2;
        y1[k] = pc.filter.y1;
        y2[k] = pc.filter.y2;
        gl[k] = pc.ramp.gl;
        sl[k] = pc.ramp.sl;
        gr[k] = pc.ramp.gr;
        sr[k] = pc.ramp.sr;
        low[k] = (std::uint32_t) pc.p;
        lowStep[k] = (std::uint32_t) pc.step;
        at[k] = pc.at;
    }

    // Gives lane k's piece back its progress: outputs left, phase, filter
    // state and where its mix goes on.
    void store (int k, LowPassPiece& pc) const noexcept
    {
        pc.p = p[k];
        pc.mix = mix[k];
        pc.at = at[k];
        pc.n = n[k];
        pc.filter.x1 = x1[k];
        pc.filter.x2 = x2[k];
        pc.filter.y1 = y1[k];
        pc.filter.y2 = y2[k];
    }

    // Mixes `groups` x 4 outputs of every lane's piece and advances them.
    // The four neighbours of each output come in one load and a transpose,
    // and the interpolation, the low-pass recursion and the gain ramp run
    // in the lanes with the float arithmetic of interpolatePiece,
    // LowPass::process and mixRange for that piece in the same order, so
    // every output, end phase and filter state is the one those give. Each
    // lane needs 4 x groups outputs left and room for them at mix.
    template <bool Stereo>
    void run (int groups) noexcept;
    // The same run with the interpolation of two outputs in one eight-lane
    // vector; only where the CPU has AVX2.
    template <bool Stereo>
    void runWide (int groups) noexcept;

    // Adds output j of piece k (lane k of left[j], and of right[j] when
    // Stereo) into m[k], interleaved when Stereo, and moves m on.
    template <bool Stereo>
    static void mixGroup (Four (&left)[4], Four (&right)[4], float* (&m)[4]) noexcept;
};

// AVX2 is there (asked once); tests may turn the wide run off.
inline bool& wideLanes() noexcept
{
#if defined(__x86_64__)
    static bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
#else
    static bool wide = false;
#endif
    return wide;
}

template <bool Stereo>
inline void LowPassLanes::mixGroup (Four (&left)[4], Four (&right)[4], float* (&m)[4]) noexcept
{
    // Lane j of left[k] is now output j of piece k.
    transpose (left[0], left[1], left[2], left[3]);
    if constexpr (Stereo)
    {
        transpose (right[0], right[1], right[2], right[3]);
        for (int k = 0; k < 4; ++k)
        {
            Four lo, hi;
            std::memcpy (&lo, m[k], sizeof (Four));
            std::memcpy (&hi, m[k] + 4, sizeof (Four));
            lo += __builtin_shufflevector (left[k], right[k], 0, 4, 1, 5);
            hi += __builtin_shufflevector (left[k], right[k], 2, 6, 3, 7);
            std::memcpy (m[k], &lo, sizeof (Four));
            std::memcpy (m[k] + 4, &hi, sizeof (Four));
            m[k] += 8;
        }
    }
    else
    {
        for (int k = 0; k < 4; ++k)
        {
            Four o;
            std::memcpy (&o, m[k], sizeof (Four));
            o += left[k];
            std::memcpy (m[k], &o, sizeof (Four));
            m[k] += 4;
        }
    }
}

template <bool Stereo>
inline void LowPassLanes::run (int groups) noexcept
{
    constexpr float kFrac = 1.0f / 4294967296.0f;
    // Everything in locals, so the stores of the outputs cannot make the
    // compiler reload the lanes' fields.
    const float* const d0 = d[0], * const d1 = d[1], * const d2 = d[2], * const d3 = d[3];
    const std::int64_t e0 = base[0] + 1, e1 = base[1] + 1, e2 = base[2] + 1, e3 = base[3] + 1;
    const std::uint64_t s0 = step[0], s1 = step[1], s2 = step[2], s3 = step[3];
    std::uint64_t q0 = p[0], q1 = p[1], q2 = p[2], q3 = p[3];
    float* m[4] { mix[0], mix[1], mix[2], mix[3] };
    const Four sc = scale, fb0 = b0, fa1 = a1, fa2 = a2, rgl = gl, rsl = sl, rgr = gr, rsr = sr;
    Four fx1 = x1, fx2 = x2, fy1 = y1, fy2 = y2;
    Words w = low;
    const Words ws = lowStep;
    Mask i0 = at;
    for (int g = 0; g < groups; ++g)
    {
        Four left[4], right[4];
        for (int j = 0; j < 4; ++j)
        {
            Four xm1, x0, xp1, xp2;
            std::memcpy (&xm1, d0 + ((std::int64_t) (q0 >> 32) - e0), sizeof (Four));
            std::memcpy (&x0, d1 + ((std::int64_t) (q1 >> 32) - e1), sizeof (Four));
            std::memcpy (&xp1, d2 + ((std::int64_t) (q2 >> 32) - e2), sizeof (Four));
            std::memcpy (&xp2, d3 + ((std::int64_t) (q3 >> 32) - e3), sizeof (Four));
            q0 += s0;
            q1 += s1;
            q2 += s2;
            q3 += s3;
            // Lane k now holds frames -1 .. 2 around output j of piece k.
            transpose (xm1, x0, xp1, xp2);
            // The fraction is the low word as a float: its two 16-bit halves
            // convert exactly, and their sum rounds once, as the direct
            // conversion does.
            const Four fr = (__builtin_convertvector ((Mask) (w >> 16), Four) * 65536.0f
                             + __builtin_convertvector ((Mask) (w & 0xFFFFu), Four))
                            * kFrac;
            w += ws;
            const Four c1 = 0.5f * (xp1 - xm1);
            const Four c2 = xm1 - 2.5f * x0 + 2.0f * xp1 - 0.5f * xp2;
            const Four c3 = 0.5f * (xp2 - xm1) + 1.5f * (x0 - xp1);
            const Four x = (((c3 * fr + c2) * fr + c1) * fr + x0) * sc;
            const Four y = (fb0 * (x + 2.0f * fx1 + fx2) - fa2 * fy2) - fa1 * fy1;
            fx2 = fx1;
            fx1 = x;
            fy2 = fy1;
            fy1 = y;
            const Four i = __builtin_convertvector (i0 + j, Four);
            left[j] = y * (rgl + rsl * i);
            if constexpr (Stereo)
                right[j] = y * (rgr + rsr * i);
        }
        i0 += 4;
        mixGroup<Stereo> (left, right, m);
    }
    p[0] = q0;
    p[1] = q1;
    p[2] = q2;
    p[3] = q3;
    for (int k = 0; k < 4; ++k)
    {
        mix[k] = m[k];
        n[k] -= 4 * groups;
    }
    x1 = fx1;
    x2 = fx2;
    y1 = fy1;
    y2 = fy2;
    low = w;
    at = i0;
}

#if ! defined(__x86_64__)
template <bool Stereo>
inline void LowPassLanes::runWide (int groups) noexcept
{
    run<Stereo> (groups);
}
#else
template <bool Stereo>
[[gnu::target ("avx2")]] inline void LowPassLanes::runWide (int groups) noexcept
{
    using Eight = float __attribute__ ((vector_size (32)));
    using Mask8 = std::int32_t __attribute__ ((vector_size (32)));
    using Words8 = std::uint32_t __attribute__ ((vector_size (32)));
    constexpr float kFrac = 1.0f / 4294967296.0f;
    const float* const d0 = d[0], * const d1 = d[1], * const d2 = d[2], * const d3 = d[3];
    const std::int64_t e0 = base[0] + 1, e1 = base[1] + 1, e2 = base[2] + 1, e3 = base[3] + 1;
    const std::uint64_t s0 = step[0], s1 = step[1], s2 = step[2], s3 = step[3];
    std::uint64_t q0 = p[0], q1 = p[1], q2 = p[2], q3 = p[3];
    float* m[4] { mix[0], mix[1], mix[2], mix[3] };
    const Four fb0 = b0, fa1 = a1, fa2 = a2;
    Four fx1 = x1, fx2 = x2, fy1 = y1, fy2 = y2;
    // Eight lanes: 0..3 the pieces at one output, 4..7 at the next.
    auto widen = [] (const auto& lo, const auto& hi, auto& wide) noexcept {
        std::memcpy (&wide, &lo, 16);
        std::memcpy (reinterpret_cast<char*> (&wide) + 16, &hi, 16);
    };
    Eight sc8, gl8, sl8, gr8, sr8;
    widen (scale, scale, sc8);
    widen (gl, gl, gl8);
    widen (sl, sl, sl8);
    widen (gr, gr, gr8);
    widen (sr, sr, sr8);
    Words8 w8, ws8;
    {
        const Words next = low + lowStep, twice = lowStep + lowStep;
        widen (low, next, w8);
        widen (twice, twice, ws8);
    }
    Mask8 i8;
    {
        const Mask next = at + 1;
        widen (at, next, i8);
    }
    for (int g = 0; g < groups; ++g)
    {
        Four left[4], right[4];
        for (int j = 0; j < 4; j += 2)
        {
            // Two loads into the halves of one register (a store and a wide
            // reload would stall the forwarding).
            const Eight a = (Eight) _mm256_loadu2_m128 (d0 + ((std::int64_t) ((q0 + s0) >> 32) - e0), d0 + ((std::int64_t) (q0 >> 32) - e0));
            const Eight b = (Eight) _mm256_loadu2_m128 (d1 + ((std::int64_t) ((q1 + s1) >> 32) - e1), d1 + ((std::int64_t) (q1 >> 32) - e1));
            const Eight c = (Eight) _mm256_loadu2_m128 (d2 + ((std::int64_t) ((q2 + s2) >> 32) - e2), d2 + ((std::int64_t) (q2 >> 32) - e2));
            const Eight e = (Eight) _mm256_loadu2_m128 (d3 + ((std::int64_t) ((q3 + s3) >> 32) - e3), d3 + ((std::int64_t) (q3 >> 32) - e3));
            q0 += s0 + s0;
            q1 += s1 + s1;
            q2 += s2 + s2;
            q3 += s3 + s3;
            // The 4 x 4 transpose in each half.
            const Eight t0 = __builtin_shufflevector (a, b, 0, 8, 1, 9, 4, 12, 5, 13);
            const Eight t1 = __builtin_shufflevector (c, e, 0, 8, 1, 9, 4, 12, 5, 13);
            const Eight t2 = __builtin_shufflevector (a, b, 2, 10, 3, 11, 6, 14, 7, 15);
            const Eight t3 = __builtin_shufflevector (c, e, 2, 10, 3, 11, 6, 14, 7, 15);
            const Eight xm1 = __builtin_shufflevector (t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
            const Eight x0 = __builtin_shufflevector (t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
            const Eight xp1 = __builtin_shufflevector (t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
            const Eight xp2 = __builtin_shufflevector (t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
            const Eight fr = (__builtin_convertvector ((Mask8) (w8 >> 16), Eight) * 65536.0f
                              + __builtin_convertvector ((Mask8) (w8 & 0xFFFFu), Eight))
                             * kFrac;
            w8 += ws8;
            const Eight c1 = 0.5f * (xp1 - xm1);
            const Eight c2 = xm1 - 2.5f * x0 + 2.0f * xp1 - 0.5f * xp2;
            const Eight c3 = 0.5f * (xp2 - xm1) + 1.5f * (x0 - xp1);
            const Eight x = (((c3 * fr + c2) * fr + c1) * fr + x0) * sc8;
            const Four xs[2] { (Four) _mm256_castps256_ps128 ((__m256) x), (Four) _mm256_extractf128_ps ((__m256) x, 1) };
            Four ys[2];
            for (int h = 0; h < 2; ++h)
            {
                const Four y = (fb0 * (xs[h] + 2.0f * fx1 + fx2) - fa2 * fy2) - fa1 * fy1;
                fx2 = fx1;
                fx1 = xs[h];
                fy2 = fy1;
                fy1 = y;
                ys[h] = y;
            }
            const Eight y8 = (Eight) _mm256_insertf128_ps (_mm256_castps128_ps256 ((__m128) ys[0]), (__m128) ys[1], 1);
            const Eight i = __builtin_convertvector (i8, Eight);
            i8 += 2;
            const Eight l8 = y8 * (gl8 + sl8 * i);
            left[j] = (Four) _mm256_castps256_ps128 ((__m256) l8);
            left[j + 1] = (Four) _mm256_extractf128_ps ((__m256) l8, 1);
            if constexpr (Stereo)
            {
                const Eight r8 = y8 * (gr8 + sr8 * i);
                right[j] = (Four) _mm256_castps256_ps128 ((__m256) r8);
                right[j + 1] = (Four) _mm256_extractf128_ps ((__m256) r8, 1);
            }
        }
        mixGroup<Stereo> (left, right, m);
    }
    p[0] = q0;
    p[1] = q1;
    p[2] = q2;
    p[3] = q3;
    for (int k = 0; k < 4; ++k)
    {
        mix[k] = m[k];
        n[k] -= 4 * groups;
    }
    x1 = fx1;
    x2 = fx2;
    y1 = fy1;
    y2 = fy2;
    Words w;
    std::memcpy (&w, &w8, 16);
    low = w;
    Mask a4;
    std::memcpy (&a4, &i8, 16);
    at = a4;
}
#endif
} // namespace sf2
