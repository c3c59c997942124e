// The sidebar's and the device strip's small painters and meters:
//   - 64 knob labels painted, a device strip's worth: 8 names from one word to
//     long names that wrap, at the knob sizes of blocks 40 to 96 pixels high,
//     as repaints and as the first paint of new labels (target: under 2 ms);
//   - one meter step over 256 strips on a plug-in processor with 256 tracks,
//     silent, and with every track sounding (its peaks written each tick as
//     the audio thread writes them; target: under 100 us).

#include "devicechain/KnobLabel.h"
#include "playback/OutputMeters.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "sidebar/TrackMeterStrip.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Arg 0: repaints of labels whose arrangement is kept; 1: the first paint of
// new labels, as after the device list is rebuilt (each searches its sizes).
void BM_Paint64KnobLabels (benchmark::State& state)
{
    const bool fresh = state.range (0) != 0;
    juce::ScopedJuceInitialiser_GUI gui;
    const char* names[] = { "Mix", "Cutoff", "Resonance", "Pre-Delay", "Feedback Amount", "Low Shelf Gain",
                            "Stereo Width Spread", "Dry/Wet" };
    const int knobSizes[] = { 38, 46, 54, 62, 70, 78, 86, 94 }; // blocks 40 to 96 high
    std::vector<std::unique_ptr<KnobLabel>> labels;
    const auto make = [&] {
        labels.clear();
        for (int i = 0; i < 64; ++i)
        {
            auto label = std::make_unique<KnobLabel> (names[i % 8], juce::Colours::grey);
            const int s = knobSizes[i / 8];
            label->setSize (s + 4, s - 4);
            labels.push_back (std::move (label));
        }
    };
    make();
    juce::Image image (juce::Image::ARGB, 8 * 100, 8 * 100, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        if (fresh)
            make();
        juce::Graphics g (image);
        for (int i = 0; i < 64; ++i)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin ((i % 8) * 100, (i / 8) * 100);
            labels[(size_t) i]->paint (g);
        }
        benchmark::DoNotOptimize (image.getPixelAt (3, 3));
    }
    state.counters["labels"] = 64;
}

void BM_MeterStepOver256Strips (benchmark::State& state)
{
    const bool sounding = state.range (0) != 0;
    juce::ScopedJuceInitialiser_GUI gui;
    zibrobench::TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    processor->getTrackSettings().initializeTracks (256);
    auto& meters = processor->getRenderContext().getOutputMeters();
    std::vector<std::unique_ptr<TrackMeterStrip>> strips;
    for (const auto& track : processor->getTrackSettings().getTracks())
    {
        auto strip = std::make_unique<TrackMeterStrip> (*processor);
        strip->trackId = track.id;
        strip->setSize (160, 15);
        strips.push_back (std::move (strip));
    }
    double now = 1000.0;
    int tick = 0;
    for (auto _ : state)
    {
        if (sounding)
            for (int i = 0; i < 256; ++i)
                meters.publishTrackPeak (i, (tick % 2) != 0 ? 0.8f : 0.1f, 0.3f, 0);
        now += 16.0;
        ++tick;
        for (auto& strip : strips)
            strip->stepMeter (now);
    }
    benchmark::DoNotOptimize (strips.front()->levelLeft);
    state.counters["strips"] = 256;
}
} // namespace

BENCHMARK (BM_Paint64KnobLabels)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MeterStepOver256Strips)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
