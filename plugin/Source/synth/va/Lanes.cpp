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

std::atomic<int> lanes { widestLanes() };
} // namespace

int sideBySideLanes() noexcept { return lanes.load (std::memory_order_relaxed); }

void limitSideBySideLanes (int count) noexcept { lanes.store (count >= 4 ? widestLanes() : 2, std::memory_order_relaxed); }
} // namespace VA
