#include "jichord/JIChordGenerator.h"

#include "jichord/RatioArithmetic.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace JIChord
{
using detail::termLimit;

std::string Ratio::text() const { return std::to_string (numerator) + "/" + std::to_string (denominator); }

Ratio reduceRatio (long numerator, long denominator) noexcept
{
    return detail::reduce ((int64_t) numerator, (int64_t) denominator);
}

double tenneyHeight (const Ratio& r) noexcept { return std::log2 ((double) ((int64_t) r.numerator * r.denominator)); }

double ratioCents (const Ratio& r) noexcept { return 1200.0 * std::log2 ((double) r.numerator / (double) r.denominator); }

namespace
{
constexpr double heightTolerance = 1e-9;
// A product of odd parts at or above this has a term of 2^31 or more after
// folding, so every leaf below it reduces to 1/1.
constexpr int64_t productLimit = int64_t { 1 } << 62;

int clampedCount (int maxCount) { return std::max (0, maxCount); }

// Products below this differ in height by more than the 1e-9 tolerance, so
// among them the ranking is plainly by product, then by pitch.
constexpr int64_t exactRankProduct = int64_t { 1 } << 30;

int64_t product (const Ratio& r) noexcept { return (int64_t) r.numerator * r.denominator; }

// Ranks distinct reduced ratios (any order) by simplicity, keeps the first
// maxCount and returns them ascending by value.
std::vector<Ratio> rankAndKeep (std::vector<Ratio> distinct, int maxCount)
{
    const size_t keep = (size_t) clampedCount (maxCount);
    if (keep >= distinct.size())
    {
        std::sort (distinct.begin(), distinct.end());
        return distinct;
    }
    if (keep == 0)
        return {};

    std::vector<int64_t> products;
    products.reserve (distinct.size());
    for (auto& r : distinct)
        products.push_back (product (r));
    std::nth_element (products.begin(), products.begin() + (std::ptrdiff_t) (keep - 1), products.end());
    const int64_t cut = products[keep - 1];

    struct Keyed
    {
        int64_t product;
        double height, cents;
        Ratio r;
    };
    std::vector<Keyed> keyed;
    if (cut < exactRankProduct)
    {
        // Only the ratios up to the cut can be kept, and they rank exactly.
        for (auto& r : distinct)
            if (product (r) <= cut)
                keyed.push_back ({ product (r), 0.0, ratioCents (r), r });
        std::sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b) {
            return a.product != b.product ? a.product < b.product : a.cents < b.cents;
        });
    }
    else
    {
        // Heights close enough to tie: the ranking as written, over the
        // list in value order.
        std::sort (distinct.begin(), distinct.end());
        for (auto& r : distinct)
            keyed.push_back ({ product (r), tenneyHeight (r), ratioCents (r), r });
        std::stable_sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b) {
            if (std::abs (a.height - b.height) > heightTolerance)
                return a.height < b.height;
            return a.cents < b.cents;
        });
    }
    std::vector<Ratio> kept;
    kept.reserve (keep);
    for (size_t i = 0; i < keep; ++i)
        kept.push_back (keyed[i].r);
    std::sort (kept.begin(), kept.end());
    return kept;
}

void sortUniqueByValue (std::vector<Ratio>& v)
{
    std::sort (v.begin(), v.end());
    v.erase (std::unique (v.begin(), v.end(), [] (const Ratio& a, const Ratio& b) { return ! (a < b) && ! (b < a); }),
             v.end());
}

// p^e, or false when it would overflow 64 bits.
bool power (int64_t p, int e, int64_t& out) noexcept
{
    out = 1;
    for (int i = 0; i < e; ++i)
        if (__builtin_mul_overflow (out, p, &out))
            return false;
    return true;
}

bool isOddPrime (int64_t v) noexcept
{
    if (v < 3 || (v & 1) == 0)
        return false;
    for (int64_t d = 3; d * d <= v; d += 2)
        if (v % d == 0)
            return false;
    return true;
}

