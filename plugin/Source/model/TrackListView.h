#pragma once

// TrackListView: read-only access to a list of tracks held either in one
// vector of records or as pointers to records held elsewhere (the render
// copy, whose unchanged tracks are shared between copies). Callers index and
// iterate it as they would the vector.
//
// Non-owning and cheap to copy; valid while the list it views lives and is
// not changed. No allocation.

#include "model/Track.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace Sonvale
{
class TrackListView
{
public:
    TrackListView() noexcept = default;
    TrackListView (const std::vector<Track>& tracks) noexcept // NOLINT: stands in for the vector
        : direct (tracks.data()), count (tracks.size())
    {
    }
    TrackListView (const Track* const* pointers, std::size_t n) noexcept : indirect (pointers), count (n) {}

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Track& operator[] (std::size_t i) const noexcept { return indirect != nullptr ? *indirect[i] : direct[i]; }
    const Track& front() const noexcept { return (*this)[0]; }
    const Track& back() const noexcept { return (*this)[count - 1]; }

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Track;
        using difference_type = std::ptrdiff_t;
        using pointer = const Track*;
        using reference = const Track&;

        const_iterator() noexcept = default;
        const_iterator (const Track* d, const Track* const* p, std::size_t i) noexcept : direct (d), indirect (p), index (i) {}

        reference operator*() const noexcept { return at (index); }
        pointer operator->() const noexcept { return &at (index); }
        reference operator[] (difference_type n) const noexcept { return at ((std::size_t) ((difference_type) index + n)); }
        const_iterator& operator++() noexcept { ++index; return *this; }
        const_iterator operator++ (int) noexcept { auto old = *this; ++index; return old; }
        const_iterator& operator--() noexcept { --index; return *this; }
        const_iterator operator-- (int) noexcept { auto old = *this; --index; return old; }
        const_iterator& operator+= (difference_type n) noexcept { index = (std::size_t) ((difference_type) index + n); return *this; }
        const_iterator& operator-= (difference_type n) noexcept { return *this += -n; }
        friend const_iterator operator+ (const_iterator it, difference_type n) noexcept { return it += n; }
        friend const_iterator operator+ (difference_type n, const_iterator it) noexcept { return it += n; }
        friend const_iterator operator- (const_iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator- (const const_iterator& a, const const_iterator& b) noexcept
        {
            return (difference_type) a.index - (difference_type) b.index;
        }
        friend bool operator== (const const_iterator& a, const const_iterator& b) noexcept { return a.index == b.index; }
        friend bool operator!= (const const_iterator& a, const const_iterator& b) noexcept { return a.index != b.index; }
        friend bool operator< (const const_iterator& a, const const_iterator& b) noexcept { return a.index < b.index; }
        friend bool operator> (const const_iterator& a, const const_iterator& b) noexcept { return a.index > b.index; }
        friend bool operator<= (const const_iterator& a, const const_iterator& b) noexcept { return a.index <= b.index; }
        friend bool operator>= (const const_iterator& a, const const_iterator& b) noexcept { return a.index >= b.index; }

    private:
        reference at (std::size_t i) const noexcept { return indirect != nullptr ? *indirect[i] : direct[i]; }

        const Track* direct = nullptr;
        const Track* const* indirect = nullptr;
        std::size_t index = 0;
    };
    using iterator = const_iterator;

    // Iterators stay valid as long as the viewed list, not only the view.
    const_iterator begin() const noexcept { return { direct, indirect, 0 }; }
    const_iterator end() const noexcept { return { direct, indirect, count }; }

private:
    const Track* direct = nullptr;
    const Track* const* indirect = nullptr;
    std::size_t count = 0;
};
} // namespace Sonvale
