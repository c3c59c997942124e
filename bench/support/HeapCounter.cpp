// In a file of its own: where the replaced operators are seen inline next to
// their callers, gcc pairs the free() with the caller's new and warns.

#include "support/HeapCounter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
// Constant-initialised, so the operators below can count allocations made by static constructors
// in other files.
std::atomic<std::int64_t> allocations { 0 };
std::atomic<std::int64_t> liveBytes { 0 };
std::atomic<std::int64_t> peakBytes { 0 };

void* counted (std::size_t n)
{
    // malloc (0) may return null, which would be taken for a failure here, while operator new must
    // return a real pointer.
    void* p = std::malloc (n == 0 ? 1 : n);
    if (p == nullptr)
        throw std::bad_alloc();
    allocations.fetch_add (1, std::memory_order_relaxed);
    // Counts the usable size, not n, because uncounted can ask for the same figure again and live
    // bytes return to where they were.
    const auto size = (std::int64_t) malloc_usable_size (p);
    const auto now = liveBytes.fetch_add (size, std::memory_order_relaxed) + size;
    auto peak = peakBytes.load (std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread stores its value or
    // another has stored one at least as high.
    while (now > peak && ! peakBytes.compare_exchange_weak (peak, now, std::memory_order_relaxed)) {}
    return p;
}

void uncounted (void* p) noexcept
{
    if (p == nullptr)
        return;
    // The size has to be read before free, while the block is still valid.
    liveBytes.fetch_sub ((std::int64_t) malloc_usable_size (p), std::memory_order_relaxed);
    std::free (p);
}
} // namespace

namespace zibrobench
{
std::int64_t heapAllocations() noexcept { return allocations.load(); }
std::int64_t heapLiveBytes() noexcept { return liveBytes.load(); }
std::int64_t heapPeakBytes() noexcept { return peakBytes.load(); }
// Restarts the peak from what is live now, not from zero.
void resetHeapPeak() noexcept { peakBytes.store (liveBytes.load()); }
} // namespace zibrobench

void* operator new (std::size_t n) { return counted (n); }
void* operator new[] (std::size_t n) { return counted (n); }
void operator delete (void* p) noexcept { uncounted (p); }
void operator delete[] (void* p) noexcept { uncounted (p); }
void operator delete (void* p, std::size_t) noexcept { uncounted (p); }
void operator delete[] (void* p, std::size_t) noexcept { uncounted (p); }
