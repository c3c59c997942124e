// Voices rendered side by side must give every output sample of the plain
// voice-by-voice render bit for bit: random banks (16- and 24-bit frames,
// loops, filters, LFOs, envelopes), random notes, controllers and blocks,
// stereo and mono, through render and renderVoices.

#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Interpolation.h"
#include "sampler/sf2/Sf2Player.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace sf2test;

namespace
{
// Draws the whole bank from the caller's generator, so a seed gives the same bank each time.
// Adding, dropping or moving a draw changes everything drawn after it.
Bank randomBank (std::mt19937& rng, bool with24)
{
    std::uniform_int_distribution<int> pick (0, 1 << 20);
    // Both ends are included, and hi must not be below lo.
    auto in = [&] (int lo, int hi) { return lo + pick (rng) % (hi - lo + 1); };
    Bank b;
    for (int s = 0; s < 4; ++s)
    {
        Sample smp;
        smp.name = "s" + std::to_string (s);
        const int n = s == 0 ? in (300, 900) : in (2000, 20000);  // a short one ends inside blocks
        const int period = in (20, 300);
        for (int i = 0; i < n; ++i)
        {
            // The sine reaches 0.6 and the noise 0.3, so the sum stays within 0.9 and fits 16 bits
            // without clipping.
            const double v = 0.6 * std::sin (6.283185307179586 * i / period) + 0.3 * ((double) in (0, 2000) / 1000.0 - 1.0);
            smp.data.push_back ((std::int16_t) std::lround (v * 32767.0));
            if (with24)
                smp.low24.push_back ((std::uint8_t) in (0, 255));
        }
        // Leaves at least 8 frames before the loop and after it, and makes it at least 16 long.
        // With n = 300 the start is at most 150, so the end still has 166 to 292 to choose from.
        smp.loopStart = (std::uint32_t) in (8, n / 2);
        smp.loopEnd = (std::uint32_t) in ((int) smp.loopStart + 16, n - 8);
        smp.rate = (std::uint32_t) in (22050, 48000);
        smp.originalPitch = (std::uint8_t) in (30, 90);
        b.samples.push_back (smp);
    }
    for (int i = 0; i < 6; ++i)
    {
        Instrument inst { "i" + std::to_string (i), {} };
        for (int z = 0; z < 2; ++z)
        {
            Zone zone;
            // The two zones cover all keys and overlap from 50 to 70, where one note starts two
            // voices.
            zone.gens.push_back (z == 0 ? range (43, 0, 70) : range (43, 50, 127));
            if (in (0, 3) != 0)
                zone.gens.push_back (gen (8, in (1500, 13000)));  // the low-pass on
            if (in (0, 1))
                zone.gens.push_back (gen (9, in (0, 400)));
            if (in (0, 2) == 0)
                zone.gens.push_back (gen (10, in (-2400, 2400)));  // LFO to cutoff
            if (in (0, 2) == 0)
                zone.gens.push_back (gen (11, in (-3000, 3000)));  // mod envelope to cutoff
            // Generators 5 and 6 bend the pitch by the two LFOs, in cents; 13 further down moves
            // the volume, in centibels.
            if (in (0, 1))
                zone.gens.push_back (gen (5, in (-100, 100)));
            if (in (0, 1))
                zone.gens.push_back (gen (6, in (-60, 60)));
            if (in (0, 2) == 0)
                zone.gens.push_back (gen (13, in (-60, 60)));
            zone.gens.push_back (gen (22, in (-3000, 1500)));
            zone.gens.push_back (gen (24, in (-3000, 1500)));
            zone.gens.push_back (gen (17, in (-500, 500)));
            // Times are in timecents, 2^(x / 1200) seconds: -12000 is about 1 ms, -2000 about 0.31
            // s and 1000 about 1.8 s. The ranges are short enough for voices to pass through
            // several segments within a run.
            zone.gens.push_back (gen (33, in (-12000, -5000)));
            zone.gens.push_back (gen (34, in (-12000, -2000)));
            zone.gens.push_back (gen (36, in (-6000, 2000)));
            zone.gens.push_back (gen (37, in (0, 1000)));
            zone.gens.push_back (gen (38, in (-4000, 1000)));
            zone.gens.push_back (gen (26, in (-12000, -2000)));
            zone.gens.push_back (gen (28, in (-6000, 1000)));
            zone.gens.push_back (gen (29, in (0, 1000)));
            if (in (0, 2) == 0)
                zone.gens.push_back (gen (7, in (-1200, 1200)));
            // No loop, a continuous loop, and a loop held until release.
            const int modes[] = { 0, 1, 3 };
            zone.gens.push_back (gen (54, modes[in (0, 2)]));
            zone.gens.push_back (gen (53, in (0, 3)));
            inst.zones.push_back (zone);
        }
        b.instruments.push_back (inst);
        b.presets.push_back ({ "p" + std::to_string (i), (std::uint16_t) i, 0, { { { gen (41, i) } } } });
    }
    return b;
}

// Plays one random run on both players and stops at the first difference.
void playAndCompare (std::uint32_t seed, bool with24, sf2::OutputMode mode)
{
    // One generator makes the bank and then the events, so the seed alone reproduces a failing
    // run.
    std::mt19937 rng (seed);
    const auto bytes = build (randomBank (rng, with24));
    auto plain = sf2::Player::loadMemory (bytes.data(), bytes.size());
    auto together = sf2::Player::loadMemory (bytes.data(), bytes.size());
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (together, nullptr);
    // The one difference between the players. Everything else below must be done to both alike, or
    // the comparison means nothing.
    plain->renderSideBySide = false;
    const int rate = seed % 2 == 0 ? 44100 : 48000;
    const int stride = mode == sf2::OutputMode::mono ? 1 : 2;
    for (auto* p : { plain.get(), together.get() })
    {
        p->setOutput (mode, rate, -3.0f);
        // The index arrays and voice numbers 0 to 39 further down rest on this count.
        p->setMaxVoices (40);
        for (int c = 0; c < 8; ++c)
            p->channelSetPresetIndex (c, c % 6);
    }

    std::uniform_int_distribution<int> pick (0, 1 << 20);
    auto in = [&] (int lo, int hi) { return lo + pick (rng) % (hi - lo + 1); };
    std::vector<float> a, b;
    for (int block = 0; block < 140; ++block)
    {
        const int events = in (0, 4);
        for (int e = 0; e < events; ++e)
        {
            // Drawn once, before the loop over the players, so that both get the same event.
            const int c = in (0, 7), kind = in (0, 9), value = in (0, 127);
            const int key = in (0, 5) == 0 ? in (100, 127) : in (30, 90);  // high keys read far per piece
            for (auto* p : { plain.get(), together.get() })
                switch (kind)
                {
                    // The added 0.01 keeps the velocity above zero when the value drawn is 0.
                    case 0: case 1: case 2: case 3: p->channelNoteOn (c, key, (float) value / 127.0f + 0.01f); break;
                    case 4: p->channelNoteOff (c, key); p->noteOffAll(); break;
                    // Steps of 128 run from 0 to 16256, with 64 giving the centre, 8192.
                    case 5: p->channelSetPitchWheel (c, value * 128); break;
                    case 6: p->channelMidiControl (c, 1, value); break;
                    case 7: p->channelMidiControl (c, 10, value); break;
                    case 8: p->channelMidiControl (c, 64, value); break;
                    default: p->channelSetTuning (c, (float) (value - 64) / 7.0f); break;
                }
        }
        // Mostly short blocks; now and then one too long to run side by side.
        const int frames = in (0, 30) == 0 ? in (4097, 5000) : in (1, 700);
        a.resize ((std::size_t) (frames * stride));
        // The buffers start with content, so a render that should replace it, or add to it, is
        // seen to do so. Negative zeros show a stray addition of silence: -0.0 + 0.0 is +0.0,
        // which differs in its bits.
        for (auto& x : a)
            x = in (0, 3) == 0 ? -0.0f : (float) in (-1000, 1000) / 1000.0f;
        b = a;
        if (in (0, 1) == 0)
        {
            const bool mix = in (0, 1) == 0;
            plain->render (a.data(), frames, mix);
            together->render (b.data(), frames, mix);
        }
        else
        {
            // Some voices, each from its own offset, in a random order.
            int idx[40], off[40], len[40];
            const int n = in (0, 40);
            for (int k = 0; k < n; ++k)
            {
                idx[k] = in (0, 39);
                off[k] = in (0, frames - 1);
                // Offset and length together never pass the block: with 100 frames and offset 30
                // the length is 0 to 70.
                len[k] = in (0, frames - off[k]);
                // A voice moves on as it renders, so a second entry for it would play it twice in
                // one block. The repeat stays in the list with length 0, which also exercises
                // empty entries.
                for (int j = 0; j < k; ++j)
                    if (idx[j] == idx[k])
                        len[k] = 0;  // each voice once
            }
            plain->renderVoices (idx, off, len, n, a.data());
            together->renderVoices (idx, off, len, n, b.data());
        }
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (std::memcmp (&a[i], &b[i], sizeof (float)), 0)
                << "seed " << seed << ", block " << block << ", sample " << i << ": " << a[i] << " vs " << b[i];
        // The state is compared as well as the sound, slot by slot, so voices that drift apart are
        // caught in the block where it happens, even while they are inaudible.
        ASSERT_EQ (plain->activeVoiceCount(), together->activeVoiceCount()) << "seed " << seed << ", block " << block;
        for (int v = 0; v < plain->voiceCount(); ++v)
        {
            const auto x = plain->voiceInfo (v), y = together->voiceInfo (v);
            ASSERT_EQ (x.segment, y.segment) << "seed " << seed << ", block " << block << ", voice " << v;
            ASSERT_EQ (std::memcmp (&x.level, &y.level, sizeof x.level), 0) << "seed " << seed << ", block " << block;
        }
    }
}
} // namespace

