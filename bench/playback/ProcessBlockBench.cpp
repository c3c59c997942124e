// The whole audio block (processBlock, not the generator alone) of a busy
// project: 16 tracks of virtual-analog, FM and SoundFont (FluidR3_GM)
// instruments, each at its engine's polyphony (16 voices), started through
// the preview transport. Each iteration is one 128-sample block at 48 kHz;
// the counters give the mean and the 99th percentile block time as a
// fraction of the block's 2.67 ms ("mean_fraction", "p99_fraction"; the
// target is below 0.25), by the wall clock and by the thread's CPU clock
// ("cpu_mean_fraction", "cpu_p99_fraction"), which a loaded machine does not
// inflate, and by the whole process's CPU clock ("process_cpu_mean_fraction",
// "process_cpu_p99_fraction"), which counts the render workers too. The
// label carries a hash of the first 512 blocks' output, the same for every
// worker count.
//
// The first argument is the project's note count, the second the number of
// render workers (0: the audio thread alone; -1: the count the machine gets): beside the 256 sounding notes
// the rest lie later on the timeline, so a steady block should cost the same
// at 4k and at 102k notes (the notes that can start are found by a
// time-ordered cursor, not a scan). BM_ProcessBlockLargeOverSmall compares
// the two in one run.

#include "processor/ProcessorFacets.h"
#include "playback/MidiGenerator.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/Transport.h"
#include "processor/TrackSettings.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TunedOutput.h"
#include "synth/fm/Dx7PresetManager.h"
#include "userdata/ZibroPaths.h"
#include "support/HeldNotesProject.h"
#include "model/Track.h"
#include "playback/RenderWorkerPool.h"
#include "synth/va/VAVoiceManager.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include <time.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int numTracks = 16;
constexpr int voicesPerTrack = 16;
const char* const bankPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

using zibrobench::useTempHome;

// Each run of a case builds its own project and lets it go when the run ends:
// the benchmark library calls a case several times to size its iteration
// count, and every processor holds two copies of the bank (300 MB) and its
// stretchers, so processors kept from earlier runs and cases added up to
// gigabytes. One run holds one processor (two for the side-by-side case).
// A standalone processor's teardown writes an autosave (outside the measured
// blocks); it is removed at once, so every run starts from the same home and
// the runs leave no files.
struct ProjectEnd
{
    void operator() (ProcessorFacets* p) const
    {
        delete p;
        for (const auto& f : ZibroPaths::getRecoveryDirectory().findChildFiles (juce::File::findFiles, false,
                                                                                "zibro_autosave_*"))
            f.deleteFile();
    }
};
using Project = std::unique_ptr<ProcessorFacets, ProjectEnd>;

Project makeProject (int totalNotes, bool& haveBank)
{
    Project p (createProcessor (ProcessorFlavour::standaloneProgram()).release());
    p->getTrackSettings().initializeTracks (numTracks);
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    // One bank sounds at most 64 notes at once: the five SoundFont tracks
    // (80 voices) share two copies of it, three tracks and two.
    haveBank = juce::File (bankPath).existsAsFile() && p->getTrackInstruments().getSoundfontSynth().loadSoundfont ("FluidR3_GM", bankPath)
               && p->getTrackInstruments().getSoundfontSynth().loadSoundfont ("FluidR3_GM copy", bankPath);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = p->getTrackSettings().getTracksForEdit()[(size_t) t];
        track.useExternalInstrument = false;
        switch (t % 3)
        {
            case 0:
                track.synthType = Sonvale::SynthType::VirtualAnalog;
                p->getTrackInstruments().getTrackVaVoiceManager (t)->init (rate);
                break;
            case 1:
            {
                track.synthType = Sonvale::SynthType::FM;
                auto* fm = p->getTrackInstruments().getTrackFmVoiceManager (t);
                fm->init (rate);
                fm->setPatch (Dx7PresetManager::makeInitVoice().data.data());
                break;
            }
            default:
                track.synthType = Sonvale::SynthType::SoundFont;
                track.soundfontName = haveBank ? ((t / 3) % 2 == 0 ? "FluidR3_GM" : "FluidR3_GM copy") : "";
                track.soundfontPreset = (t / 3) % 8; // pianos
                break;
        }
    }
    // The rest of the project lies after the part the bench plays.
    zibrobench::addHeldAndLaterNotes (*p, numTracks, voicesPerTrack, totalNotes);
    p->getRenderCopies().refreshRenderSnapshot();
    return p;
}

