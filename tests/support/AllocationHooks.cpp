// Replacement global operator new/delete for test binaries: forward to malloc
// and report to the per-thread allocation counter.

#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
void* allocateOrThrow (std::size_t size)
{
    // Noted before malloc runs and before the size is raised, so a failed request counts as well,
    // and a request for 0 bytes adds one allocation but no bytes.
    zibrotest::detail::noteAllocation (size);
    // malloc (0) may return null, which would be taken for a failure below; one byte gives the
    // non-null pointer operator new owes its caller.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    zibrotest::detail::noteAllocation (size);
    auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: size 20 with alignment 16 gives
    // 35 / 16 * 16 = 32.
    std::size_t rounded = (size + align - 1) / align * align;
    // Size 0 rounds to 0, so one whole alignment unit is requested instead.
    if (rounded == 0)
        rounded = align;
    if (void* p = std::aligned_alloc (align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so a failed allocation is
    // turned into null here.
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, a); } catch (...) { return nullptr; }
}

// Deleting null is legal and is not counted. The other forms forward here or to the array form, so
// each delete is counted once.
void operator delete (void* p) noexcept { if (p) { zibrotest::detail::noteDeallocation(); std::free (p); } }
void operator delete[] (void* p) noexcept { if (p) { zibrotest::detail::noteDeallocation(); std::free (p); } }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete[] (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { operator delete[] (p); }
// The alignment can be dropped because free releases memory from aligned_alloc as well as from
// malloc.
void operator delete (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { operator delete[] (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { operator delete[] (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete[] (p); }
