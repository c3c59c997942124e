// The state session's reading of a track's hosted instrument: the state it
// saves, asked of the plug-in (or its sandbox) in the track's slot.

#include "processor/ProcessorStateSession.h"

#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "hosting/ProxyPluginInstance.h"
#include "log/DebugLog.h"
#include "model/Track.h"

juce::MemoryBlock ProcessorStateSession::hostedInstrumentState (std::size_t position, const Sonvale::Track& record)
{
    if (position >= (std::size_t) ProcessorLimits::maxTracks)
        return record.vst3State;
    // Instruments change on the message thread alone, which saves too; the
    // slot's lock only keeps the audio thread's view consistent.
    juce::AudioPluginInstance* instance = areas.getPluginHosting().getVST3InstrumentInSlot (position);
    // A slot still holding another plug-in (its replacement is loading, or
    // the restored one is missing) must not lend its state to this record.
    if (instance == nullptr || instance->getPluginDescription().createIdentifierString() != record.vst3PluginId)
        return record.vst3State;

    auto* proxy = dynamic_cast<ProxyPluginInstance*> (instance);
    if (proxy == nullptr)
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state;
    }

    // A worker that is gone or does not answer within its time limit would
    // save an empty state and erase the plug-in's settings at the next load:
    // the last state known for the track is saved instead.
    juce::MemoryBlock state;
    if (proxy->isSandboxReady() && proxy->getSandbox().isReady())
        state = proxy->getSandbox().stateForSave();
    if (state.getSize() == 0)
    {
        appendDebugLog ("[STATE] sandboxed instrument on track " + juce::String ((int) position) + " (" + record.vst3PluginId
                        + ") gave no state; saving its last known state ("
                        + juce::String ((juce::int64) record.vst3State.getSize()) + " bytes)");
        return record.vst3State;
    }
    // The last successful answer is the state to fall back on next time.
    trackRecords[position].vst3State = state;
    return state;
}
