#pragma once

// Vector lanes for running several voices' sample loops side by side: each
// lane does one voice's scalar arithmetic in the same order, so every value
// is the same double as in the voice's own loop. Vectors hold four doubles
// where the processor has AVX (the loops are built twice, the wide form
// behind a run-time check), else two.

namespace VA
{
using TwoLanes = double __attribute__ ((vector_size (2 * sizeof (double))));
using TwoLaneMask = long long __attribute__ ((vector_size (2 * sizeof (long long))));
using FourLanes = double __attribute__ ((vector_size (4 * sizeof (double))));
using FourLaneMask = long long __attribute__ ((vector_size (4 * sizeof (long long))));

template <int W>
struct LaneTypes;
template <>
struct LaneTypes<2>
{
    using Values = TwoLanes;
    using Mask = TwoLaneMask;
};
template <>
struct LaneTypes<4>
{
    using Values = FourLanes;
    using Mask = FourLaneMask;
};

// True when any lane of the mask is set.
template <typename Mask>
[[gnu::always_inline]] inline bool anyLane (const Mask& m) noexcept
{
    long long any = 0;
    for (int lane = 0; lane < static_cast<int> (sizeof (Mask) / sizeof (long long)); ++lane)
        any |= m[lane];
    return any != 0;
}

// Lanes per vector the side-by-side loops use now: 4 or 2. Any thread.
int sideBySideLanes() noexcept;
// 2 keeps the loops to two lanes (the equivalence tests check both forms);
// a larger value gives the widest the processor has again. Any thread.
void limitSideBySideLanes (int lanes) noexcept;
} // namespace VA

#if defined(__x86_64__) || defined(__i386__)
#define VA_WIDE_LANES 1
// A function built twice, the wide form taken where the processor has AVX
// (the same operations, so the same numbers). Not under ThreadSanitizer: the
// loader runs the choosing function before the sanitizer has started. Not
// with clang (the fuzzing build): clang 14 emits the choosing function only in
// a file that calls the function itself, so calls from other files do not link.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define VA_WIDE_CLONES
#else
#define VA_WIDE_CLONES [[gnu::target_clones ("avx", "default")]]
#endif
#else
#define VA_WIDE_LANES 0
#define VA_WIDE_CLONES
#endif
