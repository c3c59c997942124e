// Cost of the built-in effects at 48 kHz in 128-frame blocks: every
// registered effect in one chain, and each effect alone. The counter
// "per_sample" is the time per stereo frame.

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/ZibroUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Times built-in effects by running one repeated stereo block through a chain of effect objects.
// Both benchmark bodies fill the registry, build their chain and set its sample rate before
// handing it to the shared timing loop, so none of that setup is timed. Registration of the
// single-effect cases happens during static initialisation, because their number is known only
// once the registry is filled.
constexpr int blockFrames = 128;
constexpr double rate = 48000.0;

void buildCatalogue()
{
    // Called from the static initialiser and again by both benchmark bodies, so a registry that is
    // already filled must not be completed a second time.
    if (AirwinRegistry::fxByCategory.empty())
        AirwinRegistry::completeRegistry();
    if (zibroutils::registerUtilityEffects() > 0)
        AirwinRegistry::filterAndRebuildRegistry ({});
}

struct Signal
{
    std::vector<float> l, r;
    Signal() : l (blockFrames), r (blockFrames)
    {
        for (int i = 0; i < blockFrames; ++i)
        {
            // Every block restarts at i = 0, so the signal is not continuous across blocks: the
            // right channel ends near -0.35 (cos 3.94 times 0.5) and jumps back to 0.5.
            l[(size_t) i] = 0.5f * (float) std::sin (0.05 * i);
            r[(size_t) i] = 0.5f * (float) std::cos (0.031 * i);
        }
    }
};

void runBlocks (benchmark::State& state, std::vector<std::unique_ptr<AirwinConsolidatedBase>>& chain)
{
    const Signal source;
    Signal s;
    // Inputs and outputs are the same two buffers, so each effect works in place and reads what
    // the one before it wrote. The pair is repeated to fill four channel slots.
    float* ch[4] = { s.l.data(), s.r.data(), s.l.data(), s.r.data() };
    for (auto _ : state)
    {
        // A fresh input block each time keeps the chain's state realistic and bounded.
        std::copy (source.l.begin(), source.l.end(), s.l.begin());
        std::copy (source.r.begin(), source.r.end(), s.r.begin());
        for (auto& fx : chain)
            fx->processReplacing (ch, ch, blockFrames);
        // Together with the clobber below, this makes the compiler treat the samples as read, so
        // the processing can't be dropped as dead work.
        benchmark::DoNotOptimize (s.l.data());
        benchmark::ClobberMemory();
    }
    // Seconds per stereo frame; the reporter prints it with an SI prefix ("25n" is 25 ns).
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockFrames,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void allEffectsInOneChain (benchmark::State& state)
{
    buildCatalogue();
    std::vector<std::unique_ptr<AirwinConsolidatedBase>> chain;
    for (const auto& r : AirwinRegistry::registry)
    {
        chain.push_back (r.generator());
        chain.back()->setSampleRate (rate);
    }
    runBlocks (state, chain);
}
BENCHMARK (allEffectsInOneChain)->Unit (benchmark::kMicrosecond);

void oneEffect (benchmark::State& state, const std::string& name, int oversampIndex)
{
    buildCatalogue();
    std::vector<std::unique_ptr<AirwinConsolidatedBase>> chain;
    chain.push_back (AirwinRegistry::create (name));
    chain.back()->setSampleRate (rate);
    // A negative index leaves the effect at its default settings; 0 is a valid parameter index.
    if (oversampIndex >= 0)
        chain.back()->setParameter (oversampIndex, 1.0f); // 4x
    runBlocks (state, chain);
}

const bool registered = [] {
    buildCatalogue();
    // The name is captured by value because the lambda runs long after this loop and its reference
    // r are gone.
    for (const auto& r : AirwinRegistry::registry)
        benchmark::RegisterBenchmark (("oneEffect/" + r.name).c_str(), [name = r.name] (benchmark::State& s) { oneEffect (s, name, -1); })
            ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("oneEffect/FennoLimiter4x", [] (benchmark::State& s) { oneEffect (s, "FennoLimiter", 4); })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("oneEffect/FennoClipper4x", [] (benchmark::State& s) { oneEffect (s, "FennoClipper", 3); })
        ->Unit (benchmark::kMicrosecond);
    return true;
}();
} // namespace
