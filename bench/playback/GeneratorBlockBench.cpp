// One generator block of a busy project: 16 tracks, every voice slot of the
// table sounding (16 per track: the table holds 256 voices and each FM and
// virtual-analog engine 16), each track with volume automation and pan
// automation clips. Reports the time of one 128-sample block at 48 kHz as a
// fraction of the block's real-time budget ("realtime_fraction"; below 1
// keeps up, the lower the better).

#include "processor/ProcessorFacets.h"
#include "playback/MidiGenerator.h"
#include "processor/BlockRenderContext.h"
#include "processor/Recording.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackSettings.h"
#include "processor/RenderCopies.h"
#include "processor/TunedOutput.h"
#include "synth/fm/Dx7PresetManager.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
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
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int numTracks = 16;
constexpr int voicesPerTrack = 16;

// The values double as benchmark arguments: generatorBlock casts state.range (0) to this type and
// chooses its label by the same numbers, so the enumerators, the Arg list and the labels have to
// change together.
enum class Instrument
{
    fm = 0,
    virtualAnalog = 1,
    sine = 2,
    mixed = 3
};

void useTempHome()
{
    zibrobench::runTempHome();
}

// Builds the load in a fixed order: tracks and their engines, automation, stored notes, the render
// snapshot, and last the voices, which need the notes' ids and frequencies. The transport is not
// started here, so the voices are started by hand.
std::unique_ptr<ProcessorFacets> makeProject (Instrument instrument)
{
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    p->getTrackSettings().initializeTracks (numTracks);
    p->prepareToPlay (rate, blockSize);
    p->getRenderContext().getMidiGenerator().prepare (rate, blockSize);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = p->getTrackSettings().getTracksForEdit()[(size_t) t];
        track.useExternalInstrument = false;
        // A mixed project cycles through the first three enumerators, which must therefore stay 0,
        // 1 and 2: tracks 0, 3, 6, 9, 12 and 15 are FM, five are virtual analog and five sine.
        const auto kind = instrument == Instrument::mixed ? (Instrument) (t % 3) : instrument;
        // A sine track takes neither branch and keeps the synthType it got from initializeTracks.
        if (kind == Instrument::fm)
        {
            track.synthType = Sonvale::SynthType::FM;
            auto* fm = p->getTrackInstruments().getTrackFmVoiceManager (t);
            fm->init (rate);
            fm->setPatch (Dx7PresetManager::makeInitVoice().data.data());
        }
        else if (kind == Instrument::virtualAnalog)
        {
            track.synthType = Sonvale::SynthType::VirtualAnalog;
            p->getTrackInstruments().getTrackVaVoiceManager (t)->init (rate);
        }
        Automation::LaneId volume;
        volume.trackId = track.id;
        auto& lane = p->getRecording().getAutomationStore().getLane (volume);
        lane.addPoint ({ 0.0f, 0.3f, 0.0f, 0.0f });
        lane.addPoint ({ 64.0f, 0.6f, 0.0f, 0.0f });
        Sonvale::AutomationClip clip;
        clip.trackId = track.id;
        clip.lengthBeats = 64.0f;
        // The last point, k = 15, gets 60 and 0.75, so 60 still lies inside the clip's length of
        // 64.
        for (int k = 0; k < 16; ++k)
            clip.points.push_back ({ { 1, 0, track.id, -1, {} }, (float) (4 * k), 0.05f * (float) k, 0.0f, 0.0f });
        track.automationClips.push_back (clip);
    }
    std::vector<Sonvale::Note> notes;
    for (int t = 0; t < numTracks; ++t)
        for (int k = 0; k < voicesPerTrack; ++k)
        {
            Sonvale::Note n;
            n.id = p->getNotesAndLinks().getNoteStore().allocateNoteId();
            // Pitches within a track are three semitones apart and so all distinct, from 36 up to
            // 36 + 45 + 2 = 83.
            n.midiNote = 36 + 3 * k + (t % 3);
            n.lengthBeats = 1024.0f;
            n.trackId = p->getTrackSettings().getTracks()[(size_t) t].id;
            // True for k = 1, 5, 9 and 13, so a quarter of the notes, 64 of 256, carry a pitch
            // bend.
            if (k % 4 == 1)
                n.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 2.0f } };
            p->getNotesAndLinks().appendStoredNote (n);
            notes.push_back (n);
        }
    // The loop below asks the render copies for each note's frequency by id, so the refresh comes
    // after the last note is stored and before the first voice starts.
    p->getRenderCopies().refreshRenderSnapshot();
    for (const auto& n : notes)
        p->getTunedOutput().startInternalSynthVoice (n.id, p->getRenderCopies().getActualNoteFrequencySafe (n.id), n.trackId, 0);
    return p;
}

void generatorBlock (benchmark::State& state)
{
    // Static, so it is set up once, before the first processor, and outlives the project of every
    // call, which is destroyed when the function returns.
    static juce::ScopedJuceInitialiser_GUI juce;
    useTempHome();
    auto project = makeProject ((Instrument) state.range (0));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int warm = 0; warm < 4; ++warm)
        project->getRenderContext().getMidiGenerator().generate (project->getRenderContext(), buffer, midi);

    for (auto _ : state)
    {
        // A MidiBuffer keeps its events until cleared; without this, whatever a block adds would
        // pile up over the iterations and change the cost being measured.
        midi.clear();
        project->getRenderContext().getMidiGenerator().generate (project->getRenderContext(), buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Counted after the timed loop, so the counter shows whether the full load lasted: below 256,
    // some voices had stopped and the last blocks were cheaper.
    int sounding = 0;
    for (const auto& v : project->getTunedOutput().getInternalVoices().slots())
        sounding += v.active ? 1 : 0;
    const double budgetSeconds = blockSize / rate;
    // kIsRate divides the seconds of audio by the seconds measured and kInvert turns the result
    // over. For example, 1000 blocks are 2.667 s of audio; done in 0.533 s they give a rate of 5,
    // reported as 0.2.
    state.counters["realtime_fraction"] =
        benchmark::Counter ((double) state.iterations() * budgetSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = sounding;
    state.SetLabel (state.range (0) == 0 ? "fm" : state.range (0) == 1 ? "virtual analog" : state.range (0) == 2 ? "sine" : "mixed");
}
} // namespace

BENCHMARK (generatorBlock)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMicrosecond);
