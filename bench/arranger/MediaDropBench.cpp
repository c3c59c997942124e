// A media drag over the arranger, on a plug-in processor in a temporary home
// with 20 tracks of 500 MIDI clips and a generated WAV:
//   - one preview move step of the spawned audio clip, the pointer
//     alternating between two lanes and beats (target: under 0.5 ms, paint
//     excluded).
// Run with a display (xvfb-run) like the program itself.

#include "arranger/ArrangerViewComponent.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace
{
using zibrobench::TempHome;

void BM_MediaDropPreviewMoveStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (20);
    auto& tracks = processor->getTrackSettings().getTracksForEdit();
    for (int i = 0; i < 500; ++i)
    {
        auto& track = tracks[(size_t) (i % 20)];
        Sonvale::Clip clip;
        clip.id = i + 1;
        clip.trackId = track.id;
        clip.startBeat = (float) (i / 20) * 1.5f;
        clip.lengthBeats = 1.25f;
        track.clips.push_back (std::move (clip));
    }
    const auto wav = juce::File (home.dir.getFile()).getChildFile ("drag.wav");
    {
        juce::AudioBuffer<float> buffer (1, 44100);
        buffer.clear();
        auto out = std::make_unique<juce::FileOutputStream> (wav);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
        out.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    SharedTimelineState timeline;
    timeline.pixelsPerBeat = 40.0f;
    ArrangerViewComponent view (*processor, timeline);
    view.setSize (1920, 1080);
    const juce::StringArray files { wav.getFullPathName() };
    view.fileDragEnter (files, 200, 20);
    if (view.previewClipId < 0)
        state.SkipWithError ("no preview clip");
    bool across = false;
    for (auto _ : state)
    {
        view.fileDragMove (files, across ? 400 : 200, across ? 48 * 7 + 10 : 20);
        across = ! across;
    }
    view.fileDragExit (files);
}
} // namespace

BENCHMARK (BM_MediaDropPreviewMoveStep)->Unit (benchmark::kMicrosecond);
