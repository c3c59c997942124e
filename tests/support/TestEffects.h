#pragma once

// Small effects for tests: a built-in gain effect, a hosted plug-in that only
// reports a latency, and the chain entries that hold them. Header-only: only
// tests that link the effect chain include it.

#include "effects/EffectChain.h"
#include "support/NullProcessor.h"

#include <memory>

namespace zibrotest
{
// A hosted plug-in that passes audio through and reports a latency.
class LatencyPlugin final : public NullProcessor<juce::AudioPluginInstance>
{
public:
    explicit LatencyPlugin (int latency) { setLatencySamples (latency); }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Latency"; }
    const juce::String getName() const override { return "Latency"; }
};

class Gain final : public zibro::fx::BuiltInEffect
{
public:
    explicit Gain (float g = 1.0f) : gain (g) {}
    juce::String getName() const override { return "Gain"; }
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return gain; }
    void setParameter (int, float v) override { gain = v; }
    void setSampleRate (double r) override { rate = r; }
    void processReplacing (float** in, float** out, int n) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = in[c][i] * gain;
    }
    float gain;
    double rate = 0.0;
};

inline AirwindowsEffectChain::Entry builtIn (std::unique_ptr<zibro::fx::BuiltInEffect> effect)
{
    AirwindowsEffectChain::Entry e;
    e.kind = AirwindowsEffectChain::Kind::builtIn;
    e.builtIn = std::move (effect);
    return e;
}

inline AirwindowsEffectChain::Entry hosted (int latency)
{
    AirwindowsEffectChain::Entry e;
    e.kind = AirwindowsEffectChain::Kind::hostedPlugin;
    e.hosted = std::make_unique<LatencyPlugin> (latency);
    return e;
}
} // namespace zibrotest
