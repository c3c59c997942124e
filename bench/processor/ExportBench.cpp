// Offline export of a busy project: 16 virtual-analog tracks, each playing
// four-note chords over 16 beats (8 s at 120 bpm) at 48 kHz, written to a
// file in the bench's temporary home. Reports the realtime factor (seconds
// of audio rendered per second of the exporting thread's CPU time, which a
// loaded machine disturbs less than wall time; above 1 is faster than real
// time, the higher the better) for one WAV, one FLAC, one Ogg and the three
// written from one render, whose cost should be one render plus the three
// encoders, not three renders.

#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/RenderCopies.h"
#include "model/Note.h"
#include "model/Track.h"
#include "synth/va/VAVoiceManager.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr int rate = 48000;
constexpr int numTracks = 16;
constexpr double beats = 16.0;
constexpr double seconds = beats * 60.0 / 120.0;

juce::File useTempHome()
{
    return zibrobench::runTempHome().dir.getFile();
}

std::unique_ptr<ProcessorFacets> makeProject()
{
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    p->getTrackSettings().initializeTracks (numTracks);
    p->prepareToPlay (rate, 512);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = p->getTrackSettings().getTracksForEdit()[(size_t) t];
        track.useExternalInstrument = false;
        track.synthType = Sonvale::SynthType::VirtualAnalog;
        p->getTrackInstruments().getTrackVaVoiceManager (t)->init (rate);
        for (int bar = 0; bar < (int) beats / 2; ++bar)
            for (int k = 0; k < 4; ++k)
            {
                Sonvale::Note n;
                n.id = p->getNotesAndLinks().getNoteStore().allocateNoteId();
                n.midiNote = 36 + (t % 4) * 7 + k * 4 + (bar % 3);
                n.startBeat = 2.0f * (float) bar;
                n.lengthBeats = 2.0f;
                n.velocity = 90;
                n.trackId = track.id;
                p->getNotesAndLinks().appendStoredNote (n);
            }
    }
    p->getRenderCopies().refreshRenderSnapshot();
    p->getFileExchange().exportMaxTailSeconds = 0.0; // every run renders the range alone
    return p;
}

void exportProject (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    const auto home = useTempHome();
    auto project = makeProject();
    using Format = FileExchange::ExportFormat;
    const auto file = home.getChildFile ("bench export.wav");
    const int which = (int) state.range (0);
    const auto run = [&] {
        if (which == 3)
            return project->getFileExchange().exportToMultipleFormats (file, { { Format::WAV, -1 }, { Format::FLAC, -1 }, { Format::OGG, -1 } },
                                                     24, rate, 0.0, beats, false);
        const Format format = which == 0 ? Format::WAV : which == 1 ? Format::FLAC : Format::OGG;
        return project->getFileExchange().exportToAudioFile (file, 24, rate, 0.0, beats, format, -1, false);
    };
    for (auto _ : state)
        if (! run())
            state.SkipWithError ("export failed");
    state.counters["realtime_factor"] =
        benchmark::Counter ((double) state.iterations() * seconds, benchmark::Counter::kIsRate);
    state.SetLabel (which == 0 ? "wav" : which == 1 ? "flac" : which == 2 ? "ogg" : "wav+flac+ogg, one render");
}
} // namespace

BENCHMARK (exportProject)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);
