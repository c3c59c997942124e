#include "jichord/JIChordGenerator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>
#include <utility>

namespace JIChord
{
namespace
{
constexpr int64_t maxTerm = INT_MAX; // 31 bits

// Folds n/d (both positive, coprime) into [1, 2); false when a term overflows.
bool foldIntoOctave (int64_t& n, int64_t& d) noexcept
{
    while (n / 2 >= d) // n >= 2d without forming 2d
    {
        if ((n & 1) == 0)
            n /= 2;
        else
            d *= 2;
    }
    while (n < d)
    {
        if ((d & 1) == 0)
            d /= 2;
        else if (__builtin_mul_overflow (n, int64_t { 2 }, &n))
            return false;
    }
    return true;
}

int64_t oddPart (int64_t v) noexcept
{
    while (v > 0 && (v & 1) == 0)
        v /= 2;
    return v;
}

double tenney (int64_t n, int64_t d) noexcept { return std::log2 ((double) n) + std::log2 ((double) d); }
} // namespace

Ratio reduceRatio (long numerator, long denominator) noexcept
{
    if (numerator <= 0 || denominator <= 0)
        return {};
    int64_t n = numerator, d = denominator;
    auto g = std::gcd (n, d);
    n /= g;
    d /= g;
    if (! foldIntoOctave (n, d))
        return {};
    g = std::gcd (n, d);
    n /= g;
    d /= g;
    if (n > maxTerm || d > maxTerm)
        return {};
    return { (int) n, (int) d };
}

std::vector<Ratio> generateRatios (int primeLimit, double tenneyCeiling, int maxCount, bool oddLimit)
{
    static constexpr int oddPrimes[] = { 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47 };
    std::vector<int> primes;
    for (int p : oddPrimes)
        if (p <= primeLimit)
            primes.push_back (p);

    const int k = std::clamp ((int) std::ceil (tenneyCeiling / 1.8) + 2, 3, 7);
    const double limit = tenneyCeiling + 1e-9;

    std::set<std::pair<int64_t, int64_t>> found;
    found.insert ({ 1, 1 });

    // Odometer over the exponent vectors; a partial product whose odd parts
    // alone exceed the ceiling is skipped (folding only adds factors of 2).
    std::vector<int> exps (primes.size(), -k);
    if (! primes.empty())
    {
        for (;;)
        {
            int64_t n = 1, d = 1;
            double height = 0.0;
            bool ok = true;
            for (size_t i = 0; i < primes.size() && ok; ++i)
            {
                const int e = exps[i];
                height += std::abs (e) * std::log2 ((double) primes[i]);
                if (height > limit)
                {
                    ok = false;
                    break;
                }
                for (int r = 0; r < std::abs (e) && ok; ++r)
                    ok = ! __builtin_mul_overflow (e > 0 ? n : d, (int64_t) primes[i], e > 0 ? &n : &d);
            }
            if (ok)
            {
                const auto g = std::gcd (n, d);
                n /= g;
                d /= g;
                if (foldIntoOctave (n, d) && n <= maxTerm && d <= maxTerm && tenney (n, d) <= limit
                    && (! oddLimit || (oddPart (n) <= primeLimit && oddPart (d) <= primeLimit)))
                    found.insert ({ n, d });
            }

            size_t i = 0;
            while (i < exps.size() && exps[i] == k)
                exps[i++] = -k;
            if (i == exps.size())
                break;
            ++exps[i];
        }
    }

    std::vector<Ratio> result;
    result.reserve (found.size());
    for (auto& [n, d] : found)
        result.push_back ({ (int) n, (int) d });

    const size_t keep = (size_t) std::max (1, maxCount);
    if (result.size() > keep)
    {
        auto byHeight = [] (const Ratio& a, const Ratio& b) {
            // Equal heights are equal products, so compare exactly.
            const int64_t ha = (int64_t) a.numerator * a.denominator, hb = (int64_t) b.numerator * b.denominator;
            if (ha != hb)
                return ha < hb;
            return (int64_t) a.numerator * b.denominator < (int64_t) b.numerator * a.denominator;
        };
        std::stable_sort (result.begin(), result.end(), byHeight);
        result.resize (keep);
    }
    std::sort (result.begin(), result.end(), [] (const Ratio& a, const Ratio& b) {
        return (int64_t) a.numerator * b.denominator < (int64_t) b.numerator * a.denominator;
    });
    return result;
}
} // namespace JIChord
