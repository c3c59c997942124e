// Round trips to the echo child: 10k synchronous requests one after another,
// and 10k asynchronous requests sent in one burst and answered on the message
// thread. Each reports its latency distribution (µs) as counters.

#include "sidecar/SidecarProcessManager.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
// Requests in one pass over the timing loop, and the capacity reserved for samples, so push_back
// never reallocates in the middle of a run.
constexpr int requestsPerRun = 10000;

SidecarProcessManager::Config echoChild()
{
    SidecarProcessManager::Config config;
    config.executable = juce::File (ZIBRO_SIDECAR_TEST_CHILD);
    config.arguments = { "serve" };
    config.healthCheckIntervalMs = 0;
    config.maxRestartAttempts = 0;
    return config;
}

// Sorts the caller's samples in place, so their order of arrival is lost. The vector is cleared at
// the start of each pass, so the percentiles describe the last pass.
void reportLatencies (benchmark::State& state, std::vector<double>& micros)
{
    // With no samples, size() - 1 would wrap around and back() would be undefined.
    if (micros.empty())
        return;
    std::sort (micros.begin(), micros.end());
    // Takes the sample at index q * size without interpolating: for 10000 samples, p50 reads index
    // 5000 and p99 index 9900. The min keeps a q near 1 inside the vector.
    auto at = [&micros] (double q) { return micros[std::min (micros.size() - 1, static_cast<std::size_t> (q * micros.size()))]; };
    state.counters["p50_us"] = at (0.50);
    state.counters["p90_us"] = at (0.90);
    state.counters["p99_us"] = at (0.99);
    state.counters["max_us"] = micros.back();
}

juce::var params()
{
    // The var holds a counted reference to the object, which is freed with the last var that
    // refers to it; nothing here deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("note", 60);
    object->setProperty ("ratio", 1.5);
    object->setProperty ("name", "echo");
    return juce::var (object);
}

void BM_SidecarSyncEcho (benchmark::State& state)
{
    // The first call creates the message manager and makes this thread the message thread, so it
    // comes before the process manager is built. main deletes the instance once both benchmarks
    // are done.
    juce::MessageManager::getInstance();
    SidecarProcessManager manager;
    if (! manager.launch (echoChild()))
    {
        state.SkipWithError ("cannot launch the echo child");
        return;
    }
    const auto p = params();
    std::vector<double> micros;
    micros.reserve (requestsPerRun);
    for (auto _ : state)
    {
        micros.clear();
        for (int i = 0; i < requestsPerRun; ++i)
        {
            juce::String error;
            const auto start = Clock::now();
            benchmark::DoNotOptimize (manager.sendRequestSync ("echo", p, 10000, error));
            // The clock stops before the error is checked, so the check is not part of the sample.
            micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
            if (error.isNotEmpty())
            {
                // After SkipWithError the timing loop must be left at once; returning also leaves
                // out the counters of a partial run.
                state.SkipWithError (error.toRawUTF8());
                return;
            }
        }
    }
    // Counts single requests, not passes, so the items-per-second figure is round trips per
    // second.
    state.SetItemsProcessed (state.iterations() * requestsPerRun);
    reportLatencies (state, micros);
}

void BM_SidecarAsyncEcho (benchmark::State& state)
{
    auto* messageManager = juce::MessageManager::getInstance();
    SidecarProcessManager manager;
    if (! manager.launch (echoChild()))
    {
        state.SkipWithError ("cannot launch the echo child");
        return;
    }
    const auto p = params();
    std::vector<double> micros;
    micros.reserve (requestsPerRun);
    for (auto _ : state)
    {
        micros.clear();
        int failures = 0;
        for (int i = 0; i < requestsPerRun; ++i)
        {
            const auto start = Clock::now();
            // start is captured by value because each request has its own, while micros and
            // failures are shared by reference and must outlive the last callback. As the whole
            // burst is sent before the wait, a sample also includes the time spent queued behind
            // earlier requests.
            manager.sendRequest ("echo", p, [&micros, &failures, start] (const juce::var&, const juce::String& error)
                                 {
                                     if (error.isNotEmpty())
                                         ++failures;
                                     // A failed request adds a sample too; without it the wait
                                     // below would never reach its count.
                                     micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
                                 });
        }
        // The callbacks run on this thread, so the wait has to dispatch messages in short slices;
        // simply sleeping here would hold the answers back.
        while (micros.size() < static_cast<std::size_t> (requestsPerRun))
            messageManager->runDispatchLoopUntil (1);
        if (failures > 0)
        {
            state.SkipWithError ("async requests failed");
            return;
        }
    }
    state.SetItemsProcessed (state.iterations() * requestsPerRun);
    reportLatencies (state, micros);
}
} // namespace

// One pass already holds 10000 round trips, so a single iteration is enough. Real time is used
// because much of the wait is spent in the child, which this thread's CPU time would miss.
BENCHMARK (BM_SidecarSyncEcho)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (BM_SidecarAsyncEcho)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

// The manager logs to the debug log below HOME; keep a benchmark run out of
// the user's own log.
int main (int argc, char** argv)
{
    // A writable array, since mkdtemp replaces the X's in place; dir then names the folder that
    // HOME points to and that is removed at the end.
    char dir[] = "/tmp/zibro-sidecar-bench-XXXXXX";
    if (mkdtemp (dir) != nullptr)
        setenv ("HOME", dir, 1);
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::MessageManager::deleteInstance();
    juce::File (dir).deleteRecursively();
    return 0;
}
