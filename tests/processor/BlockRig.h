#pragma once

// Offline harness for the audio block: a processor prepared on the test's own
// thread, a buffer and a MIDI buffer, and small sources and effects that make
// the stages observable (a file preview of given samples, a gain, a decaying
// effect, a plug-in that only reports a latency).

#include "processor/ProcessorFacets.h"

#include "support/ScopedTempHome.h"
#include "support/TestEffects.h"
#include "effects/BuiltInEffect.h"

#include <functional>
#include <memory>
#include <vector>

namespace blocktest
{
inline const ProcessorFlavour pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

struct Rig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double rate;

    explicit Rig (ProcessorFlavour flavour, int block = 512, double sampleRate = 48000.0)
        : p (createProcessor (std::move (flavour))), buffer (2, block), rate (sampleRate)
    {
        p->setRateAndBufferSizeDetails (sampleRate, block);
        p->prepareToPlay (sampleRate, block);
    }

    // One block of n samples from a cleared buffer; MIDI emptied first.
    void run (int n)
    {
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        midi.clear();
        p->processBlock (buffer, midi);
    }

    // Advances the playhead as the playback generator would.
    void advance (int n);

    const float* left() const { return buffer.getReadPointer (0); }
    const float* right() const { return buffer.getReadPointer (1); }
};

// Starts the file preview on given left and right samples at the block rate.
void playSamples (ProcessorFacets& p, const std::vector<float>& l, const std::vector<float>& r, double rate = 48000.0);

inline void playConstant (ProcessorFacets& p, float value, int length)
{
    playSamples (p, std::vector<float> ((size_t) length, value), std::vector<float> ((size_t) length, value));
}

using zibrotest::Gain;

// y = x + feedback * y[-1]: rings on after its input stops.
class Decay final : public zibro::fx::BuiltInEffect
{
public:
    explicit Decay (double fb, int* calls = nullptr) : feedback (fb), callCount (calls) {}
    juce::String getName() const override { return "Decay"; }
    int getNumParameters() const override { return 0; }
    float getParameter (int) const override { return 0.0f; }
    void setParameter (int, float) override {}
    void setSampleRate (double) override {}
    void processReplacing (float** in, float** out, int n) noexcept override
    {
        if (callCount != nullptr)
            ++*callCount;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                state[c] = in[c][i] + feedback * state[c];
                out[c][i] = (float) state[c];
            }
    }
    double feedback;
    int* callCount;
    double state[2] {};
};

using zibrotest::builtIn;
} // namespace blocktest
