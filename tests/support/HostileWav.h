#pragma once

// Raw PCM WAV bytes whose header may lie: channel count, the data chunk's
// size and the bytes actually present are set independently, as damaged or
// hostile files have them; and WAVs with chosen chunks around the audio.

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
    // Byte by byte: gcc 12 takes a range insert into the empty vector for an overflow.
    const auto tag = [&o] (const char* t) { for (int i = 0; i < 4; ++i) o.push_back ((std::uint8_t) t[i]); };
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

// One chunk of a hand-made WAV: its id, the size its header states, and the
// bytes that follow (padded to an even count, as RIFF does).
struct WavChunk
{
    std::string id;
    std::uint32_t declaredSize = 0;
    std::string body;
};

inline WavChunk wavChunk (std::string id, std::string body)
{
    const auto size = (std::uint32_t) body.size();
    return { std::move (id), size, std::move (body) };
}

// A mono 16-bit WAV: "fmt ", the chunks in `before`, "data" with `frames`,
// then the chunks in `after`. As RF64, the 32-bit sizes of the file and the
// data chunk are 0xFFFFFFFF and a "ds64" chunk first gives the real ones.
inline std::vector<std::uint8_t> wavWithChunks (const std::vector<std::int16_t>& frames,
                                                const std::vector<WavChunk>& before,
                                                const std::vector<WavChunk>& after = {}, bool rf64 = false,
                                                std::uint32_t rate = 44100)
{
    std::vector<std::uint8_t> o;
    const auto tag = [&o] (const std::string& t) { o.insert (o.end(), t.begin(), t.begin() + 4); };
    const auto u16 = [&o] (std::uint32_t v) { o.push_back ((std::uint8_t) v); o.push_back ((std::uint8_t) (v >> 8)); };
    const auto u32 = [&u16] (std::uint32_t v) { u16 (v & 0xffff); u16 (v >> 16); };
    const auto u64 = [&u32] (std::uint64_t v) { u32 ((std::uint32_t) v); u32 ((std::uint32_t) (v >> 32)); };
    const auto chunk = [&] (const WavChunk& c) {
        tag (c.id);
        u32 (c.declaredSize);
        o.insert (o.end(), c.body.begin(), c.body.end());
        if (c.body.size() % 2 != 0)
            o.push_back (0);
    };
    const auto dataBytes = (std::uint32_t) (frames.size() * 2);
    tag (rf64 ? "RF64" : "RIFF");
    u32 (0); // set below
    tag ("WAVE");
    std::size_t ds64 = 0;
    if (rf64)
    {
        tag ("ds64");
        u32 (28);
        ds64 = o.size();
        u64 (0);                  // RIFF size, set below
        u64 (dataBytes);          // data size
        u64 (frames.size());      // frame count
        u32 (0);                  // no table
    }
    chunk (wavChunk ("fmt ", std::string ("\x01\x00\x01\x00", 4) + std::string (12, '\0')));
    const std::size_t fmt = o.size() - 12;
    o[fmt] = (std::uint8_t) rate;
    o[fmt + 1] = (std::uint8_t) (rate >> 8);
    o[fmt + 2] = (std::uint8_t) (rate >> 16);
    const std::uint32_t bytesPerSecond = rate * 2;
    for (int i = 0; i < 4; ++i)
        o[fmt + 4 + (std::size_t) i] = (std::uint8_t) (bytesPerSecond >> (8 * i));
    o[fmt + 8] = 2;
    o[fmt + 10] = 16;
    for (const auto& c : before)
        chunk (c);
    tag ("data");
    u32 (rf64 ? 0xFFFFFFFFu : dataBytes);
    for (auto f : frames)
        u16 ((std::uint16_t) f);
    for (const auto& c : after)
        chunk (c);
    const auto riffSize = (std::uint64_t) o.size() - 8;
    for (int i = 0; i < 4; ++i)
        o[4 + (std::size_t) i] = rf64 ? 0xFF : (std::uint8_t) (riffSize >> (8 * i));
    for (int i = 0; rf64 && i < 8; ++i)
        o[ds64 + (std::size_t) i] = (std::uint8_t) (riffSize >> (8 * i));
    return o;
}

inline void writeBytes (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}
} // namespace zibrotest
