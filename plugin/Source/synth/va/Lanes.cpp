#include "synth/va/Lanes.h"

#include <atomic>

namespace VA
{
namespace
{
int widestLanes() noexcept
{
#if VA_WIDE_LANES
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") ? 4 : 2;
#else
    return 2;
#endif
}

// 0 until the first call looks at the processor (constant-initialised, so
// a call from any static initialiser sees a valid state).
std::atomic<int> lanes { 0 };
} // namespace

int sideBySideLanes() noexcept
{
    int count = lanes.load (std::memory_order_relaxed);
    if (count == 0)
    {
        count = widestLanes();
        lanes.store (count, std::memory_order_relaxed);
    }
    return count;
}

void limitSideBySideLanes (int count) noexcept { lanes.store (count >= 4 ? widestLanes() : 2, std::memory_order_relaxed); }
} // namespace VA
