/*
 * Checks when the metronome clicks, at which pitch, for how long, and when it must stay silent.
 * Most tests set up an engine through one helper and feed it sample buffers along with a tempo and
 * a start beat. Click times are found by running one sample per call and watching the engine's
 * click index, while the shape of the sound is checked on whole buffers. At 48000 Hz and 120 bpm a
 * quarter note is 24000 samples, which is where most expected positions come from.
 */
#include "model/MetronomeEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
struct Onset
{
    int sample;
    float frequency;
};

// Runs the engine one sample per call so every click start can be seen.
std::vector<Onset> onsets (MetronomeEngine& m, int numSamples, double bpm, double startBeat, double rate,
                           std::vector<float>* out = nullptr)
{
    std::vector<Onset> found;
    const double beatsPerSample = bpm / (60.0 * rate);
    for (int k = 0; k < numSamples; ++k)
    {
        // The index can only be read between calls, so a block of one sample gives the exact
        // position of each click.
        float l = 0.0f, r = 0.0f;
        const int before = m.getLastClickIndex();
        // The beat is worked out from k each time instead of being summed up, so rounding errors
        // do not build up over the run.
        m.process (&l, &r, 1, bpm, startBeat + k * beatsPerSample);
        if (m.getLastClickIndex() != before)
            found.push_back ({ k, m.getClickFrequency() });
        if (out != nullptr)
            out->push_back (l);
        EXPECT_EQ (l, r);
    }
    return found;
}

MetronomeEngine& enabledEngine (MetronomeEngine& m, double rate)
{
    m.prepare (rate);
    m.reset();
    m.enabled = true;
    return m;
}

TEST (MetronomeEngine, ClicksOnEveryCountedBeatWithTheDownbeatHigher)
{
    struct Case
    {
        int numerator, denominator;
        double signatureStart, startBeat;
        std::vector<Onset> expected;
    } cases[] = {
        { 4, 4, 0.0, 0.0, { { 0, 1000 }, { 24000, 800 }, { 48000, 800 }, { 72000, 800 }, { 96000, 1000 } } },
        // 6/8: a click every half beat, the downbeat every six clicks.
        { 6, 8, 0.0, 0.0, { { 0, 1000 }, { 12000, 800 }, { 24000, 800 }, { 36000, 800 }, { 48000, 800 }, { 60000, 800 }, { 72000, 1000 }, { 84000, 800 }, { 96000, 800 } } },
        // 3/4 from a marker at beat 3: downbeats on beats 3 and 6.
        { 3, 4, 3.0, 3.0, { { 0, 1000 }, { 24000, 800 }, { 48000, 800 }, { 72000, 1000 }, { 96000, 800 } } },
    };
    for (const auto& c : cases)
    {
        MetronomeEngine m;
        enabledEngine (m, 48000.0);
        m.setTimeSignature (c.numerator, c.denominator, c.signatureStart);
        // 100000 samples are a little over four quarters, enough to reach the second downbeat in
        // each case.
        const auto found = onsets (m, 100000, 120.0, c.startBeat, 48000.0);
        ASSERT_EQ (found.size(), c.expected.size()) << c.numerator << "/" << c.denominator;
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].sample, c.expected[i].sample);
            EXPECT_EQ (found[i].frequency, c.expected[i].frequency);
        }
        // 12 ms at 48000 Hz is 0.012 * 48000 = 576 samples, whatever the time signature.
        EXPECT_EQ (m.getTotalClickSamples(), 576);
    }
}

TEST (MetronomeEngine, ClickLastsTwelveMillisecondsAndRunsOnAcrossBlocks)
{
    MetronomeEngine whole, split;
    enabledEngine (whole, 48000.0);
    enabledEngine (split, 48000.0);
    std::vector<float> a (30000, 0.0f), b (30000, 0.0f), l (30000, 0.0f);
    whole.process (a.data(), l.data(), 30000, 120.0, 0.0);

    // Blocks of 100 samples, the click straddles several of them.
    std::fill (l.begin(), l.end(), 0.0f);
    // A 576-sample click spans six of these blocks, so the engine has to carry its remainder from
    // call to call.
    for (int s = 0; s < 30000; s += 100)
        split.process (b.data() + s, l.data() + s, 100, 120.0, s * 120.0 / (60.0 * 48000.0));
    for (int k = 0; k < 30000; ++k)
        ASSERT_NEAR (a[(size_t) k], b[(size_t) k], 1e-6f) << k;

    // Sound only inside the 576-sample clicks; the attack starts at zero.
    EXPECT_EQ (a[0], 0.0f);
    for (int k = 576; k < 24000; ++k)
        ASSERT_EQ (a[(size_t) k], 0.0f) << k;
    float peak = 0.0f;
    for (int k = 0; k < 576; ++k)
        peak = std::max (peak, std::abs (a[(size_t) k]));
    EXPECT_GT (peak, 0.3f);
    EXPECT_LE (peak, 0.7f * 0.6f + 1e-6f);
    // The second click begins at sample 24000, but its attack starts at zero, so the first audible
    // sample is the next one.
    EXPECT_NE (a[24001], 0.0f);
}

TEST (MetronomeEngine, SilentAndFrozenWhenDisabledOrAtZeroVolume)
{
    // Disabled, zero volume and zero tempo in turn. Beat 0 would otherwise click at once, so an
    // index still at -1 shows that no click was even started.
    for (int variant = 0; variant < 3; ++variant)
    {
        MetronomeEngine m;
        enabledEngine (m, 48000.0);
        if (variant == 0)
            m.enabled = false;
        if (variant == 1)
            m.volume = 0.0f;
        const double bpm = variant == 2 ? 0.0 : 120.0;
        std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
        m.process (l.data(), r.data(), 4096, bpm, 0.0);
        for (float x : l)
            ASSERT_EQ (x, 0.0f);
        EXPECT_EQ (m.getLastClickIndex(), -1);
        EXPECT_EQ (m.getRemainingClickSamples(), 0);
    }
}

TEST (MetronomeEngine, TimeSignatureIsClamped)
{
    MetronomeEngine m;
    // The numerator is raised to 1 and the denominator held at 32, which gives 4 / 32 = 0.125
    // quarters.
    m.setTimeSignature (0, 64, 2.0);
    EXPECT_EQ (m.beatsPerBar.load(), 1);
    EXPECT_DOUBLE_EQ (m.beatLengthQuarters.load(), 0.125);
    EXPECT_DOUBLE_EQ (m.signatureStartBeat.load(), 2.0);
    // A denominator of 0 becomes 1, so a beat lasts four quarters and nothing is divided by zero.
    m.setTimeSignature (7, 0, 0.0);
    EXPECT_DOUBLE_EQ (m.beatLengthQuarters.load(), 4.0);
}
} // namespace
