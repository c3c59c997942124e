#pragma once

// Whether to use 32-byte integer words (AVX2), found once from the
// processor. The passes that move or test every entry past an edit take
// half the steps with them; each keeps a narrower path, which tests run by
// turning this off.

#include <cstddef>
#include <cstdint>

namespace Sonvale
{
#if defined(__x86_64__)
inline bool& wideWords() noexcept
{
    static bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return wide;
}

inline bool hasWideWords() noexcept { return wideWords(); }

// Slots [0, n - n % 8) of 8-byte (32-bit key, 32-bit value) slots standing
// for the keys from inK on, written for the keys moved by `step`: a present
// key moves, an absent slot (~key, zero value) stays absent. Eight a step in
// two words; returns how many it did. Needs hasWideWords(). Out of line so
// the headers of the maps that use it need not bring in the AVX2 intrinsics.
std::size_t copyKeyedWordsRekeyedWide (const void* in, void* out, std::size_t n, std::uint32_t inK, std::uint32_t step) noexcept;
#endif
} // namespace Sonvale
