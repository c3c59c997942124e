#pragma once

// Counts heap allocations made by the current thread while armed. The global
// operator new/delete of every test binary are replaced (AllocationHooks.cpp)
// and report here; counting is per thread, so a render thread can be proven
// allocation-free while the test thread allocates freely.
//
//   zibrotest::ScopedAllocationCounter counter;   // arms this thread
//   renderBlock();
//   EXPECT_EQ (counter.allocations(), 0u);
//
// malloc called directly (not through operator new) is not seen.

#include <cstddef>
#include <cstdint>

namespace zibrotest
{
struct AllocationStats
{
    std::uint64_t allocations = 0;
    std::uint64_t deallocations = 0;
    std::uint64_t bytes = 0;
};

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    std::uint64_t allocations() const noexcept;
    std::uint64_t deallocations() const noexcept;
    std::uint64_t bytes() const noexcept;
    void reset() noexcept;

private:
    AllocationStats previous;
    bool wasArmed = false;
};

namespace detail
{
// Called by the replaced operators; do nothing unless this thread is armed.
void noteAllocation (std::size_t size) noexcept;
void noteDeallocation() noexcept;
} // namespace detail
} // namespace zibrotest
