#pragma once

// The stepping and comparing of a random-access iterator that stands at an
// index of its container. The iterator derives from IndexIterator<Itself>
// and reads its element at `at`; steps and differences are the index's.

#include <compare>
#include <cstddef>
#include <iterator>

namespace Sonvale
{
template <typename Derived>
class IndexIterator
{
public:
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;

    Derived& operator++() noexcept { ++at; return self(); }
    Derived operator++ (int) noexcept { auto was = self(); ++at; return was; }
    Derived& operator--() noexcept { --at; return self(); }
    Derived operator-- (int) noexcept { auto was = self(); --at; return was; }
    Derived& operator+= (difference_type d) noexcept
    {
        at = static_cast<size_t> (static_cast<difference_type> (at) + d);
        return self();
    }
    Derived& operator-= (difference_type d) noexcept { return *this += -d; }
    friend Derived operator+ (Derived i, difference_type d) noexcept { return i += d; }
    friend Derived operator+ (difference_type d, Derived i) noexcept { return i += d; }
    friend Derived operator- (Derived i, difference_type d) noexcept { return i -= d; }
    friend difference_type operator- (const Derived& a, const Derived& b) noexcept
    {
        return static_cast<difference_type> (of (a)) - static_cast<difference_type> (of (b));
    }
    friend bool operator== (const Derived& a, const Derived& b) noexcept { return of (a) == of (b); }
    friend auto operator<=> (const Derived& a, const Derived& b) noexcept { return of (a) <=> of (b); }

protected:
    IndexIterator() = default;
    explicit IndexIterator (size_t i) noexcept : at (i) {}
    size_t at = 0;

private:
    static size_t of (const Derived& i) noexcept { return static_cast<const IndexIterator&> (i).at; }
    Derived& self() noexcept { return static_cast<Derived&> (*this); }
};

// The rest of a random-access iterator's steps and compares, from its own
// prefix ++, += and position(), for an iterator that does more on a step
// than count (one that walks chunks). It names `using PositionSteps::operator++`.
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
} // namespace Sonvale
