#pragma once

// The parameter changed last, as one lock-free 64-bit word, so writers on
// any thread (audio thread included) store it whole without a lock and
// readers never see half of one change and half of another.
//
// Layout: bits 0-31 the sub-parameter, 32-51 the track id (signed, 20 bits),
// 52-56 the effect index (signed, 5 bits), 57-62 the lane type, 63 valid.
// A change whose fields do not fit is not stored.

#include <atomic>
#include <cstdint>

namespace zibro::recording
{
struct TouchedParam
{
    int type = 0;
    int subParam = 0;
    int trackId = -1;
    int effectIndex = -1;
    bool valid = false;

    bool operator== (const TouchedParam&) const = default;
};

class LastTouchedParam
{
public:
    static constexpr int minTrackId = -(1 << 19), maxTrackId = (1 << 19) - 1;
    static constexpr int minEffectIndex = -16, maxEffectIndex = 15;
    static constexpr int maxType = 63;

    static bool fits (const TouchedParam& p) noexcept
    {
        return p.type >= 0 && p.type <= maxType && p.trackId >= minTrackId && p.trackId <= maxTrackId
               && p.effectIndex >= minEffectIndex && p.effectIndex <= maxEffectIndex;
    }

    static std::uint64_t pack (const TouchedParam& p) noexcept
    {
        return (std::uint64_t) (std::uint32_t) p.subParam | ((std::uint64_t) ((std::uint32_t) p.trackId & 0xFFFFFu) << 32)
               | ((std::uint64_t) ((std::uint32_t) p.effectIndex & 0x1Fu) << 52)
               | ((std::uint64_t) ((std::uint32_t) p.type & 0x3Fu) << 57) | ((std::uint64_t) (p.valid ? 1 : 0) << 63);
    }

    static TouchedParam unpack (std::uint64_t w) noexcept
    {
        const auto signExtend = [] (std::uint32_t v, int bits)
        { return (int) (v ^ (1u << (bits - 1))) - (1 << (bits - 1)); };
        TouchedParam p;
        p.subParam = (int) (std::uint32_t) (w & 0xFFFFFFFFu);
        p.trackId = signExtend ((std::uint32_t) ((w >> 32) & 0xFFFFFu), 20);
        p.effectIndex = signExtend ((std::uint32_t) ((w >> 52) & 0x1Fu), 5);
        p.type = (int) ((w >> 57) & 0x3Fu);
        p.valid = ((w >> 63) & 1u) != 0;
        return p;
    }

    // Any thread, wait-free. False (nothing stored) when the fields do not fit.
    bool store (const TouchedParam& p) noexcept
    {
        if (! fits (p))
            return false;
        word.store (pack (p), std::memory_order_release);
        return true;
    }

    TouchedParam load() const noexcept { return unpack (word.load (std::memory_order_acquire)); }

private:
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    std::atomic<std::uint64_t> word { pack (TouchedParam {}) };
};
} // namespace zibro::recording
