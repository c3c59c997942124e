/*
 * Moves the keys of a block of slots by a step without a branch per slot: each key lane is
 * compared with the key its position stands for, and the result picks the amount added.
 */
#include "model/WideWords.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace Sonvale
{
// The target attribute lets this function alone use AVX2 while the rest of the file is built for
// the baseline processor.
[[gnu::target ("avx2")]] std::size_t copyKeyedWordsRekeyedWide (const void* inSlots, void* outSlots, std::size_t n, std::uint32_t inK,
                                                                std::uint32_t step) noexcept
{
    const auto* in = static_cast<const unsigned char*> (inSlots);
    auto* out = static_cast<unsigned char*> (outSlots);
    // (Lambdas do not take the target: the words are made here.)
    const auto key = [inK] (std::uint32_t i) { return static_cast<std::int32_t> (inK + i); };
    __m256i expected = _mm256_setr_epi32 (key (0), 0, key (1), 0, key (2), 0, key (3), 0);
    // An absent slot holds ~key, and ~key - step equals ~(key + step), so every key lane gets
    // -step and a present one 2 * step more. With inK 10 and step 3, a present 10 becomes 10 + 6 -
    // 3 = 13, and an absent ~10 = -11 becomes -14 = ~13. Unsigned wrap makes a step down work the
    // same way.
    const auto s2 = static_cast<std::int32_t> (2 * step), sBack = static_cast<std::int32_t> (0u - step);
    const __m256i four = _mm256_setr_epi32 (4, 0, 4, 0, 4, 0, 4, 0), eight = _mm256_setr_epi32 (8, 0, 8, 0, 8, 0, 8, 0);
    const __m256i twoSteps = _mm256_setr_epi32 (s2, 0, s2, 0, s2, 0, s2, 0), back = _mm256_setr_epi32 (sBack, 0, sBack, 0, sBack, 0, sBack, 0);
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8)
    {
        const __m256i x = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (in + 8 * j));
        const __m256i y = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (in + 8 * j + 32));
        // A value lane holding 0 also compares equal, but twoSteps and back are 0 there, so values
        // pass through unchanged.
        const __m256i presentX = _mm256_cmpeq_epi32 (x, expected);
        const __m256i presentY = _mm256_cmpeq_epi32 (y, _mm256_add_epi32 (expected, four));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + 8 * j), _mm256_add_epi32 (x, _mm256_add_epi32 (_mm256_and_si256 (presentX, twoSteps), back)));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + 8 * j + 32),
                             _mm256_add_epi32 (y, _mm256_add_epi32 (_mm256_and_si256 (presentY, twoSteps), back)));
        expected = _mm256_add_epi32 (expected, eight);
    }
    // Up to seven slots at the end are left for the caller, who goes on from this index.
    return j;
}
} // namespace Sonvale
#endif
