// Round trip of one block through sandboxed plug-ins (the stand-in worker),
// as a chain on one audio thread: per-plug-in latency p50/p99 in microseconds
// and deadline misses per 10k blocks, idle and with every core kept busy.
// The client uses its real-time deadline (half a block's duration).

#include "hosting/PluginSandboxClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Chain
{
    std::vector<std::unique_ptr<PluginSandboxClient>> clients;

    // Workers start one after another, each with up to 15 seconds to become ready. A client joins
    // the chain only once it is ready, so a failure leaves just the earlier ones, which go when
    // the Chain does.
    bool start (int plugins, int frames)
    {
        for (int i = 0; i < plugins; ++i)
        {
            auto client = std::make_unique<PluginSandboxClient>();
            PluginSandboxClient::Options options;
            options.workerBinary = juce::File (ZIBRO_FAKE_PLUGIN_HOST);
            options.format = "VST3";
            options.sampleRate = sampleRate;
            options.blockSize = frames;
            options.stallAfterMisses = 1 << 30; // measure misses, never restart
            if (! client->start (options) || ! client->waitUntilReady (15.0))
                return false;
            clients.push_back (std::move (client));
        }
        return true;
    }
};

// Keeps every core busy while it lives.
struct CoreLoad
{
    std::atomic<bool> quit { false };
    std::vector<std::thread> threads;
    explicit CoreLoad (bool enabled)
    {
        if (! enabled)
            return;
        // hardware_concurrency may return 0 when the count is unknown; one thread still runs then.
        for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
            threads.emplace_back ([this] {
                // volatile keeps the increments as real work that may not be optimised away.
                volatile std::uint64_t x = 0;
                while (! quit.load (std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~CoreLoad()
    {
        // Must come before the joins, which would otherwise wait forever on spinning threads.
        quit.store (true);
        for (auto& t : threads)
            t.join();
    }
};

void roundTrip (benchmark::State& state, bool loaded, int totalBlocks)
{
    const int frames = (int) state.range (0);
    const int plugins = (int) state.range (1);
    Chain chain;
    if (! chain.start (plugins, frames))
    {
        state.SkipWithError ("worker did not start");
        return;
    }
    std::vector<std::vector<float>> audio (2, std::vector<float> ((std::size_t) frames, 0.1f));
    // The same buffers serve as input and output, so each plug-in reads what the one before it
    // left, and the next round carries on from there.
    float* channels[] = { audio[0].data(), audio[1].data() };
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Whole rounds only: 10000 blocks over 32 plug-ins gives 312 rounds, or 9984 blocks.
    const int rounds = std::max (1, totalBlocks / plugins);
    std::vector<double> micros;
    // Room for every sample up front, so the vector does not reallocate between blocks.
    micros.reserve ((std::size_t) rounds * (std::size_t) plugins);
    std::uint64_t blocks = 0, misses = 0;
    // Started after the chain is ready, so the busy threads do not compete with the workers'
    // start-up.
    CoreLoad load (loaded);
    for (auto _ : state)
    {
        // Rounds follow each other at once, with no wait for a block period.
        for (int round = 0; round < rounds; ++round)
        for (auto& client : chain.clients)
        {
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = client->processAudio (channels, channels, 2, frames, midi, &midi, nullptr, 0, nullptr, 0,
                                                  nullptr);
            // The clock is read before the sample is stored, so storing it is not counted. Missed
            // blocks are timed too and stay in the percentiles.
            micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
            ++blocks;
            misses += ok ? 0 : 1;
        }
    }
    std::sort (micros.begin(), micros.end());
    // Needs the sorted samples. Of 20000, p99 reads index 19800; the clamp keeps p = 1 on the last
    // one.
    auto percentile = [&micros] (double p) {
        return micros.empty() ? 0.0 : micros[std::min (micros.size() - 1, (std::size_t) (p * (double) micros.size()))];
    };
    state.counters["p50_us"] = percentile (0.50);
    state.counters["p99_us"] = percentile (0.99);
    state.counters["misses_per_10k"] = blocks > 0 ? 10000.0 * (double) misses / (double) blocks : 0.0;
    // The block's own duration, to compare the latencies with: 128 frames last about 2667
    // microseconds.
    state.counters["block_us"] = 1e6 * frames / sampleRate;
}

void BM_SandboxRoundTrip (benchmark::State& state) { roundTrip (state, false, 20000); }
void BM_SandboxRoundTripAllCoresLoaded (benchmark::State& state) { roundTrip (state, true, 10000); }
} // namespace

// One iteration already runs all the rounds, and the reserved room fits just that. Real time is
// reported because CPU time would leave out waiting on the workers.
BENCHMARK (BM_SandboxRoundTrip)
    ->ArgsProduct ({ { 64, 128, 256, 512, 1024 }, { 1, 4, 16, 32 } })
    ->ArgNames ({ "frames", "plugins" })
    ->Iterations (1)
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();

// About 10k blocks in all per configuration: misses per 10k blocks under load.
BENCHMARK (BM_SandboxRoundTripAllCoresLoaded)
    ->ArgsProduct ({ { 64, 256, 1024 }, { 1, 4, 16, 32 } })
    ->ArgNames ({ "frames", "plugins" })
    ->Iterations (1)
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();
