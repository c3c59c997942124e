#pragma once

// A vector of small values (pointers to shared pages, say) kept in groups of
// 32 that copies share: a copy costs one pointer per group, and a write
// through the non-const accessors copies the one group it reaches when
// another copy holds it. So a table of a few hundred shared pointers taken
// over by every edit bumps and drops a dozen counts, not one per entry.
// Reading an entry is two indexed loads.
//
// Plain values; no thread safety of their own, but copies sharing groups may
// be used on different threads (a group is written only by its sole holder).
// Threads may write distinct entries at once only where no group is shared
// (a fresh resize, ownGroups).
// Reads on a non-const vector that are not to copy a group go through a
// const reference (std::as_const).

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sonvale
{
template <typename T>
class SharedGroupVector
{
public:
    static constexpr unsigned groupShift = 5;
    static constexpr size_t groupSize = size_t { 1 } << groupShift;

    size_t size() const noexcept { return n; }
    bool empty() const noexcept { return n == 0; }
    // Entries room is kept for (full groups).
    size_t capacity() const noexcept { return groups.size() * groupSize; }
    size_t groupCount() const noexcept { return groups.size(); }

    const T& operator[] (size_t i) const noexcept { return (*groups[i >> groupShift])[i & (groupSize - 1)]; }
    T& operator[] (size_t i) { return writableGroup (i >> groupShift)[i & (groupSize - 1)]; }
    const T& back() const noexcept { return (*this)[n - 1]; }

    void reserve (size_t count) { groups.reserve ((count + groupSize - 1) >> groupShift); }
    void clear() noexcept
    {
        groups.clear();
        n = 0;
    }
    void push_back (T value)
    {
        if ((n & (groupSize - 1)) == 0)
        {
            auto fresh = std::make_shared<Group>();
            fresh->reserve (groupSize);
            groups.push_back (std::move (fresh));
        }
        writableGroup (groups.size() - 1).push_back (std::move (value));
        ++n;
    }
    // count entries, the new ones T {} (the kept ones as they were).
    void resize (size_t count)
    {
        while (n > count)
        {
            auto& last = writableGroup (groups.size() - 1);
            last.pop_back();
            if (last.empty())
                groups.pop_back();
            --n;
        }
        reserve (count);
        while (n < count)
            push_back (T {});
    }

    // Group g of other put last, shared: only where this one's size is a
    // whole number of groups and that group is full.
    void appendGroupOf (const SharedGroupVector& other, size_t g)
    {
        groups.push_back (other.groups[g]);
        n += groupSize;
    }
    // Every group made this one's own (its entries copied where another
    // copy shares it), so threads may then write distinct entries at once.
    void ownGroups()
    {
        for (size_t g = 0; g < groups.size(); ++g)
            writableGroup (g);
    }
    // Whether group g is the same storage in both.
    bool sharesGroup (const SharedGroupVector& other, size_t g) const noexcept
    {
        return g < groups.size() && g < other.groups.size() && groups[g] == other.groups[g];
    }

    template <bool Const>
    class Iter
    {
    public:
        using Owner = std::conditional_t<Const, const SharedGroupVector, SharedGroupVector>;
        using value_type = T;
        using reference = std::conditional_t<Const, const T&, T&>;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        Iter() = default;
        Iter (Owner* o, size_t i) noexcept : owner (o), at (i) {}
        reference operator*() const { return (*owner)[at]; }
        auto operator->() const { return &(*owner)[at]; }
        Iter& operator++() noexcept { return ++at, *this; }
        Iter operator++ (int) noexcept { return { owner, at++ }; }
        bool operator== (const Iter& other) const noexcept { return at == other.at; }

    private:
        Owner* owner = nullptr;
        size_t at = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    iterator begin() noexcept { return { this, 0 }; }
    iterator end() noexcept { return { this, n }; }
    const_iterator begin() const noexcept { return { this, 0 }; }
    const_iterator end() const noexcept { return { this, n }; }

private:
    using Group = std::vector<T>;
    Group& writableGroup (size_t g)
    {
        auto& group = groups[g];
        if (group.use_count() != 1)
        {
            auto copy = std::make_shared<Group>();
            copy->reserve (groupSize);
            copy->assign (group->begin(), group->end());
            group = std::move (copy);
        }
        else
            // The last other holder may have let go on another thread just
            // now: its reads come before this copy's writes.
            std::atomic_thread_fence (std::memory_order_acquire);
        return *group;
    }

    std::vector<std::shared_ptr<Group>> groups; // all full but the last
    size_t n = 0;
};
} // namespace Sonvale
