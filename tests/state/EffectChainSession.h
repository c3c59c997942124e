#pragma once

// A state session with effect chains of its own, for the effect chain
// element tests, and what they read and write through it: compiled once
// (EffectChainSession.cpp), so each test file parses only the declarations.

#include "FakeSession.h"

#include "effects/EffectChain.h"
#include "state/StateSaveContext.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zibrotest
{
// Chains of its own, and a plug-in list that knows one sandboxed plug-in
// ("fx.sandboxed") and nothing it could load in process.
struct ChainSession : FakeSession
{
    std::array<AirwindowsEffectChain, 3> insert;
    AirwindowsEffectChain master, bus;
    std::map<juce::String, std::unique_ptr<AirwindowsEffectChain>> samples;
    bool sandbox = false;
    int restoredChains = 0;

    struct Load
    {
        int chainId, effectId;
        bool entryWaiting; // a placeholder with that id was in the chain when the load started
        juce::MemoryBlock state;
    };
    std::vector<Load> loads;

    ChainSession();
    ~ChainSession() override;

    AirwindowsEffectChain* trackInsertChain (std::size_t position) override;
    AirwindowsEffectChain* masterEffectChain() override;
    AirwindowsEffectChain* trackBusEffectChain() override;
    void forEachSampleEffectChain (const std::function<void (const juce::String&, AirwindowsEffectChain&)>& visit) override;
    AirwindowsEffectChain* sampleEffectChainFor (const juce::String& path) override;
    void effectChainRestored (AirwindowsEffectChain&) override;
    bool findKnownPlugin (const juce::String& pluginId, juce::PluginDescription& found) override;
    bool sandboxRestoredChainEffect (int) override;
    void startSandboxedChainEffectLoad (int chainId, int effectId, const juce::PluginDescription&,
                                        const juce::MemoryBlock& state) override;
};

std::unique_ptr<juce::XmlElement> document (const juce::String& children);
std::unique_ptr<juce::XmlElement> saved (ChainSession& s, StateSaveContext context = StateSaveContext::Project);
juce::String text (const juce::XmlElement* e);
std::vector<int> ids (const AirwindowsEffectChain& chain);
std::vector<juce::String> names (const AirwindowsEffectChain& chain);
AirwindowsEffectChain::Entry placeholder (const juce::String& id, const juce::MemoryBlock& state);
// Adds a placeholder whose sidechain is the track with that id.
void addPlaceholder (AirwindowsEffectChain& chain, const juce::String& id, const juce::MemoryBlock& state, int sidechainTrackId);
// Adds a node-graph entry: its document's name, the patch name and description.
void addGraphEntry (AirwindowsEffectChain& chain, const juce::String& docName, const juce::String& graphName,
                    const juce::String& description);
// Reads one Track element's chain into the insert chain at position 0.
void readTrack (ChainSession& s, const juce::String& trackXml, Sonvale::Track& record,
                StateSaveContext context = StateSaveContext::Project);
// The same into a fresh record of a track with that id.
void readTrackWithId (ChainSession& s, const juce::String& trackXml, int trackId);
// Makes the session's track list fresh records with these ids.
void setTracks (ChainSession& s, const std::vector<int>& trackIds);
// The Track element's chain children as the session's insert chain at position 0 writes them.
juce::String writtenTrack (ChainSession& s, const Sonvale::Track& record);
} // namespace zibrotest
