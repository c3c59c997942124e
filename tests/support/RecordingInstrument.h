#pragma once

// A hosted instrument that makes no sound and keeps every MIDI message it is
// given, with the name, maker and category its description reports (the
// host reads its tuning support from those). Header-only.

#include "support/NullProcessor.h"

#include <vector>

namespace zibrotest
{
class RecordingInstrument final : public NullProcessor<juce::AudioPluginInstance>
{
public:
    RecordingInstrument (juce::String pluginName, juce::String maker, juce::String pluginCategory)
        : NullProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          name (std::move (pluginName)), manufacturer (std::move (maker)), category (std::move (pluginCategory))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = name;
        d.manufacturerName = manufacturer;
        d.category = category;
        d.pluginFormatName = "VST3";
        d.isInstrument = true;
    }
    const juce::String getName() const override { return name; }
    bool acceptsMidi() const override { return true; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
    {
        for (const auto meta : midi)
            heard.push_back (meta.getMessage());
    }

    std::vector<juce::MidiMessage> heard;

private:
    juce::String name, manufacturer, category;
};
} // namespace zibrotest