TEST (Sf2SideBySide, VoicesTogetherMatchVoiceByVoice)
{
    const struct
    {
        bool with24;
        sf2::OutputMode mode;
    } cases[] = {
        { false, sf2::OutputMode::stereoInterleaved },  // 16-bit frames, widened per piece
        { true, sf2::OutputMode::stereoInterleaved },   // 24-bit frames: the float pool
        { false, sf2::OutputMode::mono },
        { true, sf2::OutputMode::mono },
    };
    // Both forms of the lanes: four outputs at a time, and where the CPU
    // has it the eight-lane one.
    struct WideRestore
    {
        // A reference to the shared switch, bound before hasWide reads it, so the order of these
        // two members matters. The destructor puts the old value back on every way out, including
        // the early return, so later tests run with the lanes they would have had.
        bool& wide = sf2::wideLanes();
        const bool hasWide = wide;
        ~WideRestore() { wide = hasWide; }
    } restore;
    for (const bool useWide : { false, true })
    {
        // Without the eight-lane form on this CPU only the four-at-a-time pass runs.
        if (useWide && ! restore.hasWide)
            continue;
        restore.wide = useWide;
        for (std::uint32_t seed = 1; seed <= 3; ++seed)
            for (const auto& c : cases)
            {
                SCOPED_TRACE (::testing::Message() << "wide " << useWide << ", 24-bit " << c.with24 << ", mono "
                                                   << (c.mode == sf2::OutputMode::mono));
                // The case adds 0 to 3 to a multiple of 7, so no two runs of a pass share a seed:
                // 7 to 10, 14 to 17 and 21 to 24. Both passes use the same ones. Odd seeds play at
                // 48000 Hz, even ones at 44100.
                playAndCompare (seed * 7 + (c.with24 ? 1 : 0) + (c.mode == sf2::OutputMode::mono ? 2 : 0), c.with24, c.mode);
                // A failed ASSERT leaves only playAndCompare, so the loops have to be stopped
                // here.
                if (HasFatalFailure())
                    return;
            }
    }
}

