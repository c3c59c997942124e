#pragma once

// Whether to use 32-byte integer words (AVX2), found once from the
// processor. The passes that move or test every entry past an edit take
// half the steps with them; each keeps a narrower path, which tests run by
// turning this off.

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
#endif
} // namespace Sonvale
