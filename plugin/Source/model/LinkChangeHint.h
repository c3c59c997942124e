#pragma once

// Which stored links may have changed between two readings of the list, as
// the list's owner recorded it: the first `sameFront` links of the list now
// and its last `sameBack` are, field for field, the links that stood there at
// reading `from` (the back ones moved by the change of count); only the ones
// between may differ. A reader that kept a copy of reading `from` compares
// and copies only those.
//
// `from` and `to` name the two readings (stamps from one process-wide
// counter, 0 for none): a reader holding what it made of reading `from`
// may trust the hint; one holding anything else must compare every link.
// Plain value.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Sonvale
{
struct LinkChangeHint
{
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool everyLink = true; // nothing is known: any link may differ
    std::size_t sameFront = 0;
    std::size_t sameBack = 0;
    // Told apart from links appended since `from` (a deletion appends its
    // slaves' new links): when known, the last `appended` links are new,
    // the first `sameFront` and the `sameBack` just before the appended
    // ones are, field for field, those at reading `from` (its last
    // `sameBack`); only those between may differ besides.
    struct AroundAppended
    {
        bool known = false;
        std::size_t appended = 0;
        std::size_t sameFront = 0;
        std::size_t sameBack = 0;
    } aroundAppended;
    // The changes exactly, when few (a note's deletion erases links far
    // apart): each splice turns the `removed` links of reading `from` at
    // `beforeAt` into the `inserted` links now at `nowAt`; ascending and
    // apart, and every link outside them is, field for field, the one at
    // its place then (the same number lie between two splices in both).
    struct Splice
    {
        std::size_t beforeAt = 0, removed = 0, nowAt = 0, inserted = 0;
    };
    static constexpr std::size_t mostSplices = 16;
    struct Exact
    {
        bool known = false;
        std::size_t count = 0;
        std::array<Splice, mostSplices> splices {};
    } exact;

    // Whether it can be read against a kept copy of `keptCount` links of
    // reading `from`, for a list of `nowCount` links: the unchanged ends fit
    // in both lists without overlapping.
    bool fits (std::size_t keptCount, std::size_t nowCount) const noexcept
    {
        return ! everyLink && from != 0 && sameFront <= nowCount && sameBack <= nowCount - sameFront
               && sameFront <= keptCount && sameBack <= keptCount - sameFront;
    }
    // fits for aroundAppended.
    bool fitsAroundAppended (std::size_t keptCount, std::size_t nowCount) const noexcept
    {
        const auto& a = aroundAppended;
        return fits (keptCount, nowCount) && a.known && a.appended <= nowCount && a.sameFront <= nowCount - a.appended
               && a.sameBack <= nowCount - a.appended - a.sameFront && a.sameFront <= keptCount
               && a.sameBack <= keptCount - a.sameFront;
    }
    // fits for exact: the splices ascending, apart, and inside both lists.
    bool fitsExact (std::size_t keptCount, std::size_t nowCount) const noexcept
    {
        if (! fits (keptCount, nowCount) || ! exact.known || exact.count > mostSplices)
            return false;
        std::size_t before = 0, now = 0;
        for (std::size_t i = 0; i < exact.count; ++i)
        {
            const auto& s = exact.splices[i];
            if (s.beforeAt < before || s.nowAt < now || s.beforeAt - before != s.nowAt - now || s.removed > keptCount - s.beforeAt
                || s.inserted > nowCount - s.nowAt)
                return false;
            before = s.beforeAt + s.removed;
            now = s.nowAt + s.inserted;
        }
        return keptCount - before == nowCount - now;
    }
};
} // namespace Sonvale