TEST (Sf2SideBySide, RenderingTogetherAllocatesNothing)
{
    std::mt19937 rng (5);
    const auto bytes = build (randomBank (rng, false));
    auto p = sf2::Player::loadMemory (bytes.data(), bytes.size());
    ASSERT_NE (p, nullptr);
    for (int c = 0; c < 8; ++c)
    {
        p->channelSetPresetIndex (c, c % 6);
        p->channelNoteOn (c, 40 + 3 * c, 0.8f);
        p->channelNoteOn (c, 47 + 3 * c, 0.6f);
    }
    std::vector<float> out (2 * 512);
    // Six different voices with uneven starts and lengths; each offset plus length stays within
    // the 512 frames.
    const int idx[] = { 0, 1, 2, 3, 4, 5 }, off[] = { 0, 10, 20, 0, 5, 7 }, len[] = { 512, 400, 300, 512, 200, 100 };
    // Loading, note-ons and the buffer come before this line, so only rendering is counted.
    zibrotest::ScopedAllocationCounter counter;
    for (int block = 0; block < 20; ++block)
    {
        p->render (out.data(), 512, false);
        p->renderVoices (idx, off, len, 6, out.data());
    }
    EXPECT_EQ (counter.allocations(), 0u);
    // Shows that voices were still sounding at the end; a count of zero allocations over silence
    // would prove little.
    EXPECT_GT (p->activeVoiceCount(), 4);
}
