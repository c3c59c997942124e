// Sandboxed fixture gain plug-ins (the real worker) in one chain on one audio
// thread, paced as a sound card paces it: 128 samples at 48 kHz, one block
// period after another. Per plug-in block: the round trip's median, 99th
// percentile and maximum in microseconds; silent (missed) blocks scaled to
// one minute; periods whose whole chain overran the block; how many workers
// run real-time and how many are bound to the audio thread's CPU. Each runs at
// normal priority and under SCHED_FIFO 70 (skipped with a note where real-time
// priority is refused). ZIBRO_BENCH_HOSTING_SECONDS sets the time per case
// (10 s unless set).

#include "hosting/PluginSandboxClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frames = 128;

double secondsPerCase()
{
    const char* text = std::getenv ("ZIBRO_BENCH_HOSTING_SECONDS");
    const double seconds = text != nullptr ? std::atof (text) : 10.0;
    return seconds > 0.0 ? seconds : 10.0;
}

void realtimeChain (benchmark::State& state)
{
    const int plugins = (int) state.range (0);
    const bool fifo = state.range (1) != 0;

    std::vector<std::unique_ptr<PluginSandboxClient>> chain;
    for (int i = 0; i < plugins; ++i)
    {
        auto client = std::make_unique<PluginSandboxClient>();
        PluginSandboxClient::Options options;
        options.workerBinary = juce::File (ZIBRO_PLUGIN_HOST);
        options.format = "VST3";
        options.pluginFile = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;
        options.sampleRate = sampleRate;
        options.blockSize = frames;
        options.stallAfterMisses = 1 << 30; // count misses, never restart
        if (! client->start (options) || ! client->waitUntilReady (60.0))
        {
            state.SkipWithError ("the worker did not start");
            return;
        }
        chain.push_back (std::move (client));
    }

    int oldPolicy = SCHED_OTHER;
    sched_param oldParam {};
    ::pthread_getschedparam (::pthread_self(), &oldPolicy, &oldParam);
    if (fifo)
    {
        sched_param param {};
        param.sched_priority = 70;
        if (::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &param) != 0)
        {
            state.SkipWithError ("SCHED_FIFO is not permitted here");
            return;
        }
    }

    std::vector<float> left (frames, 0.1f), right (frames, 0.1f);
    float* channels[] = { left.data(), right.data() };
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    const auto period = std::chrono::nanoseconds ((long long) (1e9 * frames / sampleRate));
    const double seconds = secondsPerCase();
    const auto periods = (std::uint64_t) (seconds * sampleRate / frames);
    std::vector<double> micros;
    micros.reserve ((std::size_t) (periods * (std::uint64_t) plugins));
    std::uint64_t missed = 0, overruns = 0;

    // A second of blocks first: the workers follow the class and warm up.
    const auto warmUp = (std::uint64_t) (sampleRate / frames);
    for (auto _ : state)
    {
        timespec next {};
        ::clock_gettime (CLOCK_MONOTONIC, &next);
        for (std::uint64_t p = 0; p < warmUp + periods; ++p)
        {
            const auto chainStart = std::chrono::steady_clock::now();
            for (auto& client : chain)
            {
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = client->processAudio (channels, channels, 2, frames, midi, &midi, nullptr, 0, nullptr,
                                                      0, nullptr);
                if (p < warmUp)
                    continue;
                micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
                missed += ok ? 0 : 1;
            }
            if (p >= warmUp && std::chrono::steady_clock::now() - chainStart > period)
                ++overruns;
            next.tv_nsec += (long) period.count();
            while (next.tv_nsec >= 1000000000L)
            {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0)
            {
            }
        }
    }
    ::pthread_setschedparam (::pthread_self(), oldPolicy, &oldParam);

    int workersRealtime = 0, workersBound = 0;
    for (auto& client : chain)
    {
        workersRealtime += client->header()->workerSchedPolicy.load() == SCHED_FIFO ? 1 : 0;
        workersBound += client->header()->workerCpu.load() != 0 ? 1 : 0;
    }

    std::sort (micros.begin(), micros.end());
    auto at = [&micros] (double q) { return micros.empty() ? 0.0 : micros[(std::size_t) (q * (double) (micros.size() - 1))]; };
    const double minutes = seconds / 60.0;
    state.counters["median_us"] = at (0.5);
    state.counters["p99_us"] = at (0.99);
    state.counters["max_us"] = micros.empty() ? 0.0 : micros.back();
    state.counters["silent_per_min"] = (double) missed / minutes;
    state.counters["overruns_per_min"] = (double) overruns / minutes;
    state.counters["workers_fifo"] = workersRealtime;
    state.counters["workers_bound"] = workersBound; // block threads on the audio thread's CPU
    state.counters["block_us"] = 1e6 * frames / sampleRate;
}
} // namespace

BENCHMARK (realtimeChain)
    ->ArgsProduct ({ { 1, 8, 16 }, { 0, 1 } })
    ->ArgNames ({ "plugins", "fifo" })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
