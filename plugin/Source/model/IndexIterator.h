#pragma once

// The stepping and comparing of a random-access iterator by its position.
//
// PositionSteps gives the rest of an iterator's steps and compares from its
// own prefix ++, += and position(), for an iterator that does more on a step
// than count (one that walks chunks); it names `using PositionSteps::operator++`.
// IndexIterator is one that stands at an index of its container: the
// iterator derives from IndexIterator<Itself> and reads its element at `at`.

#include <compare>
#include <cstddef>
#include <iterator>

namespace Sonvale
{
template <typename Derived>
class PositionSteps
{
public:
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;

    Derived operator++ (int) noexcept
    {
        auto was = self();
        ++self();
        return was;
    }
    Derived& operator--() noexcept { return self() += -1; }
    Derived operator-- (int) noexcept
    {
        auto was = self();
        self() += -1;
        return was;
    }
    Derived& operator-= (difference_type d) noexcept { return self() += -d; }
    friend Derived operator+ (Derived i, difference_type d) noexcept { return i += d; }
    friend Derived operator+ (difference_type d, Derived i) noexcept { return i += d; }
    friend Derived operator- (Derived i, difference_type d) noexcept { return i += -d; }
    friend difference_type operator- (const Derived& a, const Derived& b) noexcept
    {
        return static_cast<difference_type> (a.position()) - static_cast<difference_type> (b.position());
    }
    friend bool operator== (const Derived& a, const Derived& b) noexcept { return a.position() == b.position(); }
    friend auto operator<=> (const Derived& a, const Derived& b) noexcept { return a.position() <=> b.position(); }

private:
    Derived& self() noexcept { return static_cast<Derived&> (*this); }
};

template <typename Derived>
class IndexIterator : public PositionSteps<Derived>
{
public:
    using typename PositionSteps<Derived>::difference_type;
    using PositionSteps<Derived>::operator++;

    Derived& operator++() noexcept
    {
        ++at;
        return static_cast<Derived&> (*this);
    }
    Derived& operator+= (difference_type d) noexcept
    {
        at = static_cast<size_t> (static_cast<difference_type> (at) + d);
        return static_cast<Derived&> (*this);
    }
    // The index in the container.
    size_t position() const noexcept { return at; }

protected:
    IndexIterator() = default;
    explicit IndexIterator (size_t i) noexcept : at (i) {}
    size_t at = 0;
};
} // namespace Sonvale