using zibrobench::threadCpuSeconds;

// Every thread of the process: with render workers on, the block's whole cost.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// FNV-1a over the bits of a block's output, folded into a running hash.
std::uint32_t hashBlock (std::uint32_t h, const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (buffer.getReadPointer (c));
        for (size_t k = 0; k < sizeof (float) * (size_t) buffer.getNumSamples(); ++k)
            h = (h ^ bytes[k]) * 16777619u;
    }
    return h;
}

// One transport block of p: render, then move the preview play head on.
struct BlockStep
{
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    void operator() (ProcessorFacets& p)
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        p.getTransport().setPreviewPlayheadBeat (p.getTransport().getPreviewPlayheadBeat() + blockSize * 120.0 / 60.0 / rate);
    }
};

void BM_ProcessBlock16Tracks (benchmark::State& state)
{
    // Kept to the end of the process, outliving every processor.
    static const auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRunning);
    useTempHome();
    bool haveBank = false;
    const auto project = makeProject ((int) state.range (0), haveBank);
    auto& p = *project;
    if (! haveBank)
        state.SetLabel ("FluidR3_GM missing: SoundFont tracks silent");
    // The second argument: render workers, -1 for the count the machine gets.
    p.getRenderContext().getMidiGenerator().setRenderWorkers (state.range (1) < 0 ? Playback::RenderWorkerPool::defaultWorkerCount()
                                                               : (int) state.range (1));
    state.counters["workers"] = p.getRenderContext().getMidiGenerator().getRenderWorkers();
    BlockStep step;
    const auto block = [&] { step (p); };
    block();
    p.getTransport().startPreviewTransport (false);
    for (int warm = 0; warm < 64; ++warm)
        block();

    std::vector<double> seconds, cpuSeconds, processSeconds;
    seconds.reserve (1 << 16);
    cpuSeconds.reserve (1 << 16);
    processSeconds.reserve (1 << 16);
    // The first blocks' output, the same whichever way the tracks render.
    constexpr int hashedBlocks = 512;
    std::uint32_t hash = 2166136261u;
    int measured = 0;
    for (auto _ : state)
    {
        const double cpuStart = threadCpuSeconds();
        const double processStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        block();
        seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        processSeconds.push_back (processCpuSeconds() - processStart);
        cpuSeconds.push_back (threadCpuSeconds() - cpuStart);
        if (measured++ < hashedBlocks)
            hash = hashBlock (hash, step.buffer);
        benchmark::DoNotOptimize (step.buffer.getReadPointer (0));
    }
    const double budget = blockSize / rate;
    const auto report = [&] (std::vector<double>& times, const char* meanName, const char* p99Name) {
        std::sort (times.begin(), times.end());
        const double mean = std::accumulate (times.begin(), times.end(), 0.0) / (double) std::max<size_t> (1, times.size());
        state.counters[meanName] = mean / budget;
        state.counters[p99Name] = times.empty() ? 0.0 : times[(size_t) ((double) (times.size() - 1) * 0.99)] / budget;
    };
    report (seconds, "mean_fraction", "p99_fraction");
    report (cpuSeconds, "cpu_mean_fraction", "cpu_p99_fraction");
    report (processSeconds, "process_cpu_mean_fraction", "process_cpu_p99_fraction");
    if (measured >= hashedBlocks)
    {
        char text[40];
        std::snprintf (text, sizeof (text), "output %08x", (unsigned) hash);
        state.SetLabel (haveBank ? text : std::string (text) + ", FluidR3_GM missing");
    }
    int sounding = 0;
    for (const auto& v : p.getTunedOutput().getInternalVoices().slots())
        sounding += v.active ? 1 : 0;
    state.counters["internal_voices"] = sounding;
    state.counters["notes"] = (double) p.getNotesAndLinks().getNoteStore().notes().size();
}
// The same two projects side by side in one run: stretches of 64 blocks
// alternate between the 4k-note and the 102k-note project, so a load that
// changes during the run weighs on both alike. "cpu_ratio" is the large
// project's mean block CPU time over the small one's (the goal: below 1.2),
// "cpu_median_ratio" the same for the medians.
void BM_ProcessBlockLargeOverSmall (benchmark::State& state)
{
    static const auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRunning);
    useTempHome();
    bool haveBank = false;
    const Project owned[2] = { makeProject (4096, haveBank), makeProject (102400, haveBank) };
    ProcessorFacets* projects[2] = { owned[0].get(), owned[1].get() };
    if (! haveBank)
        state.SetLabel ("FluidR3_GM missing: SoundFont tracks silent");
    BlockStep block;
    for (auto* p : projects)
    {
        block (*p);
        p->getTransport().startPreviewTransport (false);
        for (int warm = 0; warm < 64; ++warm)
            block (*p);
    }

    constexpr int stretch = 64;
    std::vector<double> cpuSeconds[2];
    for (auto& v : cpuSeconds)
        v.reserve (1 << 16);
    for (auto _ : state)
        for (int which = 0; which < 2; ++which)
            for (int k = 0; k < stretch; ++k)
            {
                const double cpuStart = threadCpuSeconds();
                block (*projects[which]);
                cpuSeconds[which].push_back (threadCpuSeconds() - cpuStart);
                benchmark::DoNotOptimize (block.buffer.getReadPointer (0));
            }
    const double budget = blockSize / rate;
    double mean[2] {}, median[2] {};
    for (int which = 0; which < 2; ++which)
    {
        auto& times = cpuSeconds[which];
        std::sort (times.begin(), times.end());
        mean[which] = std::accumulate (times.begin(), times.end(), 0.0) / (double) std::max<size_t> (1, times.size());
        median[which] = times.empty() ? 0.0 : times[times.size() / 2];
    }
    state.counters["small_cpu_mean_fraction"] = mean[0] / budget;
    state.counters["large_cpu_mean_fraction"] = mean[1] / budget;
    state.counters["cpu_ratio"] = mean[0] > 0.0 ? mean[1] / mean[0] : 0.0;
    state.counters["cpu_median_ratio"] = median[0] > 0.0 ? median[1] / median[0] : 0.0;
}

