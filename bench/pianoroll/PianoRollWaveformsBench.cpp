// The sample waveform overlays, with a 2 s sample decoded and its peak levels
// built before the timing (a paint reads the kept levels, never the audio):
//   - drawSampleWaveformOverlays of 200 sample notes filling a 1600 x 1000
//     view, half of them looping with crossfades (target: under 4 ms);
//   - the same view with 10,000 further sample notes of the project outside
//     it: the cost follows the screen, not the project (target: under 4 ms);
//   - one whole paint of that 200-note view (measured).

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "support/TempHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using zibrobench::TempHome;

juce::File writeTone (const juce::File& file)
{
    const int rate = 44100, frames = 2 * rate;
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = (double) i / rate;
        const float v = (float) (std::exp (-1.5 * t) * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return file;
}

// 200 notes of 2.5 beats on 20 rows of a 1600 x 1000 view at 54 px a beat
// and 27 px a row (rows 127..108), and `outside` more beyond it.
struct WaveformBench
{
    TempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    std::unique_ptr<PianoRollComponent> roll;
    juce::Image image { juce::Image::ARGB, 1600, 1000, true };

    explicit WaveformBench (int outside)
    {
        processor->getTrackSettings().initializeTracks (1);
        processor->getTransport().setPreviewBpm (120.0);
        roll = std::make_unique<PianoRollComponent> (*processor);
        roll->updateSize();
        const auto wav = writeTone (home.dir.getFile().getChildFile ("tone.wav"));
        auto& notes = processor->getNotesAndLinks();
        const auto add = [&] (int midi, float start, bool loops)
        {
            const int id = notes.addNoteWithParams (midi, start, 2.5f, 100, 0);
            const auto held = notes.lockNotes();
            auto& n = *notes.findNoteForEdit (id);
            n.editDetails().samplePath = wav.getFullPathName();
            n.sampleLoop = loops;
            n.editDetails().sampleLoopLengthBeats = loops ? 0.75f : 0.0f;
            n.editDetails().sampleLoopCrossfadeBeats = loops ? 0.1f : 0.0f;
        };
        for (int row = 0; row < 20; ++row)
            for (int column = 0; column < 10; ++column)
                add (127 - row, 0.25f + 2.9f * (float) column, (row + column) % 2 == 0);
        for (int i = 0; i < outside; ++i)
            add (60 - i % 40, 40.0f + 3.0f * (float) (i / 40), i % 2 == 0);
    }
    void drawOverlays()
    {
        const auto timeline = processor->getNotesAndLinks().getTimelineNotes();
        juce::Graphics g (image);
        roll->drawSampleWaveformOverlays (g, *processor, timeline);
    }
};

void BM_SampleWaveformsOf200NotesInView (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    WaveformBench bench ((int) state.range (0));
    const auto timeline = bench.processor->getNotesAndLinks().getTimelineNotes();
    bench.drawOverlays(); // decodes the sample and builds its levels
    for (auto _ : state)
    {
        juce::Graphics g (bench.image);
        bench.roll->drawSampleWaveformOverlays (g, *bench.processor, timeline);
        benchmark::ClobberMemory();
    }
}

void BM_PaintOf200SampleNotesInView (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    WaveformBench bench (0);
    {
        juce::Graphics g (bench.image);
        bench.roll->paint (g);
    }
    for (auto _ : state)
    {
        juce::Graphics g (bench.image);
        bench.roll->paint (g);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_SampleWaveformsOf200NotesInView)->Arg (0)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintOf200SampleNotesInView)->Unit (benchmark::kMillisecond);
