/*
 * Builds small SoundFont banks in memory and checks what the parser reads from them and what the
 * player makes of them, in sound and in voice state. The playing tests load through loadBank; many
 * then call renderFrames, which moves the player's clock on, so the order of notes, controllers
 * and renders decides what a later check sees. Expected pitches, times and levels come from
 * formulas, not from stored audio.
 */
#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Parser.h"
#include "sampler/sf2/Sf2Player.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace sf2test;

namespace
{
// A failed load comes back as null with no output set, so the caller can check it. The file bytes
// end with this function while the player lives on.
std::unique_ptr<sf2::Player> loadBank (const Bank& bank, int rate = 44100)
{
    const auto bytes = build (bank);
    auto p = sf2::Player::loadMemory (bytes.data(), bytes.size());
    if (p != nullptr)
        p->setOutput (sf2::OutputMode::stereoInterleaved, rate, 0.0f);
    return p;
}

// Each call starts from a zeroed stereo buffer, so mixing into it gives the player's output alone.
// Voices carry on from the previous call. The last block is cut to fit: 44100 frames in blocks of
// 256 end with one of 68.
std::vector<float> renderFrames (sf2::Player& p, int frames, int block = 256)
{
    std::vector<float> out ((std::size_t) frames * 2, 0.0f);
    for (int pos = 0; pos < frames; pos += block)
        p.render (out.data() + 2 * pos, std::min (block, frames - pos), true);
    return out;
}

// Time in seconds at which the left channel's peak envelope first falls below `level`.
double timeBelow (const std::vector<float>& st, double rate, double level, int from = 0)
{
    // At 44100 Hz 200 frames are 4.5 ms, two periods of 440 Hz, so a zero crossing cannot pass for
    // a quiet envelope. The result is the start of the window, to a step of 20 frames, or -1 if
    // the level is never reached.
    const int window = 200;
    for (std::size_t f = (std::size_t) from; f + window < st.size() / 2; f += 20)
    {
        float peak = 0.0f;
        for (int i = 0; i < window; ++i)
            peak = std::max (peak, std::abs (st[2 * (f + (std::size_t) i)]));
        if (peak < level)
            return (double) f / rate;
    }
    return -1.0;
}
} // namespace

TEST (Sf2Parser, ReadsPresetsZonesAndGlobalZones)
{
    const auto bytes = build (standardBank());
    std::string error;
    auto data = sf2::parse (bytes.data(), bytes.size(), &error);
    ASSERT_NE (data, nullptr) << error;
    ASSERT_EQ (data->presets.size(), 3u);
    EXPECT_EQ (data->presets[0].name, "Sine");
    EXPECT_EQ (data->presets[2].bank, 128);
    ASSERT_EQ (data->presets[1].regions.size(), 1u);
    const sf2::Region& r = data->presets[1].regions[0];
    // The global zone's attack reaches the local zone; sustain 60 cB is 0.5.
    EXPECT_NEAR (r.volEnv.attack, 0.001, 1e-5);
    // 60 cB is 6 dB, and 10^(-6/20) is 0.5012.
    EXPECT_NEAR (r.volEnv.sustain, 0.5012, 1e-3);
    EXPECT_NEAR (r.volEnv.decay, 13.31, 0.01);
    EXPECT_EQ (r.loopMode, sf2::LoopMode::continuous);
    EXPECT_EQ (r.rootKey, 69);
    EXPECT_EQ (data->presets[2].regions[0].keyLo, 30);
    EXPECT_EQ (data->presets[2].regions[0].exclusiveClass, 1);
}

TEST (Sf2Parser, PresetGeneratorsAddToInstrumentAndRangesIntersect)
{
    Bank b = standardBank();
    b.presets[0].zones[0].gens = { range (43, 60, 100), gen (51, 2), gen (48, 30), gen (41, 0) };
    // A key range has to come first in its zone and the sample number last, hence one insertion at
    // the front and the other just before the end.
    b.instruments[0].zones[0].gens.insert (b.instruments[0].zones[0].gens.begin(), range (43, 0, 72));
    b.instruments[0].zones[0].gens.insert (b.instruments[0].zones[0].gens.end() - 1, gen (48, 20));
    const auto bytes = build (b);
    auto data = sf2::parse (bytes.data(), bytes.size());
    ASSERT_NE (data, nullptr);
    const auto& r = data->presets[0].regions.at (0);
    // The preset's 60 to 100 and the instrument's 0 to 72 share 60 to 72. The attenuations add up,
    // 30 + 20 = 50, and the tuning is the preset's 2 semitones.
    EXPECT_EQ (r.keyLo, 60);
    EXPECT_EQ (r.keyHi, 72);
    EXPECT_FLOAT_EQ (r.attenuation, 50.0f);
    EXPECT_FLOAT_EQ (r.tune, 2.0f);
}

