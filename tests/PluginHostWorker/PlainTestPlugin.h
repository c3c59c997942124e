#pragma once

// What the worker tests' in-process plug-ins answer alike: one program, MIDI
// in and out, no tail, no editor, any layout. Each gives its name, buses,
// block and state.

#include <juce_audio_processors/juce_audio_processors.h>

namespace workertest
{
class PlainTestPlugin : public juce::AudioProcessor
{
public:
    PlainTestPlugin (juce::String name, const BusesProperties& buses) : AudioProcessor (buses), pluginName (std::move (name)) {}

    const juce::String getName() const override { return pluginName; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

private:
    juce::String pluginName;
};
} // namespace workertest
