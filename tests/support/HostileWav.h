#pragma once

// Raw PCM WAV bytes whose header may lie: channel count, the data chunk's
// size and the bytes actually present are set independently, as damaged or
// hostile files have them.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zibrotest
{
struct WavHeaderLies
{
    std::uint16_t channels = 1;
    std::uint16_t bits = 16;
    std::uint32_t rate = 44100;
    std::uint32_t declaredDataBytes = 0; // the data chunk's size field
    std::uint32_t presentFrames = 0;     // frames actually written after it
};

inline std::vector<std::uint8_t> hostileWav (const WavHeaderLies& w)
{
    std::vector<std::uint8_t> o;
    const auto tag = [&o] (const char* t) { o.insert (o.end(), t, t + 4); };
    const auto u16 = [&o] (std::uint32_t v) { o.push_back ((std::uint8_t) v); o.push_back ((std::uint8_t) (v >> 8)); };
    const auto u32 = [&u16] (std::uint32_t v) { u16 (v & 0xffff); u16 (v >> 16); };
    const std::uint32_t blockAlign = (std::uint32_t) w.channels * (w.bits / 8u);
    const std::uint32_t present = w.presentFrames * blockAlign;
    tag ("RIFF");
    u32 (36 + present);
    tag ("WAVE");
    tag ("fmt ");
    u32 (16);
    u16 (1);
    u16 (w.channels);
    u32 (w.rate);
    u32 (w.rate * blockAlign);
    u16 (blockAlign);
    u16 (w.bits);
    tag ("data");
    u32 (w.declaredDataBytes);
    for (std::uint32_t i = 0; i < present; ++i)
        o.push_back ((i & 1) != 0 ? 0x40 : 0x00); // 16-bit 0x4000: half scale
    return o;
}

inline void writeBytes (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}
} // namespace zibrotest
