// One block's round trip through the real worker (post "_d", the worker runs
// the fixture gain over the block, post "_r"), as the application's audio
// thread sees it. Reports the median and the 99th percentile per block size.
#include "PluginHostWorker/PluginHostIpc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is handed to posix_spawn so the worker inherits
// this process's environment.
extern char** environ;

namespace
{
using namespace pluginhostipc;

// Region and semaphores take their names from one base, and that base is all the worker is told
// about them. The shared fields are filled before the worker starts, and blocks are timed once it
// reports running.
void workerRoundTrip (benchmark::State& state)
{
    const int frames = (int) state.range (0);
    std::random_device random;
    // Two 32-bit draws make one 64-bit value, so names from separate runs are unlikely to collide.
    const auto base = makeBaseName (::getpid(), (std::uint32_t) frames, ((std::uint64_t) random() << 32) | random());
    Region region;
    Semaphore dataReady, resultReady;
    if (! region.create (base) || ! dataReady.create ("/" + dataReadyName (base))
        || ! resultReady.create ("/" + resultReadyName (base)))
    {
        state.SkipWithError ("cannot create the region");
        return;
    }
    region.writeLayout();
    auto* h = region.control();
    h->sampleRate = 48000.0;
    h->blockSize = frames;
    h->numChannels.store (2);

    std::string program = ZIBRO_PLUGIN_HOST, format = "VST3", plugin = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;
    std::string baseArg = base;
    char* argv[] = { program.data(), baseArg.data(), format.data(), plugin.data(), nullptr };
    pid_t worker = -1;
    if (::posix_spawn (&worker, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    {
        state.SkipWithError ("cannot start the worker");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (h->status.load() == statusNotReady && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // The wait above ends on any status change or at the deadline, so this one check catches both
    // a timeout and a failed start.
    if (h->status.load() != statusRunning)
    {
        ::kill (worker, SIGKILL);
        ::waitpid (worker, nullptr, 0);
        state.SkipWithError ("the worker did not become ready");
        return;
    }

    for (std::uint32_t c = 0; c < 2; ++c)
        std::fill_n (region.inChannel (c), frames, 0.25f);
    std::vector<double> micros;
    // Room for 1,048,576 samples, far above the 20,000 iterations, so push_back never reallocates
    // during the run.
    micros.reserve (1 << 20);
    std::uint64_t missed = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        h->numSamples = (std::uint32_t) frames;
        // The new number is stored before the post. A reply carrying another number belongs to a
        // different block and counts as missed, though its time stays among the samples.
        const auto counter = h->blockCounter.load() + 1;
        h->blockCounter.store (counter);
        dataReady.post();
        if (! resultReady.waitFor (1.0) || h->processedBlockCounter.load() != counter)
            ++missed;
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }

    // The flag goes up before the post, so a worker woken by it finds the request already there.
    h->shutdown.store (1);
    dataReady.post();
    ::waitpid (worker, nullptr, 0);

    std::sort (micros.begin(), micros.end());
    // Rounds the rank down: with 20,000 samples, 0.99 gives 19,799.01 and so index 19,799.
    auto at = [&micros] (double q) { return micros.empty() ? 0.0 : micros[(std::size_t) (q * (double) (micros.size() - 1))]; };
    state.counters["p50_us"] = at (0.5);
    state.counters["p99_us"] = at (0.99);
    state.counters["missed"] = (double) missed;
}
} // namespace

BENCHMARK (workerRoundTrip)->Arg (128)->Arg (512)->Iterations (20000)->Unit (benchmark::kMicrosecond);
