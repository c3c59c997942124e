// Tracks rendered on the render workers against the same project rendered on
// the audio thread alone: random projects of SoundFont, FM and VA tracks
// (unison, filters, chains, pitch curves, more tracks than the workers have
// buffers for), random block sizes, compared bit for bit. Then the workers'
// own allocations, and the pool under ThreadSanitizer (suites named
// "Concurrency" run under scripts/tsan.sh).

#include "processor/NotesAndLinks.h"
#include "processor/Transport.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "processor/TrackEffectChains.h"
#include "PlaybackFixture.h"

#include "effects/EffectChain.h"
#include "playback/MidiGenerator.h"
#include "playback/RenderWorkerPool.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "support/AllocationCounter.h"
#include "support/TestEffects.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

using namespace playbacktest;

namespace
{
struct ProjectShape
{
    unsigned seed;
    int tracks;
    int blocks;
};

// The same random project in every rig made from one shape.
void buildProject (Rig& r, const ProjectShape& shape)
{
    std::mt19937 rng (shape.seed);
    const auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    const auto chance = [&] (double p) { return std::bernoulli_distribution (p) (rng); };

    const auto path = (r.home.home() / "sine.sf2").string();
    sf2test::writeFile (path, sf2test::build (sf2test::standardBank()));
    auto& synth = r.p().getTrackInstruments().getSoundfontSynth();
    synth.setSampleRate ((float) rate);
    ASSERT_TRUE (synth.loadSoundfont ("sine", path));

    for (int t = 0; t < shape.tracks; ++t)
    {
        switch (std::uniform_int_distribution<int> (0, 2) (rng))
        {
            case 0: r.makeVa (t); break;
            case 1:
                r.makeFm (t, chance (0.3) ? 2 : 1);
                r.track (t).dx7FilterEnabled = chance (0.4);
                r.track (t).dx7FilterCutoff = uniform (0.2f, 0.9f);
                break;
            default: break; // the sample player
        }
        r.track (t).volume = uniform (0.3f, 1.0f);
        r.track (t).pan = uniform (-1.0f, 1.0f);
        if (chance (0.25))
        {
            AirwindowsEffectChain::Entry e;
            auto gain = std::make_unique<zibrotest::Gain>();
            gain->gain = uniform (0.2f, 2.0f);
            e.builtIn = std::move (gain);
            r.p().getTrackEffectChains().getTrackEffectChain (t).addEffect (std::move (e));
        }
        // Starts and ends fall inside the rendered blocks (120 bpm).
        const float span = (float) shape.blocks * (float) blockSize / (float) rate * 2.0f;
        const int notes = std::uniform_int_distribution<int> (1, 4) (rng);
        for (int k = 0; k < notes; ++k)
        {
            const auto n = r.note (std::uniform_int_distribution<int> (40, 84) (rng), uniform (0.0f, 0.5f * span),
                                   uniform (0.1f * span, span), t, std::uniform_int_distribution<int> (40, 127) (rng));
            if (chance (0.3))
                r.p().getNotesAndLinks().findNoteForEdit (n.id)->pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, uniform (-7.0f, 7.0f) } };
        }
    }
    r.p().getNotesAndLinks().markNoteLinkDataChanged (true);
    r.p().getRenderCopies().requestRenderRebuild(); // the tracks were set up by hand
    r.p().getRenderCopies().publishRenderState();
    r.p().getRenderCopies().refreshRenderSnapshot();
    r.p().getTransport().setPreviewPlaying (true);
}

// Every block's output, both channels, in one run; block sizes from the
// shape's seed, up to the prepared size.
std::vector<float> render (Rig& r, const ProjectShape& shape)
{
    std::mt19937 sizes (shape.seed * 7919u);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < shape.blocks; ++b)
    {
        const bool odd = std::bernoulli_distribution (0.3) (sizes);
        const int n = odd ? std::uniform_int_distribution<int> (1, blockSize) (sizes) : blockSize;
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        view.clear();
        midi.clear();
        r.p().processBlock (view, midi);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), view.getReadPointer (c), view.getReadPointer (c) + n);
    }
    return out;
}
} // namespace

TEST (ParallelRender, WorkersRenderBitForBitWhatTheAudioThreadAloneRenders)
{
    for (const auto& shape : { ProjectShape { 1, 6, 90 }, ProjectShape { 2, 12, 60 }, ProjectShape { 3, 20, 40 },
                               ProjectShape { 4, 70, 24 } })
    {
        Rig serial (shape.tracks), parallel (shape.tracks);
        serial.generator().setRenderWorkers (0);
        parallel.generator().setRenderWorkers (3);
        ASSERT_EQ (parallel.generator().getRenderWorkers(), 3);
        buildProject (serial, shape);
        buildProject (parallel, shape);
        const auto expected = render (serial, shape);
        const auto got = render (parallel, shape);
        ASSERT_EQ (got.size(), expected.size());
        float peak = 0.0f;
        for (const float v : expected)
            peak = std::max (peak, std::abs (v));
        EXPECT_GT (peak, 1.0e-3f) << "seed " << shape.seed << ": the project sounds";
        size_t firstDifference = 0;
        while (firstDifference < got.size()
               && std::memcmp (&got[firstDifference], &expected[firstDifference], sizeof (float)) == 0)
            ++firstDifference;
        EXPECT_EQ (firstDifference, got.size()) << "seed " << shape.seed << ": the first differing sample";
    }
}

