#pragma once

// A vector allocator that leaves entries made without a value as they come,
// so a vector sized to be written whole (by a read, or a copy that writes
// every entry) is not first cleared. Where a value is owed, write it.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Sonvale
{
template <typename U>
struct UninitialisedAllocator : std::allocator<U>
{
    template <typename V>
    struct rebind
    {
        using other = UninitialisedAllocator<V>;
    };
    UninitialisedAllocator() = default;
    template <typename V>
    UninitialisedAllocator (const UninitialisedAllocator<V>&) noexcept
    {
    }
    template <typename V>
    void construct (V* p) noexcept (std::is_nothrow_default_constructible_v<V>)
    {
        ::new (static_cast<void*> (p)) V;
    }
    template <typename V, typename... Args>
    void construct (V* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) V (std::forward<Args> (args)...);
    }
};
} // namespace Sonvale