TEST (Sf2Parser, RejectsBrokenFilesAndRepairsWrongSizes)
{
    auto bytes = build (standardBank());
    // Eleven bytes are one short of a RIFF header: tag, size and form type of four bytes each.
    EXPECT_EQ (sf2::parse (bytes.data(), 11), nullptr);

    auto broken = bytes;
    // The tag found is the list's type, which stands 8 bytes into its chunk. From the chunk's
    // start the list size is at 4, the "smpl" tag at 12 and its size at 16.
    const std::size_t sdta = findTag (broken, "sdta") - 8;
    poke32 (broken, 4, 12345);                 // RIFF size
    poke32 (broken, sdta + 4, 7);              // sdta LIST size
    poke32 (broken, sdta + 16, 0x7fffffff);    // smpl size
    EXPECT_EQ (sf2::parse (broken.data(), broken.size()), nullptr);
    ASSERT_TRUE (sf2::repairChunkSizes (broken));
    // The repair must bring back every byte, not just a file that parses.
    EXPECT_EQ (broken, bytes);

    auto noPdta = bytes;
    const std::size_t pdta = findTag (noPdta, "pdta");
    std::memcpy (noPdta.data() + pdta, "xxxx", 4);
    EXPECT_FALSE (sf2::repairChunkSizes (noPdta));
}

TEST (Sf2Player, PitchFollowsKeyTuningAndWheelWithinATenthOfACent)
{
    auto p = loadBank (standardBank());
    ASSERT_NE (p, nullptr);
    struct Case { int key; float tuning; int wheel; double expectedHz; };
    // The sample's root is key 69 at 440 Hz, and the wheel spans 2 semitones either way around
    // 8192. The last case is 64 - 69 - 12.5 - 2 = -19.5 semitones, about 142.7 Hz.
    const Case cases[] = {
        { 69, 0.0f, 8192, 440.0 },
        { 81, 0.0f, 8192, 880.0 },
        { 60, 0.37f, 8192, 440.0 * std::exp2 ((60 - 69 + 0.37) / 12.0) },
        { 69, 0.0f, 16383, 440.0 * std::exp2 (2.0 * 8191.0 / 8192.0 / 12.0) },
        { 64, -12.5f, 0, 440.0 * std::exp2 ((64 - 69 - 12.5 - 2.0) / 12.0) },
    };
    int ch = 0;
    for (const auto& c : cases)
    {
        p->channelSetTuning (ch, c.tuning);
        p->channelSetPitchWheel (ch, c.wheel);
        ASSERT_TRUE (p->channelNoteOn (ch, c.key, 1.0f));
        const auto out = renderFrames (*p, 44100);
        // The first 0.1 s is left out to keep the attack from blurring the peak; the next half
        // second is measured.
        const int skip = 4410;
        const double f = peakFrequency (out.data() + 2 * skip, 22050, 2, 44100.0, c.expectedHz);
        EXPECT_NEAR (centsBetween (f, c.expectedHz), 0.0, 0.1) << "key " << c.key;
        p->channelSoundsOffAll (ch);
        // Gives the old voice 45 ms to fade, since its tail would otherwise sound in the next
        // case's measurement.
        renderFrames (*p, 2000);
        ++ch;
    }
}

TEST (Sf2Player, LoopIsSeamless)
{
    auto p = loadBank (standardBank());
    p->channelNoteOn (0, 69, 1.0f);
    const auto out = renderFrames (*p, 44100 * 2, 173);
    // The sample plays through its loop (start 20000, 200 periods) many times;
    // a discontinuity would show as a second difference far above the sine's.
    const double w = 2.0 * 3.14159265358979323846 * 440.0 / 44100.0;
    double amp = 0.0;
    for (std::size_t f = 4410; f < out.size() / 2; ++f)
        amp = std::max (amp, (double) std::abs (out[2 * f]));
    double worst = 0.0;
    // For a sine the second difference peaks at amp * 2(1 - cos w), very nearly amp * w * w; the 5
    // % is headroom. The three values are neighbouring left-channel frames, two floats apart.
    for (std::size_t f = 4410; f + 2 < out.size() / 2; ++f)
        worst = std::max (worst, (double) std::abs (out[2 * f + 4] - 2.0f * out[2 * f + 2] + out[2 * f]));
    EXPECT_GT (amp, 0.1);
    EXPECT_LT (worst, amp * w * w * 1.05);
}

