// Properties every registered built-in effect keeps: in-place processing
// equals separate buffers on both paths, steady processing allocates
// nothing, and random parameter sweeps over noise never give NaN or Inf.

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Fills the registry if nothing has done so yet and returns its names, which become the test
// parameters. The utility effects have to be registered before the names are read, or they would
// go untested.
std::vector<std::string> allEffectNames()
{
    // Built without the processor's log line: this runs while tests register.
    if (AirwinRegistry::fxByCategory.empty())
        AirwinRegistry::completeRegistry();
    // The rebuild is needed only when the call reports effects added.
    if (zibroutils::registerUtilityEffects() > 0)
        AirwinRegistry::filterAndRebuildRegistry ({});
    std::vector<std::string> names;
    for (const auto& r : AirwinRegistry::registry)
        names.push_back (r.name);
    return names;
}

// Noise for four channels: 0 and 1 carry the audio, 2 and 3 the key. All draw from the caller's
// generator, so with a fixed seed the order of calls decides the data and a failure can be
// repeated.
struct Block
{
    std::vector<float> ch[4];
    Block (int n, std::mt19937& rng, float amplitude)
    {
        std::uniform_real_distribution<float> d (-amplitude, amplitude);
        for (auto& c : ch)
        {
            c.resize ((size_t) n);
            for (auto& x : c)
                x = d (rng);
        }
    }
};

// About one value in six falls outside 0 to 1, as 0.2 of the 1.2 wide range lies beyond the ends.
void randomise (AirwinConsolidatedBase& fx, std::mt19937& rng)
{
    std::uniform_real_distribution<float> d (-0.1f, 1.1f); // out of range too: clamped
    for (int p = 0; p < fx.getNumParameters(); ++p)
        fx.setParameter (p, d (rng));
}

class EveryEffect : public ::testing::TestWithParam<std::string>
{
};

TEST_P (EveryEffect, InPlaceEqualsSeparateBuffersOnBothPaths)
{
    auto a = AirwinRegistry::create (GetParam());
    auto b = AirwinRegistry::create (GetParam());
    ASSERT_NE (a, nullptr);
    std::mt19937 rng (7);
    randomise (*a, rng);
    // Copied from the first instance rather than drawn again, because the generator has moved on
    // and would give other values.
    for (int p = 0; p < a->getNumParameters(); ++p)
        b->setParameter (p, a->getParameter (p));
    for (auto* fx : { a.get(), b.get() })
        fx->setSampleRate (48000.0);

    // Effects keep state between blocks, so both instances must see the same blocks in the same
    // order. The length alternates between 128 and 77 to cover an odd size as well.
    for (int block = 0; block < 6; ++block)
    {
        const int n = block % 2 == 0 ? 128 : 77;
        Block in (n, rng, 0.9f);
        // Copied before processing, since the first instance overwrites its input while the second
        // still needs the original.
        Block inPlace = in;
        float* io[4] = { inPlace.ch[0].data(), inPlace.ch[1].data(), inPlace.ch[2].data(), inPlace.ch[3].data() };
        a->processReplacing (io, io, n);

        std::vector<float> outL ((size_t) n), outR ((size_t) n);
        float* src[4] = { in.ch[0].data(), in.ch[1].data(), in.ch[2].data(), in.ch[3].data() };
        // Only two output pointers: an effect may read four channels but must write no more than
        // the first two.
        float* dst[2] = { outL.data(), outR.data() };
        b->processReplacing (src, dst, n);
        ASSERT_EQ (inPlace.ch[0], outL) << "block " << block;
        ASSERT_EQ (inPlace.ch[1], outR) << "block " << block;
    }

    // Goes on with the same two instances, so the double path starts from whatever state the float
    // blocks left, equal in both.
    for (int block = 0; block < 3; ++block)
    {
        const int n = 100;
        Block f (n, rng, 0.9f);
        std::vector<double> in[4], same[4], outL ((size_t) n), outR ((size_t) n);
        for (int c = 0; c < 4; ++c)
            in[c].assign (f.ch[c].begin(), f.ch[c].end());
        for (int c = 0; c < 4; ++c)
            same[c] = in[c];
        double* io[4] = { same[0].data(), same[1].data(), same[2].data(), same[3].data() };
        a->processDoubleReplacing (io, io, n);
        double* src[4] = { in[0].data(), in[1].data(), in[2].data(), in[3].data() };
        double* dst[2] = { outL.data(), outR.data() };
        b->processDoubleReplacing (src, dst, n);
        // Exact equality without tolerance. A NaN would fail here as well, as it never equals
        // itself.
        ASSERT_EQ (same[0], outL) << "double block " << block;
        ASSERT_EQ (same[1], outR) << "double block " << block;
    }
}

