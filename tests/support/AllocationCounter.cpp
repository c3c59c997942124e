/*
 * Keeps one armed flag and one set of totals per thread; a scoped counter arms and reads them,
 * while the note functions add to them from inside the replaced operators.
 */
#include "support/AllocationCounter.h"

namespace zibrotest
{
namespace
{
// Plain thread_local PODs: constant-initialised, so touching them from inside
// operator new cannot itself allocate.
thread_local bool armed = false;
thread_local AllocationStats stats;
} // namespace

namespace detail
{
void noteAllocation (std::size_t size) noexcept
{
    if (armed)
    {
        ++stats.allocations;
        stats.bytes += size;
    }
}

void noteDeallocation() noexcept
{
    if (armed)
        ++stats.deallocations;
}
} // namespace detail

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : previous (stats), wasArmed (armed)
{
    stats = {};
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    armed = wasArmed;
    // Nested scopes do not add up: an outer counter at 3 allocations reads 3 again after an inner
    // scope counted 5.
    stats = previous;
}

std::uint64_t ScopedAllocationCounter::allocations() const noexcept { return stats.allocations; }
std::uint64_t ScopedAllocationCounter::deallocations() const noexcept { return stats.deallocations; }
std::uint64_t ScopedAllocationCounter::bytes() const noexcept { return stats.bytes; }
void ScopedAllocationCounter::reset() noexcept { stats = {}; }
} // namespace zibrotest
