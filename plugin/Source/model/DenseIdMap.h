#pragma once

// DenseIdMap: the IdHashMap interface over a table indexed by key offset for
// keys inside a chosen window, with an IdHashMap for the keys outside it.
// Ids come from a counter, so a solve's ids mostly fill one compact range:
// there each lookup is one indexed read, neighbouring ids share cache lines,
// and a copy is one sequential pass. Without a window it is a plain IdHashMap.
//
// Iteration visits the window in ascending key order, then the outliers in
// unspecified order. Iterators and references are invalidated by any insertion
// of an outlier that grows its table, by erase and by useDenseRange.
//
// Plain value; no thread safety of its own. Lookups never allocate.

#include "model/FlatIdMap.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sonvale
{
template <typename Key, typename Value>
class DenseIdMap : public IdMapInterface<DenseIdMap<Key, Value>, Key, Value>
{
    static_assert (std::is_integral_v<Key> && sizeof (Key) <= 4);
    using Interface = IdMapInterface<DenseIdMap<Key, Value>, Key, Value>;
    using Outliers = IdHashMap<Key, Value>;

public:
    using typename Interface::value_type;

    template <bool Const>
    class Iter
    {
    public:
        using value_type = std::pair<Key, Value>;
        using Owner = std::conditional_t<Const, const DenseIdMap, DenseIdMap>;
        using OutlierIter = std::conditional_t<Const, typename Outliers::const_iterator, typename Outliers::iterator>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        Iter() = default;
        Iter (Owner* m, size_t s, OutlierIter o) noexcept : map (m), slot (s), outlier (o) { skip(); }
        operator Iter<true>() const noexcept { return Iter<true> (map, slot, outlier); }

        reference operator*() const noexcept { return inWindow() ? map->window[slot] : *outlier; }
        pointer operator->() const noexcept { return &**this; }
        Iter& operator++() noexcept
        {
            if (inWindow())
            {
                ++slot;
                skip();
            }
            else
                ++outlier;
            return *this;
        }
        Iter operator++ (int) noexcept
        {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator== (const Iter& other) const noexcept
        {
            return slot == other.slot && (inWindow() || outlier == other.outlier);
        }

    private:
        friend class DenseIdMap;
        bool inWindow() const noexcept { return slot < map->window.size(); }
        void skip() noexcept
        {
            while (slot < map->window.size() && ! map->present[slot])
                ++slot;
        }
        Owner* map = nullptr;
        size_t slot = 0;
        OutlierIter outlier {};
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    DenseIdMap() = default;
    DenseIdMap (std::initializer_list<value_type> entries)
    {
        for (const auto& e : entries)
            this->insert_or_assign (e.first, e.second);
    }
    // Takes the entries of a hash map over, with no window.
    explicit DenseIdMap (Outliers hashed) : outliers (std::move (hashed)) {}

    // Keys lowest .. lowest + span - 1 are held by offset from now on; the
    // entries already held stay.
    void useDenseRange (Key lowest, size_t span)
    {
        std::vector<value_type> entries (begin(), end());
        window.assign (span, value_type {});
        present.assign (span, 0);
        base = lowest;
        windowCount = 0;
        outliers = Outliers {};
        for (auto& e : entries)
            try_emplace (e.first, std::move (e.second));
    }

    size_t size() const noexcept { return windowCount + outliers.size(); }

    void clear() noexcept
    {
        std::fill (present.begin(), present.end(), uint8_t { 0 });
        for (auto& s : window)
            s.second = Value {};
        windowCount = 0;
        outliers.clear();
    }

    // Room for n outliers without growing; the window needs none.
    void reserve (size_t n)
    {
        if (window.empty())
            outliers.reserve (n);
    }

    iterator begin() noexcept { return iterator (this, 0, outliers.begin()); }
    iterator end() noexcept { return iterator (this, window.size(), outliers.end()); }
    const_iterator begin() const noexcept { return const_iterator (this, 0, outliers.begin()); }
    const_iterator end() const noexcept { return const_iterator (this, window.size(), outliers.end()); }

    iterator find (Key key) noexcept
    {
        if (const auto s = offsetOf (key); s < window.size())
            return present[s] ? iterator (this, s, outliers.end()) : end();
        return iterator (this, window.size(), outliers.find (key));
    }
    const_iterator find (Key key) const noexcept
    {
        if (const auto s = offsetOf (key); s < window.size())
            return present[s] ? const_iterator (this, s, outliers.end()) : end();
        return const_iterator (this, window.size(), outliers.find (key));
    }
    // IdHashMap::prefetch, for a key outside the window.
    void prefetch (Key key) const noexcept
    {
        if (offsetOf (key) >= window.size())
            outliers.prefetch (key);
    }
    size_t count (Key key) const noexcept
    {
        if (const auto s = offsetOf (key); s < window.size())
            return present[s];
        return outliers.count (key);
    }

    template <typename... Args>
    std::pair<iterator, bool> try_emplace (Key key, Args&&... args)
    {
        if (const auto s = offsetOf (key); s < window.size())
        {
            if (present[s])
                return { iterator (this, s, outliers.end()), false };
            present[s] = 1;
            window[s].first = key;
            window[s].second = Value (std::forward<Args> (args)...);
            ++windowCount;
            return { iterator (this, s, outliers.end()), true };
        }
        const auto [it, added] = outliers.try_emplace (key, std::forward<Args> (args)...);
        return { iterator (this, window.size(), it), added };
    }
    size_t erase (Key key) noexcept
    {
        if (const auto s = offsetOf (key); s < window.size())
        {
            if (! present[s])
                return 0;
            present[s] = 0;
            window[s].second = Value {};
            --windowCount;
            return 1;
        }
        return outliers.erase (key);
    }

private:
    // window.size() or more for keys outside the window.
    size_t offsetOf (Key key) const noexcept
    {
        const auto d = static_cast<int64_t> (key) - static_cast<int64_t> (base);
        return d < 0 || static_cast<uint64_t> (d) >= window.size() ? window.size() : static_cast<size_t> (d);
    }

    Key base {};
    std::vector<value_type> window; // window[i].first == base + i where present[i]
    std::vector<uint8_t> present;
    size_t windowCount = 0;
    Outliers outliers;
};
} // namespace Sonvale