TEST (Sf2Player, DecayFollowsTheExponentialModelAndReleaseHasAFloor)
{
    Bank b = standardBank();
    // Sustain 0 (silence) so the decay runs to the end: -40 dB after D * ln(100) / 9.226.
    b.instruments[1].zones[1].gens = { gen (36, secondsToTimecents (2.0)), gen (37, 1440), gen (54, 1), gen (53, 0) };
    auto p = loadBank (b);
    p->channelSetPresetIndex (0, 1);
    p->channelNoteOn (0, 69, 1.0f);
    const auto out = renderFrames (*p, 44100 * 2);
    float peak0 = 0.0f;
    for (int i = 0; i < 400; ++i)
        peak0 = std::max (peak0, std::abs (out[2 * (std::size_t) i]));
    const double t = timeBelow (out, 44100.0, peak0 * 0.01);
    // The level follows exp(-9.226 t / D), so with D = 2 s a hundredth is reached after 0.998 s.
    EXPECT_NEAR (t, 2.0 * std::log (100.0) / 9.226, 0.01);

    // Release 0 in the override still takes the 0.05 s floor.
    auto q = loadBank (standardBank());
    // A negative value keeps the preset's own, so only attack and release are replaced here.
    q->channelSetAdsr (0, 0.0f, -1.0f, -1.0f, 0.0f);
    q->channelNoteOn (0, 69, 1.0f);
    renderFrames (*q, 4410);
    q->channelNoteOff (0, 69);
    EXPECT_FLOAT_EQ (q->voiceInfo (0).release, 0.05f);
    int frames = 0;
    // Single frames give the exact length of the release, about 2205 of them for 0.05 s. The limit
    // of 44100 ends the loop if the voice never does.
    while (q->activeVoiceCount() > 0 && frames < 44100)
    {
        renderFrames (*q, 1, 1);
        ++frames;
    }
    EXPECT_NEAR (frames / 44100.0, 0.05, 0.002);
}

TEST (Sf2Player, OverrideReplacesOnlyGivenValues)
{
    auto p = loadBank (standardBank());
    p->channelSetPresetIndex (0, 1);
    p->channelSetAdsr (0, 0.2f, -1.0f, 0.25f, -1.0f);
    p->channelNoteOn (0, 69, 1.0f);
    const auto info = p->voiceInfo (0);
    EXPECT_FLOAT_EQ (info.attack, 0.2f);
    EXPECT_NEAR (info.decay, 13.31f, 0.01f);  // the preset's
    EXPECT_FLOAT_EQ (info.sustain, 0.25f);
    EXPECT_FLOAT_EQ (info.release, 0.05f);    // preset's 1 ms, raised to the floor
    // Nothing has been rendered yet, so the voice still stands at the start of its attack.
    EXPECT_EQ (info.segment, sf2::EnvSegment::attack);
}

