#include "HostingTestRig.h"

#include "processor/PluginHosting.h"

namespace hostingtest
{
bool settleLoads()
{
    const bool ended = pumpUntil ([] { return PluginHosting::getHostedLoadsInFlight() == 0; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    return ended;
}

juce::MemoryBlock gainState (ProcessorFacets& p, const juce::PluginDescription& gain, float value)
{
    juce::String error;
    auto local = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    juce::MemoryBlock state;
    if (local == nullptr)
        return state;
    local->getParameters()[0]->setValueNotifyingHost (value);
    local->getStateInformation (state);
    return state;
}
} // namespace hostingtest
