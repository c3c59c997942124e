// A steady block: a plug-in played by its host, with a project of 4k or 102k
// notes loaded and nothing edited, so every block reads the same render
// snapshot. Its DAW playback finds the notes of the block in the snapshot and
// tunes the 128 held ones on the tracks' internal voices; the rest lie later
// on the timeline, so the block should cost the same at both sizes.
// Each iteration is one 256-sample block at 48 kHz; "mean_fraction" gives the
// block's mean thread CPU time as a fraction of the block's 5.33 ms.

#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "support/HeldNotesProject.h"
#include "../../tests/support/PlayingHost.h"
#include "processor/TrackSettings.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numTracks = 8;
constexpr int heldPerTrack = 16;

void BM_SteadyBlockDawPlayback (benchmark::State& state)
{
    static const auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRunning);
    zibrobench::useTempHome();
    const int total = (int) state.range (0);
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    p->getTrackSettings().initializeTracks (numTracks);
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    for (auto& track : p->getTrackSettings().getTracksForEdit())
        track.useExternalInstrument = false;
    const int made = zibrobench::addHeldAndLaterNotes (*p, numTracks, heldPerTrack, total);
    p->getRenderCopies().refreshRenderSnapshot();
    zibrotest::PlayingHost host { blockSize, rate };
    p->setPlayHead (&host);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double cpu = 0.0;
    // 64 blocks to warm up, then the timed ones.
    for (int warm = -64; warm < 0 || state.KeepRunning(); ++warm)
    {
        buffer.clear();
        midi.clear();
        const double start = zibrobench::threadCpuSeconds();
        p->processBlock (buffer, midi);
        cpu += warm >= 0 ? zibrobench::threadCpuSeconds() - start : 0.0;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    p->setPlayHead (nullptr);
    state.counters["mean_fraction"] = state.iterations() > 0 ? cpu / (double) state.iterations() / (blockSize / rate) : 0.0;
    state.counters["notes"] = (double) made;
}
} // namespace

BENCHMARK (BM_SteadyBlockDawPlayback)->Arg (4096)->Arg (102400)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
