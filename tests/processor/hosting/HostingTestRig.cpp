/*
 * Helpers the hosting tests share to wait on the message thread, look at a worker process from
 * outside, and build descriptions and states to load. Waiting runs the dispatch loop instead of
 * sleeping, so that completions posted to the message thread can run meanwhile; pumpUntil and
 * settleLoads therefore belong on that thread.
 */
#include "HostingTestRig.h"

#include "processor/BlockRenderContext.h"
#include "processor/PluginHosting.h"
#include "playback/MidiGenerator.h"

#include <fstream>
#include <string>

namespace hostingtest
{
bool pumpUntil (const std::function<bool()>& condition, int rounds)
{
    // The default 1200 rounds of 50 ms make the minute; a condition that already holds costs no
    // round.
    for (int i = 0; i < rounds && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return condition();
}

char processState (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    // The command name before the state may itself hold a ')', so the last one is the anchor: in
    // "12 (a) b) T 1" the letter stands two places after it. A file that cannot be opened leaves
    // the text empty and gives '?'.
    const auto close = text.rfind (')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

float firstParameter (juce::AudioPluginInstance* instance)
{
    // Parameter values are normalised to 0..1, so -1 cannot be mistaken for one.
    return instance != nullptr && ! instance->getParameters().isEmpty() ? instance->getParameters()[0]->getValue() : -1.0f;
}

bool settleLoads()
{
    const bool ended = pumpUntil ([] { return PluginHosting::getHostedLoadsInFlight() == 0; });
    // A further 100 ms lets completions still queued on this thread run once the count has reached
    // zero.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    return ended;
}

std::array<juce::MidiBuffer, 8>* legacyInstanceMidi (ProcessorFacets& p, int trackIndex)
{
    static_assert (MidiGenerator::numLegacyInstances == 8);
    return p.getRenderContext().getMidiGenerator().getLegacyInstanceMidi (trackIndex);
}

int trackChainLatency (const ProcessorFacets& p, int trackIndex)
{
    return p.getRenderContext().getTrackChainLatency (trackIndex);
}

juce::MemoryBlock gainState (ProcessorFacets& p, const juce::PluginDescription& gain, float value)
{
    juce::String error;
    auto local = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    juce::MemoryBlock state;
    // A plug-in that cannot be created gives an empty block, not a test failure.
    if (local == nullptr)
        return state;
    local->getParameters()[0]->setValueNotifyingHost (value);
    local->getStateInformation (state);
    return state;
}

juce::PluginDescription standIn (const char* switches)
{
    juce::PluginDescription d;
    d.name = "Stand-in";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = switches;
    d.uniqueId = d.deprecatedUid = juce::String (switches).hashCode();
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

juce::PluginDescription standInInstrument (const juce::String& switches)
{
    auto d = standIn (switches.toRawUTF8());
    d.isInstrument = true;
    return d;
}
} // namespace hostingtest
