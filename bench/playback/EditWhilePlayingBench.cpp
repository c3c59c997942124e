// The worst audio block while the user edits: a 5,000-note, 16-track project
// plays through the program's own transport on a paced audio thread (one
// 128-sample block at 48 kHz every 2.67 ms) while the message thread makes
// 60 edits a second (notes added, track volumes moved) and runs its message
// loop, which builds and publishes the render copies. Reports the worst block
// as a fraction of the 2.67 ms budget ("worst_fraction", the goal is below
// 0.25) with the mean and the number of blocks and edits.

#include "processor/ProcessorFacets.h"
#include "processor/Transport.h"
#include "processor/RenderCopies.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "model/Note.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int numTracks = 16;
constexpr int numNotes = 5000;

void useTempHome()
{
    zibrobench::runTempHome();
}

std::unique_ptr<ProcessorFacets> makeProject()
{
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    p->getTrackSettings().initializeTracks (numTracks);
    p->prepareToPlay (rate, blockSize);
    for (auto& track : p->getTrackSettings().getTracksForEdit())
        track.useExternalInstrument = false;
    for (int k = 0; k < numNotes; ++k)
    {
        Sonvale::Note n;
        n.id = p->getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 48 + (k * 7) % 36;
        n.startBeat = 0.125f * (float) (k / numTracks);
        n.lengthBeats = 0.5f;
        n.trackId = p->getTrackSettings().getTracks()[(size_t) (k % numTracks)].id;
        p->getNotesAndLinks().appendStoredNote (n);
    }
    p->getNotesAndLinks().markNoteLinkDataChanged (true);
    p->getRenderCopies().publishRenderState();
    return p;
}

void editsWhilePlaying (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    useTempHome();
    auto project = makeProject();
    auto& p = *project;
    const auto budget = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / rate));

    for (auto _ : state)
    {
        p.getTransport().setPreviewPlayheadBeat (0.0);
        p.getTransport().setPreviewPlaying (true);
        std::atomic<bool> stop { false };
        std::atomic<long long> worstNs { 0 }, totalNs { 0 };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (65536);
            auto next = std::chrono::steady_clock::now();
            while (! stop.load())
            {
                buffer.clear();
                midi.clear();
                const auto start = std::chrono::steady_clock::now();
                p.processBlock (buffer, midi);
                const auto took = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
                // The first blocks warm caches up; they are not counted.
                if (blocks.fetch_add (1) >= 20)
                {
                    worstNs.store (std::max (worstNs.load(), (long long) took));
                    totalNs.fetch_add (took);
                }
                next += budget;
                std::this_thread::sleep_until (next);
            }
        });

        int edits = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (4);
        auto nextEdit = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end)
        {
            const double beat = p.getTransport().getPreviewPlayheadBeat();
            const int track = p.getTrackSettings().getTracks()[(size_t) (edits % numTracks)].id;
            if (edits % 2 == 0)
                p.getNotesAndLinks().addNoteWithParams (60 + edits % 12, (float) beat + 0.25f, 0.5f, 100, track);
            else
                p.getTrackSettings().setTrackVolume (track, 0.3f + 0.01f * (float) (edits % 40));
            ++edits;
            nextEdit += std::chrono::microseconds (16667);
            while (std::chrono::steady_clock::now() < nextEdit)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        stop.store (true);
        audio.join();
        p.getTransport().setPreviewPlaying (false);

        const int counted = std::max (1, blocks.load() - 20);
        state.counters["worst_fraction"] = (double) worstNs.load() / (double) budget.count();
        state.counters["worst_ms"] = (double) worstNs.load() / 1.0e6;
        state.counters["mean_fraction"] = (double) totalNs.load() / counted / (double) budget.count();
        state.counters["blocks"] = blocks.load();
        state.counters["edits"] = edits;
    }
}
} // namespace

BENCHMARK (editsWhilePlaying)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