// The first block after an edit (a new render snapshot) with the playhead
// past every note's start, the worst place for work that walks the notes
// that started before the playhead. The edit and the snapshot build run
// between blocks, outside the measured time; the counters give the block's
// mean and worst CPU time as a fraction of the block.
void BM_BlockAfterEdit (benchmark::State& state)
{
    static const auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRunning);
    useTempHome();
    bool haveBank = false;
    const int total = (int) state.range (0);
    const auto project = makeProject (total, haveBank);
    auto& p = *project;
    BlockStep step;
    const auto block = [&] { step (p); };
    block();
    p.getTransport().setPreviewPlayheadBeat (4096.0 + 0.25 * (double) total + 8.0);
    p.getTransport().startPreviewTransport (false);
    for (int warm = 0; warm < 64; ++warm)
        block();
    const int track = p.getTrackSettings().getTracks()[0].id;
    double sum = 0.0, worst = 0.0;
    int count = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        p.getNotesAndLinks().addNoteWithParams (60 + count % 12, 90000.0f + (float) count, 0.5f, 100, track);
        p.getRenderCopies().refreshRenderSnapshot();
        state.ResumeTiming();
        const double cpuStart = threadCpuSeconds();
        block();
        const double t = threadCpuSeconds() - cpuStart;
        sum += t;
        worst = std::max (worst, t);
        ++count;
        benchmark::DoNotOptimize (step.buffer.getReadPointer (0));
    }
    const double budget = blockSize / rate;
    state.counters["cpu_mean_fraction"] = count > 0 ? sum / count / budget : 0.0;
    state.counters["cpu_worst_fraction"] = worst / budget;
}
} // namespace

BENCHMARK (BM_ProcessBlock16Tracks)
    ->Args ({ 4096, 0 })
    ->Args ({ 4096, -1 })
    ->Args ({ 102400, 0 })
    ->Args ({ 102400, -1 })
    ->MinTime (2.0)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlockLargeOverSmall)->MinTime (4.0)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BlockAfterEdit)->Arg (4096)->Arg (102400)->Iterations (40)->Unit (benchmark::kMicrosecond);