TEST (Sf2Player, VoiceRendersSumToTheWholeRenderWithoutAllocating)
{
    auto a = loadBank (standardBank());
    auto b = loadBank (standardBank());
    for (auto* p : { a.get(), b.get() })
    {
        p->setMaxVoices (512);
        for (int ch = 0; ch < 8; ++ch)
        {
            p->channelSetTuning (ch, 0.13f * (float) ch);
            p->channelMidiControl (ch, 10, 16 * ch);
            p->channelNoteOn (ch, 57 + ch, 0.3f + 0.05f * (float) ch);
        }
        p->channelMidiControl (3, 1, 100);  // vibrato on one channel
    }
    std::vector<float> whole (2 * 300), parts (2 * 300);
    // Counting starts once the players, voices and buffers exist, so it covers rendering and the
    // note-offs.
    zibrotest::ScopedAllocationCounter counter;
    for (int block = 0; block < 20; ++block)
    {
        std::fill (whole.begin(), whole.end(), 0.0f);
        std::fill (parts.begin(), parts.end(), 0.0f);
        a->render (whole.data(), 300, false);
        // Goes over every slot, sounding or not. Each call adds to the buffer, which is why it is
        // zeroed per block.
        for (int v = 0; v < b->voiceCount(); ++v)
            b->renderVoice (v, parts.data(), 300);
        for (std::size_t i = 0; i < whole.size(); ++i)
            ASSERT_NEAR (whole[i], parts[i], 1e-6f);
        // Both players release the same note between the same two blocks, so the later blocks
        // compare a release as well.
        if (block == 10)
        {
            a->channelNoteOff (2, 59);
            b->channelNoteOff (2, 59);
        }
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (Sf2Player, ChannelsAreIndependentAndExclusiveClassCuts)
{
    auto p = loadBank (standardBank());
    p->setMaxVoices (512);
    for (int ch = 0; ch < sf2::Player::kChannelCount; ++ch)
    {
        p->channelSetTuning (ch, (float) ch / 10.0f);
        p->channelSetVolume (ch, 0.5f);
        ASSERT_TRUE (p->channelNoteOn (ch, 60, 0.8f));
    }
    EXPECT_EQ (p->activeVoiceCount(), sf2::Player::kChannelCount);
    // Channels run from 0 to kChannelCount - 1; the first number past them is refused.
    EXPECT_FALSE (p->channelNoteOn (sf2::Player::kChannelCount, 60, 0.8f));
    p->channelMidiControl (5, 123, 0);  // all notes off on 5 only
    // Relies on the notes having filled the slots in order, one voice per channel.
    for (int v = 0; v < sf2::Player::kChannelCount; ++v)
        EXPECT_EQ (p->voiceInfo (v).released, p->voiceInfo (v).channel == 5);
    EXPECT_FLOAT_EQ (p->channelTuning (63), 6.3f);

    auto kit = loadBank (standardBank());
    ASSERT_TRUE (kit->channelSetBankPreset (0, 128, 0));
    kit->channelNoteOn (0, 35, 1.0f);
    kit->channelNoteOn (0, 40, 1.0f);
    // Both keys are in exclusive class 1, so the second note sends the first into its release and
    // sounds on itself.
    EXPECT_EQ (kit->voiceInfo (0).segment, sf2::EnvSegment::release);
    EXPECT_NE (kit->voiceInfo (1).segment, sf2::EnvSegment::release);
}

// With the pool full a new note ends the quietest released voice, not the
// oldest one nor a held one.
TEST (Sf2Player, FullPoolStealsTheQuietestReleasedVoice)
{
    auto p = loadBank (standardBank());
    const int pool = p->voiceCount();
    for (int ch = 0; ch < pool; ++ch)
        ASSERT_TRUE (p->channelNoteOn (ch, 60, 0.8f));
    std::vector<float> out (2 * 2000);
    p->render (out.data(), 2000, false);
    p->channelSetVolume (10, 0.5f);
    p->channelSetVolume (20, 0.05f);
    p->channelSetVolume (30, 0.2f);
    p->channelSetVolume (40, 0.01f);  // quietest, but held
    for (int ch : { 10, 20, 30 })
        p->channelNoteOff (ch, 60);
    // 200 frames are 4.5 ms, well inside the 0.05 s release floor, so the three released voices
    // still sound and hold their slots when the next note comes.
    p->render (out.data(), 200, false);
    ASSERT_TRUE (p->channelNoteOn (pool, 60, 0.8f));
    EXPECT_FALSE (p->channelHasVoices (20));
    for (int ch : { 10, 30, 40, pool })
        EXPECT_TRUE (p->channelHasVoices (ch)) << ch;
    // With channel 20 gone the quietest released voice is channel 30 at 0.2, ahead of channel 10
    // at 0.5.
    ASSERT_TRUE (p->channelNoteOn (pool + 1, 60, 0.8f));
    EXPECT_FALSE (p->channelHasVoices (30));
    EXPECT_TRUE (p->channelHasVoices (10));
}

TEST (Sf2Player, ControllersPedalAndRpn)
{
    auto p = loadBank (standardBank());
    p->channelMidiControl (0, 64, 127);
    p->channelNoteOn (0, 69, 1.0f);
    renderFrames (*p, 4410);
    p->channelNoteOff (0, 69);
    EXPECT_NE (p->voiceInfo (0).segment, sf2::EnvSegment::release);
    p->channelMidiControl (0, 64, 0);
    EXPECT_EQ (p->voiceInfo (0).segment, sf2::EnvSegment::release);

    // RPN 0: bend range 12 semitones; full wheel up sounds an octave higher.
    auto q = loadBank (standardBank());
    q->channelMidiControl (0, 101, 0);
    q->channelMidiControl (0, 100, 0);
    // Data entry acts on the parameter selected by controllers 101 and 100, so it has to follow
    // them.
    q->channelMidiControl (0, 6, 12);
    q->channelSetPitchWheel (0, 16383);
    q->channelNoteOn (0, 57, 1.0f);
    const auto out = renderFrames (*q, 22050);
    const double expected = 440.0 * std::exp2 (12.0 * 8191.0 / 8192.0 / 12.0 - 1.0);
    // The offset counts floats: 4410 of them are 2205 stereo frames, or 50 ms.
    EXPECT_NEAR (centsBetween (peakFrequency (out.data() + 4410, 8192, 2, 44100.0, expected), expected), 0.0, 0.5);
    q->channelMidiControl (0, 120, 0);
    // Controller 120 fades in 0.01 s, below the 0.05 s floor that an ordinary release keeps.
    EXPECT_NEAR (q->voiceInfo (0).release, 0.01f, 1e-6f);
    EXPECT_EQ (q->voiceInfo (0).segment, sf2::EnvSegment::release);
}