// Depth-first over the exponents of odd primes (ascending, distinct), terms
// kept apart as odd numerator and odd denominator. A leaf's reduced terms
// are its odd terms times powers of 2, so its height is never below the
// height of the odd product: a branch whose product already passes the
// ceiling holds no admissible leaf.
struct LimitEnumeration
{
    const std::vector<std::vector<int64_t>>& powers; // powers[i][e], e = 0..E
    const std::vector<int64_t>& primes;
    double ceiling;
    int64_t oddLimit; // 0: none
    std::vector<Ratio>& out;

    bool admits (int64_t product) const noexcept
    {
        // Negated so that a NaN ceiling admits, as the leaf test rejects
        // nothing against it.
        return product < productLimit && ! (std::log2 ((double) product) > ceiling);
    }

    void leaf (int64_t n, int64_t d) const
    {
        const auto r = detail::reduce (n, d);
        if (tenneyHeight (r) > ceiling)
            return;
        if (oddLimit > 0 && (detail::oddPart (r.numerator) > oddLimit || detail::oddPart (r.denominator) > oddLimit))
            return;
        out.push_back (r);
    }

    void visit (size_t i, int64_t n, int64_t d) const
    {
        const int64_t product = n * d;
        int64_t next = 0;
        // Primes ascend: when one more factor of this prime is too much,
        // so is one of any later prime, and only the all-zero rest remains.
        if (i == primes.size() || __builtin_mul_overflow (product, primes[i], &next) || ! admits (next))
        {
            leaf (n, d);
            return;
        }
        visit (i + 1, n, d);
        for (size_t e = 1; e < powers[i].size(); ++e)
        {
            const int64_t pe = powers[i][e];
            if (__builtin_mul_overflow (product, pe, &next) || ! admits (next))
                break;
            visit (i + 1, n * pe, d);
            visit (i + 1, n, d * pe);
        }
    }
};

// The same walk for a palette of distinct odd primes with no height bound:
// a leaf is kept exactly when both reduced terms fit in 31 bits, and each
// reduced term is at least its odd term, so a side at 2^31 stops there.
// With productBound, only leaves whose reduced product is within it are
// wanted; the odd product never exceeds the reduced one.
struct PaletteEnumeration
{
    const std::vector<std::vector<int64_t>>& powers;
    const std::vector<int64_t>& primes;
    int64_t productBound;
    std::vector<Ratio>& out; // distinct; 1/1 is the caller's

    bool fits (int64_t term, int64_t other, int64_t factor, int64_t& result) const noexcept
    {
        int64_t p = 0;
        return ! __builtin_mul_overflow (term, factor, &result) && result <= termLimit
               && ! __builtin_mul_overflow (result, other, &p) && p <= productBound;
    }

    void visit (size_t i, int64_t n, int64_t d) const
    {
        int64_t up = 0, down = 0;
        if (i == primes.size() || (! fits (n, d, primes[i], up) && ! fits (d, n, primes[i], down)))
        {
            const auto r = detail::reduce (n, d);
            // Distinct primes give distinct values; only an overflow repeats 1/1.
            if (! (r == Ratio {}) && product (r) <= productBound)
                out.push_back (r);
            return;
        }
        visit (i + 1, n, d);
        for (size_t e = 1; e < powers[i].size(); ++e)
        {
            const int64_t pe = powers[i][e];
            const bool upFits = fits (n, d, pe, up), downFits = fits (d, n, pe, down);
            if (! upFits && ! downFits)
                break;
            if (upFits)
                visit (i + 1, up, d);
            if (downFits)
                visit (i + 1, n, down);
        }
    }
};

