/*
 * Supplies entries and name lists to the effect chain tests, plus a constructor that fills
 * process-wide registries, so a test declares a Registry before it looks effects up by name.
 */
#include "EffectChainRig.h"

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "graph/Graph.h"
#include "graph/engine/AudioNodes.h"
#include "support/TestEffects.h"

namespace effectchaintest
{
namespace g = Sonvale::grid;

AirwindowsEffectChain::Entry gainEntry (float g)
{
    AirwindowsEffectChain::Entry e;
    e.builtIn = std::make_unique<zibrotest::Gain> (g);
    return e;
}

std::vector<juce::String> names (AirwindowsEffectChain& chain)
{
    std::vector<juce::String> out;
    for (int i = 0; i < chain.size(); ++i)
        out.push_back (chain.getChainEffect (i)->getDisplayName());
    return out;
}

Registry::Registry()
{
    if (AirwinRegistry::fxByCategory.empty())
        AirwinRegistry::completeRegistry();
    // A positive count means something was added, so only then is the catalogue rebuilt.
    if (zibroutils::registerUtilityEffects() > 0)
        AirwinRegistry::filterAndRebuildRegistry ([] (const AirwinRegistry::awReg&) { return false; });
    // The static initialiser runs once per process, so later instances skip it.
    static const bool graphKinds = [] {
        g::NodeRegistry::instance().installBuiltins();
        g::installAudioNodeFactories();
        return true;
    }();
    (void) graphKinds;
}
} // namespace effectchaintest
