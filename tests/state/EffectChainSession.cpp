/*
 * Gives the state serializer a session whose effect chains are plain members, and wraps the XML
 * steps that the chain tests repeat. The serializer reaches the chains through the session's
 * callbacks; a sandboxed load is only recorded in a list, so a test can inspect it afterwards. The
 * track helpers skip the document level and call the track chain readers and writer directly, for
 * position 0. The remaining helpers build entries, or turn chains and elements into values that
 * compare easily.
 */
#include "EffectChainSession.h"

#include "effects/library/AirwinRegistry.h"
#include "state/StateSerializer.h"
#include "graph/GraphDoc.h"
#include "state/TrackChildren.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibrotest
{
// The registry is completed here, before a test can add an effect to one of the chains by name.
ChainSession::ChainSession() { AirwinRegistry::completeRegistry(); }

ChainSession::~ChainSession() = default;

AirwindowsEffectChain* ChainSession::trackInsertChain (std::size_t position)
{
    // Positions from 3 up have no insert chain and give null.
    return position < insert.size() ? &insert[position] : nullptr;
}

AirwindowsEffectChain* ChainSession::masterEffectChain() { return &master; }

AirwindowsEffectChain* ChainSession::trackBusEffectChain() { return &bus; }

void ChainSession::forEachSampleEffectChain (const std::function<void (const juce::String&, AirwindowsEffectChain&)>& visit)
{
    for (auto& [path, chain] : samples)
        visit (path, *chain);
}

AirwindowsEffectChain* ChainSession::sampleEffectChainFor (const juce::String& path)
{
    // An unknown path first inserts a null pointer, which is filled at once because
    // forEachSampleEffectChain dereferences what it finds. A second call with the same path gets
    // the same chain.
    auto& chain = samples[path];
    if (chain == nullptr)
        chain = std::make_unique<AirwindowsEffectChain>();
    return chain.get();
}

void ChainSession::effectChainRestored (AirwindowsEffectChain&) { ++restoredChains; }

bool ChainSession::findKnownPlugin (const juce::String& pluginId, juce::PluginDescription& found)
{
    // For any other id the description stays untouched and the plug-in counts as unknown.
    if (pluginId != "fx.sandboxed")
        return false;
    found.name = "Sandboxed";
    return true;
}

bool ChainSession::sandboxRestoredChainEffect (int) { return sandbox; }

void ChainSession::startSandboxedChainEffectLoad (int chainId, int effectId, const juce::PluginDescription&,
                                                  const juce::MemoryBlock& state)
{
    // The search covers all five chains and ignores chainId, so a waiting entry counts wherever it
    // sits. It must have the id, no hosted instance and exactly the state passed in.
    bool waiting = false;
    for (auto* chain : { &master, &bus, &insert[0], &insert[1], &insert[2] })
        if (const auto* e = chain->getChainEffectById (effectId); e != nullptr && e->hosted == nullptr)
            waiting = waiting || e->pluginState == state;
    loads.push_back ({ chainId, effectId, waiting, state });
}

std::unique_ptr<juce::XmlElement> document (const juce::String& children)
{
    return xml ("<SonvaleState stateVersion=\"1\">" + children + "</SonvaleState>");
}

std::unique_ptr<juce::XmlElement> saved (ChainSession& s, StateSaveContext context)
{
    return StateSerializer::createDocument (s, context, false);
}

juce::String text (const juce::XmlElement* e)
{
    // Null becomes an empty string, so two absent elements compare equal.
    return e == nullptr ? juce::String() : e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

std::vector<int> ids (const AirwindowsEffectChain& chain)
{
    std::vector<int> out;
    for (const auto& e : chain.effects)
        out.push_back (e.stableId);
    return out;
}

std::vector<juce::String> names (const AirwindowsEffectChain& chain)
{
    std::vector<juce::String> out;
    // An entry with an airwindows object is listed by that object's name, others by their display
    // name.
    for (const auto& e : chain.effects)
        out.push_back (e.airwindows != nullptr ? juce::String (e.airwindows->name) : e.getDisplayName());
    return out;
}

AirwindowsEffectChain::Entry placeholder (const juce::String& id, const juce::MemoryBlock& state)
{
    AirwindowsEffectChain::Entry e;
    e.kind = AirwindowsEffectChain::Kind::hostedPlugin;
    e.pluginId = id;
    e.pluginName = "Missing Verb";
    e.manufacturer = "Nobody";
    e.pluginState = state;
    return e;
}

void readTrack (ChainSession& s, const juce::String& trackXml, Sonvale::Track& record, StateSaveContext context)
{
    const auto track = xml (trackXml);
    zibro::state::ReadContext r { s, context };
    // Taken after the parsing and held across both reads, as they change the chain and the record.
    const Sonvale::editing::ScopedNoteLock lock (s.lock);
    zibro::state::readTrackInsertChain (*track, 0, record, r);
    zibro::state::readTrackNoteEffects (*track, 0, record, r);
}

juce::String writtenTrack (ChainSession& s, const Sonvale::Track& record)
{
    zibro::state::WriteContext w { s, StateSaveContext::Project, false };
    zibro::state::ChildSink children;
    zibro::state::writeTrackEffectChains (children, 0, record, w);
    juce::XmlElement track ("Track");
    // The bare element gets no attributes, so the text shows the chain children alone, or
    // "<Track/>" when nothing was written.
    children.moveInto (track);
    return text (&track);
}

void readTrackWithId (ChainSession& s, const juce::String& trackXml, int trackId)
{
    // The record is dropped on return; what stays is the change to the session.
    Sonvale::Track record (trackId);
    readTrack (s, trackXml, record);
}

void setTracks (ChainSession& s, const std::vector<int>& trackIds)
{
    // Goes to the member directly, not through tracks(), so unlockedCalls does not rise.
    s.trackList.clear();
    for (const int id : trackIds)
        s.trackList.emplace_back (id);
}

void addPlaceholder (AirwindowsEffectChain& chain, const juce::String& id, const juce::MemoryBlock& state, int sidechainTrackId)
{
    auto missing = placeholder (id, state);
    // Set before the move, since the chain takes the entry over.
    missing.sidechainSourceTrackId = sidechainTrackId;
    chain.addEffect (std::move (missing));
}

void addGraphEntry (AirwindowsEffectChain& chain, const juce::String& docName, const juce::String& graphName,
                    const juce::String& description)
{
    AirwindowsEffectChain::Entry graph;
    graph.kind = AirwindowsEffectChain::Kind::nodeGraph;
    graph.graphDoc = std::make_shared<Sonvale::grid::GraphDoc>();
    // The document's name and the entry's graphName are separate fields and may differ.
    graph.graphDoc->name = docName;
    graph.graphName = graphName;
    graph.graphDescription = description;
    chain.addEffect (std::move (graph));
}
} // namespace zibrotest
