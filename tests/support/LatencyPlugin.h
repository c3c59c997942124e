#pragma once

// A hosted plug-in that passes audio through and reports a latency, and the
// chain entry that holds one. Header-only, for tests that link the effect
// chain.

#include "effects/EffectChain.h"
#include "support/NullProcessor.h"

#include <memory>

namespace zibrotest
{
class LatencyPlugin final : public NullProcessor<juce::AudioPluginInstance>
{
public:
    explicit LatencyPlugin (int latency) { setLatencySamples (latency); }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Latency"; }
    const juce::String getName() const override { return "Latency"; }
};

inline AirwindowsEffectChain::Entry hosted (int latency)
{
    AirwindowsEffectChain::Entry e;
    e.kind = AirwindowsEffectChain::Kind::hostedPlugin;
    e.hosted = std::make_unique<LatencyPlugin> (latency);
    return e;
}
} // namespace zibrotest
