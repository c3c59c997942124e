/*
 * Wraps LatencyPlugin for tests that work on an effect chain, as a ready entry or added straight
 * to a chain.
 */
#include "support/LatencyEntry.h"

#include "support/LatencyPlugin.h"

#include <memory>
#include <utility>

namespace zibrotest
{
AirwindowsEffectChain::Entry latencyEntry (int latency) { return hosted (latency); }

// The entry must hold a hosted plug-in, as one from latencyEntry does; the pointer is not checked.
void setReportedLatency (AirwindowsEffectChain::Entry& entry, int latency) { entry.hosted->setLatencySamples (latency); }

void addPluginWithUnnamedParameter (AirwindowsEffectChain& chain, const juce::String& pluginId)
{
    // The parameter is added while the plug-in is still owned here, before the move into the
    // chain; the processor then owns the parameter.
    auto plugin = std::make_unique<LatencyPlugin> (0);
    // Plug-in instances hide addParameter; the processor's own one gives an unnamed parameter.
    static_cast<juce::AudioProcessor&> (*plugin).addParameter (new juce::AudioParameterFloat ({ "a", 1 }, "", 0.0f, 1.0f, 0.5f));
    chain.addVST3Effect (std::move (plugin), pluginId, {}, {}, {});
}
} // namespace zibrotest