TEST_P (EveryEffect, SteadyProcessingAllocatesNothing)
{
    auto fx = AirwinRegistry::create (GetParam());
    fx->setSampleRate (96000.0);
    std::mt19937 rng (3);
    Block in (512, rng, 0.5f);
    std::vector<double> dl (512, 0.1), dr (512, -0.1), dk (512, 0.2);
    float* ch[4] = { in.ch[0].data(), in.ch[1].data(), in.ch[2].data(), in.ch[3].data() };
    // One buffer serves as both key channels.
    double* dch[4] = { dl.data(), dr.data(), dk.data(), dk.data() };

    // Counting starts only here, after the effect, its sample rate and all buffers are set up.
    zibrotest::ScopedAllocationCounter counter;
    for (int k = 0; k < 8; ++k)
    {
        randomise (*fx, rng); // includes switching the oversampling factor
        // Works in place on the same buffers, so each pass is fed the output of the one before.
        // 512 is the full buffer length.
        fx->processReplacing (ch, ch, k % 2 == 0 ? 128 : 512);
        fx->processDoubleReplacing (dch, dch, 128);
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_P (EveryEffect, RandomParameterSweepsNeverGiveNaN)
{
    auto fx = AirwinRegistry::create (GetParam());
    std::mt19937 rng (11);
    // One instance goes through all the rates, so state left from one rate meets the next.
    for (double rate : { 1000.0, 22050.0, 48000.0, 192000.0 })
    {
        fx->setSampleRate (rate);
        for (int block = 0; block < 60; ++block)
        {
            randomise (*fx, rng);
            // Every seventh block replaces the random values with an extreme: block 0 sets all to
            // 0, block 7 all to 1, block 14 all to 0 again.
            if (block % 7 == 0)
                for (int p = 0; p < fx->getNumParameters(); ++p)
                    fx->setParameter (p, (block / 7) % 2 == 0 ? 0.0f : 1.0f);
            // Every fifth block reaches 4.0, well past full scale.
            Block in (64, rng, block % 5 == 0 ? 4.0f : 1.0f);
            float* ch[4] = { in.ch[0].data(), in.ch[1].data(), in.ch[2].data(), in.ch[3].data() };
            fx->processReplacing (ch, ch, 64);
            // Only the two output channels are checked; the others are key input.
            for (int c = 0; c < 2; ++c)
                for (float x : in.ch[c])
                    ASSERT_TRUE (std::isfinite (x)) << "rate " << rate << " block " << block;
        }
        char text[AirwinConsolidatedBase::textCapacity];
        // Runs from -1 up to the count itself, one step beyond either end, so the text calls must
        // also cope with an index that names no parameter.
        for (int p = -1; p <= fx->getNumParameters(); ++p)
        {
            fx->getParameterDisplay (p, text);
            fx->getParameterName (p, text);
            fx->getParameterLabel (p, text);
        }
    }
}

// The effect's name becomes part of the test's name, so each must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P (Registry, EveryEffect, ::testing::ValuesIn (allEffectNames()),
                          [] (const ::testing::TestParamInfo<std::string>& info) { return info.param; });
} // namespace
