// The sample pool keeps 16-bit banks as 16-bit frames and 24-bit banks as
// floats. Voices reading 16-bit frames must sound exactly as they would from
// a float pool of the same frames, on every read path (interior and edges,
// loops and one-shots, filtered or not, stereo and mono).

#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Parser.h"
#include "sampler/sf2/Sf2Player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

using namespace sf2test;

namespace
{
// Noise-like frames (every interpolation term matters) at full scale.
Sample noiseSample (const std::string& name, int frames, bool looped, std::uint32_t seed)
{
    Sample s;
    s.name = name;
    s.originalPitch = 60;
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> value (-32768, 32767);
    for (int i = 0; i < frames; ++i)
        s.data.push_back ((std::int16_t) value (rng));
    if (looped)
    {
        s.loopStart = (std::uint32_t) frames / 3;
        s.loopEnd = (std::uint32_t) frames - 7;
    }
    return s;
}

// 0 "Sine": looped sine; 1 "Shot": one-shot noise, low-passed;
// 2 "Loop": looped noise, low-passed, short release.
Bank poolBank()
{
    Bank b;
    b.samples.push_back (sineSample ("sine", 100, 400, 44000, 69));
    b.samples.push_back (noiseSample ("shot", 30011, false, 7));
    b.samples.push_back (noiseSample ("loop", 9001, true, 11));
    Instrument sine { "Sine", { { { gen (34, -11959), gen (38, secondsToTimecents (0.2)), gen (54, 1), gen (53, 0) } } } };
    Instrument shot { "Shot", { { { gen (8, 9000), gen (9, 60), gen (53, 1) } } } };
    Instrument loop { "Loop", { { { gen (8, 11000), gen (38, secondsToTimecents (0.05)), gen (54, 1), gen (53, 2) } } } };
    b.instruments = { sine, shot, loop };
    b.presets.push_back ({ "Sine", 0, 0, { { { gen (41, 0) } } } });
    b.presets.push_back ({ "Shot", 1, 0, { { { gen (41, 1) } } } });
    b.presets.push_back ({ "Loop", 2, 0, { { { gen (41, 2) } } } });
    return b;
}

// The same bank with its frames held as floats, as a 24-bit bank is held.
std::shared_ptr<const sf2::SoundFontData> asFloatPool (const sf2::SoundFontData& data)
{
    auto copy = std::make_shared<sf2::SoundFontData> (data);
    copy->pool.resize (data.pool16.size());
    for (std::size_t i = 0; i < data.pool16.size(); ++i)
        copy->pool[i] = (float) data.pool16[i] / 32768.0f;
    copy->pool16.clear();
    return copy;
}

struct Play
{
    int preset;
    std::vector<int> keys;  // held together, on channels 0, 1, ...
    sf2::OutputMode mode;
    int wheel;
};

std::vector<float> render (std::shared_ptr<const sf2::SoundFontData> data, const Play& play)
{
    sf2::Player p (std::move (data));
    p.setOutput (play.mode, 48000, 0.0f);
    const int stride = play.mode == sf2::OutputMode::mono ? 1 : 2;
    const int frames = 48000;
    std::vector<float> out ((std::size_t) (frames * stride), 0.0f);
    for (std::size_t c = 0; c < play.keys.size(); ++c)
    {
        p.channelSetPresetIndex ((int) c, play.preset);
        p.channelSetPitchWheel ((int) c, play.wheel);
        p.channelNoteOn ((int) c, play.keys[c], 0.9f);
    }
    for (int pos = 0, block = 0; pos < frames; pos += block)
    {
        block = std::min (173, frames - pos);
        if (pos >= frames / 2 && pos - block < frames / 2)
            for (std::size_t c = 0; c < play.keys.size(); ++c)
                p.channelNoteOff ((int) c, play.keys[c]);
        p.render (out.data() + pos * stride, block, true);
    }
    return out;
}
} // namespace

TEST (Sf2SamplePool, SixteenBitFramesSoundExactlyAsTheirFloats)
{
    const auto bytes = build (poolBank());
    const auto data = sf2::parse (bytes.data(), bytes.size());
    ASSERT_NE (data, nullptr);
    ASSERT_FALSE (data->pool16.empty());
    EXPECT_TRUE (data->pool.empty());
    const auto floats = asFloatPool (*data);

    const Play plays[] = {
        { 0, { 69, 81, 45 }, sf2::OutputMode::stereoInterleaved, 8192 },  // looped, pitched up and down
        { 0, { 100 }, sf2::OutputMode::mono, 12000 },                      // far up: steps over the loop
        { 1, { 60, 67, 48 }, sf2::OutputMode::stereoInterleaved, 8192 },   // one-shot to its end, filtered
        { 1, { 84 }, sf2::OutputMode::mono, 3000 },
        { 2, { 60, 72, 55 }, sf2::OutputMode::stereoInterleaved, 9000 },   // looped noise, filtered
        { 2, { 30 }, sf2::OutputMode::mono, 8192 },
    };
    for (const auto& play : plays)
    {
        SCOPED_TRACE ("preset " + std::to_string (play.preset) + " key " + std::to_string (play.keys[0]));
        const auto fromInts = render (data, play);
        const auto fromFloats = render (floats, play);
        float peak = 0.0f;
        for (float v : fromFloats)
            peak = std::max (peak, std::abs (v));
        EXPECT_GT (peak, 0.05f);
        // 2^-15 is a power of two: scaling after the read changes no rounding.
        EXPECT_EQ (fromInts, fromFloats);
    }
}

TEST (Sf2SamplePool, TwentyFourBitBanksKeepTheLowByte)
{
    Bank b = poolBank();
    for (auto& s : b.samples)
        for (std::size_t i = 0; i < s.data.size(); ++i)
            s.low24.push_back ((std::uint8_t) (i * 37 + 11));
    const auto bytes = build (b);
    const auto data = sf2::parse (bytes.data(), bytes.size());
    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (data->pool16.empty());

    const auto plainBytes = build (poolBank());
    const auto plain = sf2::parse (plainBytes.data(), plainBytes.size());
    ASSERT_NE (plain, nullptr);
    ASSERT_EQ (data->poolFrames(), plain->poolFrames());
    const auto& shot = b.samples[1];
    const auto& header = data->samples[1];
    for (std::size_t i = 0; i < shot.data.size(); ++i)
        ASSERT_EQ (data->sampleAt (header.start + i), (float) (shot.data[i] * 256 + shot.low24[i]) / 8388608.0f) << i;

    // The low byte reaches the output, within two 16-bit steps (interpolation
    // and the filter's resonance may raise it above one).
    const Play play { 1, { 60 }, sf2::OutputMode::mono, 8192 };
    const auto full = render (data, play);
    const auto top = render (plain, play);
    double most = 0.0;
    for (std::size_t i = 0; i < full.size(); ++i)
        most = std::max (most, (double) std::abs (full[i] - top[i]));
    EXPECT_GT (most, 0.0);
    EXPECT_LT (most, 2.0 / 32768.0);
}
