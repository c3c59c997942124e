#pragma once

// The inner loop of a voice inside a sample (clear of every edge): cubic
// interpolation at a 32.32 fixed-point phase, and the voice's low-pass.
// Real-time safe; no state beyond what the caller passes.

#include <cstdint>
#include <cstring>
#include <type_traits>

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
        using Four = float __attribute__ ((vector_size (16)));
        using Mask = std::int32_t __attribute__ ((vector_size (16)));
        for (; i + 4 <= n; i += 4)
        {
            // Lane k reads at at + k x step, the same integer as stepping k
            // times; from floats its four neighbours come in one load and a
            // transpose.
            Four fr, xm1, x0, xp1, xp2;
            if constexpr (std::is_same_v<Sample, float>)
            {
                Four v[4];
                for (int k = 0; k < 4; ++k)
                {
                    const std::uint64_t q = at + step * (std::uint64_t) k;
                    fr[k] = (float) (std::uint32_t) q * kFrac;
                    std::memcpy (&v[k], d + ((std::int64_t) (q >> 32) - base) - 1, sizeof (Four));
                }
                const Four t0 = __builtin_shuffle (v[0], v[1], Mask { 0, 4, 1, 5 });
                const Four t1 = __builtin_shuffle (v[2], v[3], Mask { 0, 4, 1, 5 });
                const Four t2 = __builtin_shuffle (v[0], v[1], Mask { 2, 6, 3, 7 });
                const Four t3 = __builtin_shuffle (v[2], v[3], Mask { 2, 6, 3, 7 });
                xm1 = __builtin_shuffle (t0, t1, Mask { 0, 1, 4, 5 });
                x0 = __builtin_shuffle (t0, t1, Mask { 2, 3, 6, 7 });
                xp1 = __builtin_shuffle (t2, t3, Mask { 0, 1, 4, 5 });
                xp2 = __builtin_shuffle (t2, t3, Mask { 2, 3, 6, 7 });
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                {
                    const std::uint64_t q = at + step * (std::uint64_t) k;
                    fr[k] = (float) (std::uint32_t) q * kFrac;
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
            const Four y = (((c3 * fr + c2) * fr + c1) * fr + x0) * scale;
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
} // namespace sf2