namespace
{
// Runs one task on each of the pool's threads and the caller at once (each
// task waits for all the others), so `fn` runs once on every one of them.
template <typename Fn>
void onEveryThread (Playback::RenderWorkerPool& pool, Fn& fn)
{
    struct Job
    {
        Fn* fn;
        std::atomic<int> arrived { 0 };
        int total;
    } job { &fn, {}, pool.workerCount() + 1 };
    pool.begin (
        [] (void* context, int) noexcept {
            auto& j = *static_cast<Job*> (context);
            (*j.fn)();
            j.arrived.fetch_add (1);
            while (j.arrived.load() < j.total)
                std::this_thread::yield();
        },
        &job, job.total);
    pool.waitForAll();
}

thread_local std::optional<zibrotest::ScopedAllocationCounter> threadCounter;
} // namespace

TEST (ParallelRender, BlocksAllocateNothingOnTheAudioThreadOrTheWorkers)
{
    const ProjectShape shape { 5, 16, 200 };
    Rig r (shape.tracks);
    r.generator().setRenderWorkers (3);
    buildProject (r, shape);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        r.p().processBlock (buffer, midi);
    };
    for (int b = 0; b < 8; ++b)
        block(); // first blocks make what a project's first play makes

    auto& pool = r.generator().getRenderWorkerPool();
    auto arm = [] { threadCounter.emplace(); };
    onEveryThread (pool, arm);
    float peak = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        block();
        peak = std::max (peak, buffer.getMagnitude (0, blockSize));
    }
    std::atomic<std::uint64_t> allocations { 0 };
    auto collect = [&] {
        allocations.fetch_add (threadCounter->allocations());
        threadCounter.reset();
    };
    onEveryThread (pool, collect);
    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_GT (peak, 1.0e-3f);
}

// Jobs of every size on three workers: every task runs once per job, what the
// caller wrote before begin() is what the task reads, and what the task wrote
// is what the caller reads after waiting for it, in any order it waits.
TEST (RenderWorkersConcurrency, EveryTaskRunsOnceAndItsWritesReachTheCaller)
{
    Playback::RenderWorkerPool pool;
    struct Job
    {
        std::array<int, Playback::RenderWorkerPool::maxTasks> input {}, output {};
        std::array<std::atomic<int>, Playback::RenderWorkerPool::maxTasks> runs {};
    } job;
    std::mt19937 rng (11);
    for (int round = 0; round < 3; ++round)
    {
        pool.start (3);
        ASSERT_EQ (pool.workerCount(), 3);
        for (int j = 0; j < 1500; ++j)
        {
            const int count = std::uniform_int_distribution<int> (0, Playback::RenderWorkerPool::maxTasks) (rng);
            for (int t = 0; t < count; ++t)
            {
                job.input[(size_t) t] = j * 100 + t;
                job.runs[(size_t) t].store (0, std::memory_order_relaxed);
            }
            pool.begin (
                [] (void* context, int task) noexcept {
                    auto& data = *static_cast<Job*> (context);
                    data.output[(size_t) task] = data.input[(size_t) task] + 1;
                    data.runs[(size_t) task].fetch_add (1, std::memory_order_relaxed);
                },
                &job, count);
            for (int t = count - 1; t >= 0; --t)
            {
                pool.waitFor (t);
                ASSERT_EQ (job.output[(size_t) t], j * 100 + t + 1);
            }
            pool.waitForAll();
            for (int t = 0; t < count; ++t)
                ASSERT_EQ (job.runs[(size_t) t].load (std::memory_order_relaxed), 1) << "job " << j << " task " << t;
        }
        pool.stop(); // and started again: no worker of the last round is left behind
        EXPECT_EQ (pool.workerCount(), 0);
    }
    // With no worker the caller runs every task itself.
    int ran = 0;
    pool.begin ([] (void* context, int) noexcept { ++*static_cast<int*> (context); }, &ran, 5);
    pool.waitForAll();
    EXPECT_EQ (ran, 5);
}

// A project of every engine plays on a real audio thread with the workers on
// while the message thread adds notes and switches tracks' settings.
TEST (RenderWorkersConcurrency, BlocksRenderOnWorkersWhileTheMessageThreadEdits)
{
    const ProjectShape shape { 6, 12, 400 };
    Rig r (shape.tracks);
    r.generator().setRenderWorkers (3);
    buildProject (r, shape);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> peak { 0.0f };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        while (! stop.load())
        {
            buffer.clear();
            midi.clear();
            r.p().processBlock (buffer, midi);
            peak.store (std::max (peak.load(), buffer.getMagnitude (0, blockSize)));
            blocks.fetch_add (1);
        }
    });
    for (int k = 0; k < 60; ++k)
    {
        r.p().getNotesAndLinks().addNoteWithParams (48 + k % 24, (float) r.p().getTransport().getPreviewPlayheadBeat() + 0.05f, 0.5f, 100,
                                 r.track (k % shape.tracks).id);
        if (k % 10 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    const int reached = blocks.load();
    while (blocks.load() < reached + 50)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stop.store (true);
    audio.join();
    EXPECT_GT (peak.load(), 1.0e-3f);
}