// Any palette (composites, repeats, 2, non-positive entries): every exponent
// vector in palette order, as the entries stand.
void enumerateEveryVector (const std::vector<int>& palette, size_t i, int maxExponent, int64_t n, int64_t d,
                           std::vector<Ratio>& out)
{
    if (i == palette.size())
    {
        const auto r = detail::reduce (n, d);
        if (r.numerator >= 1)
            out.push_back (r);
        return;
    }
    for (int j = -maxExponent; j <= maxExponent; ++j)
    {
        int64_t pj = 0, n2 = n, d2 = d;
        if (! power (palette[i], std::abs (j), pj))
            continue;
        if (j > 0 && __builtin_mul_overflow (n, pj, &n2))
            continue;
        if (j < 0 && __builtin_mul_overflow (d, pj, &d2))
            continue;
        enumerateEveryVector (palette, i + 1, maxExponent, n2, d2, out);
    }
}

// Powers 0..maxExponent of each prime; a row ends before its first overflow.
std::vector<std::vector<int64_t>> powerTable (const std::vector<int64_t>& primes, int maxExponent)
{
    std::vector<std::vector<int64_t>> table;
    for (auto p : primes)
    {
        std::vector<int64_t> row { 1 };
        int64_t pe = 1;
        for (int e = 1; e <= maxExponent; ++e)
        {
            if (__builtin_mul_overflow (pe, p, &pe))
                break;
            row.push_back (pe);
        }
        table.push_back (std::move (row));
    }
    return table;
}
} // namespace

std::vector<Ratio> generateRatios (int primeLimit, double tenneyCeiling, int maxCount, bool oddLimit)
{
    if (clampedCount (maxCount) == 0)
        return {};
    // Clamped in double: an infinite or NaN ceiling must not reach an int.
    const double bound = std::ceil (tenneyCeiling / 1.8) + 2.0;
    const int maxExponent = bound >= 7.0 ? 7 : (bound >= 3.0 ? (int) bound : 3);

    // Odd primes up to the limit; one whose top power overflows 64 bits ends
    // every branch before its leaves, which leaves only 1/1.
    std::vector<int64_t> primes;
    for (int64_t v = 3; v <= primeLimit; v += 2)
    {
        if (! isOddPrime (v))
            continue;
        int64_t top = 0;
        if (! power (v, maxExponent, top))
            return { Ratio {} };
        primes.push_back (v);
    }

    std::vector<Ratio> found { Ratio {} };
    if (! primes.empty())
    {
        const auto powers = powerTable (primes, maxExponent);
        const LimitEnumeration walk { powers, primes, tenneyCeiling + heightTolerance, oddLimit ? (int64_t) primeLimit : 0,
                                      found };
        walk.visit (0, 1, 1);
    }
    sortUniqueByValue (found);
    return rankAndKeep (std::move (found), maxCount);
}

std::vector<Ratio> generateRatiosFromPrimes (const std::vector<int>& primes, int maxExponent, int maxCount)
{
    if (clampedCount (maxCount) == 0)
        return {};
    std::vector<Ratio> found { Ratio {} };
    if (primes.empty())
        return found;
    const int e = std::clamp (maxExponent, 1, 6);

    std::vector<int64_t> sorted (primes.begin(), primes.end());
    std::sort (sorted.begin(), sorted.end());
    const bool distinctOddPrimes = std::adjacent_find (sorted.begin(), sorted.end()) == sorted.end()
                                   && std::all_of (sorted.begin(), sorted.end(), isOddPrime);
    if (distinctOddPrimes)
    {
        const auto powers = powerTable (sorted, e);
        // Only the simplest maxCount are kept, so walk the products up to a
        // bound that grows until it holds that many: everything beyond it
        // ranks after them.
        const size_t keep = (size_t) clampedCount (maxCount);
        for (int64_t bound = int64_t { 1 } << 16;; bound *= 4)
        {
            const bool unbounded = bound >= exactRankProduct;
            found.assign (1, Ratio {});
            const PaletteEnumeration walk { powers, sorted, unbounded ? INT64_MAX : bound, found };
            walk.visit (0, 1, 1);
            if (unbounded || found.size() >= keep)
                break;
        }
        return rankAndKeep (std::move (found), maxCount);
    }
    enumerateEveryVector (primes, 0, e, 1, 1, found);
    sortUniqueByValue (found);
    return rankAndKeep (std::move (found), maxCount);
}
} // namespace JIChord
