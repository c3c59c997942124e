// One tick of the device panel's poll with the strip at its fullest: a
// hosted instrument of 1,000 parameters on the shown track and 16 built-in
// effect devices in its chain (target: under 1 ms). Arg 0: nothing moved, so
// the tick compares every parameter and rebuilds nothing; 1: one parameter
// moves each tick, so the recently touched list and the shown set are
// worked out again.

#include "devicechain/DevicePanel.h"
#include "effects/EffectChain.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"
#include "../../tests/support/NullProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
struct PlainParam final : juce::AudioPluginInstance::HostedParameter
{
    explicit PlainParam (int i) : id ("p" + juce::String (i)) {}
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximum) const override { return id.substring (0, maximum); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return id; }
    juce::String id;
    float value = 0.0f;
};

// An instrument that only has parameters.
class ParameterInstrument final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    explicit ParameterInstrument (int count)
    {
        for (int i = 0; i < count; ++i)
            addHostedParameter (std::make_unique<PlainParam> (i));
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Parameters"; }
};

void BM_DevicePanelTick (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    zibrobench::runTempHome();
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *processor;
    const int track = p.getTrackList().getTracks().front().id;
    p.getTrackInstruments().setTrackSynthType (track, Sonvale::SynthType::HostedVST3);
    auto instrument = std::make_unique<ParameterInstrument> (1000);
    auto* parameters = instrument.get();
    p.getPluginHosting().installVST3Instrument (0, std::move (instrument));
    auto& chain = *p.getTrackEffectChains().getEffectChain (track);
    const char* names[] = { "Compressor", "Reverb", "FennoLimiter", "SidechainCompressor" };
    for (int i = 0; i < 16; ++i)
        chain.insertEffect (names[i % 4], i);
    p.getTrackSettings().setSelectedTrackId (track);

    DevicePanel panel (p);
    panel.stopTimer();
    panel.setSize (1600, 100);
    panel.timerCallback(); // shows the track
    panel.timerCallback(); // takes the instrument's values
    int tick = 0;
    for (auto _ : state)
    {
        if (moving)
            parameters->getParameters()[(tick * 37) % 1000]->setValue ((float) (tick % 2));
        panel.timerCallback();
        ++tick;
    }
    state.counters["devices"] = (double) panel.getEffectDevices().size();
    state.counters["touched"] = (double) panel.getVst3Mru (track).size();
    state.counters["ready"] = p.getPluginHosting().getVST3Instrument (track) != nullptr ? 1 : 0;
    processor.reset();
}
} // namespace

BENCHMARK (BM_DevicePanelTick)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
