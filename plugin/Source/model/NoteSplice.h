#pragma once

// Where an ordered list of notes gained or lost notes since an earlier copy:
// the earlier notes at [at, at + removed) are now the notes at
// [at, at + inserted), and every other note kept its order (those after the
// stretch moved by inserted - removed places). Plain value.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Sonvale
{
struct NoteSplice
{
    static constexpr std::size_t none = SIZE_MAX;

    std::size_t at = none;
    std::size_t removed = 0;
    std::size_t inserted = 0;

    bool any() const noexcept { return at != none; }

    // This splice followed by `next`, given in the positions this one left:
    // one stretch covering both (the notes between them count as replaced).
    NoteSplice then (const NoteSplice& next) const noexcept
    {
        if (! any())
            return next;
        if (! next.any())
            return *this;
        const auto lo = std::min (at, next.at);
        const auto hi = std::max (at + inserted, next.at + next.removed); // in the positions between
        return { lo, hi - inserted + removed - lo, hi + next.inserted - next.removed - lo };
    }
};
} // namespace Sonvale
