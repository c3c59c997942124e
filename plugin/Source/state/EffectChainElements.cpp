// Effect chains in the state document: a track's insert chain ("EffectChain")
// and note effects ("NoteEffectChain"), and at the root the master, track-bus
// and per-sample chains. Entries are rebuilt whole, each with the id it was
// saved with; a hosted plug-in that cannot be loaded stays as a placeholder
// that keeps its names, bypass flag, sidechain source and state, so the next
// save writes it back unchanged.

#include "state/TrackChildren.h"

#include "effects/EffectChain.h"
#include "graph/GraphXml.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "hosting/HostedPluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <unordered_set>

namespace zibro::state
{
// A session without chains or plug-ins (the test sessions override what they hold).
AirwindowsEffectChain* StateSession::trackInsertChain (std::size_t) { return nullptr; }
AirwindowsEffectChain* StateSession::masterEffectChain() { return nullptr; }
AirwindowsEffectChain* StateSession::trackBusEffectChain() { return nullptr; }
void StateSession::forEachSampleEffectChain (const std::function<void (const juce::String&, AirwindowsEffectChain&)>&) {}
AirwindowsEffectChain* StateSession::sampleEffectChainFor (const juce::String&) { return nullptr; }
void StateSession::emptyEffectChain (AirwindowsEffectChain& chain) { chain.clear(); }
void StateSession::effectChainRestored (AirwindowsEffectChain&) {}
bool StateSession::findKnownPlugin (const juce::String&, juce::PluginDescription&) { return false; }
bool StateSession::sandboxRestoredChainEffect (int) { return false; }
std::unique_ptr<juce::AudioPluginInstance> StateSession::createPluginInstance (const juce::PluginDescription&, double, int,
                                                                               juce::String& error)
{
    error = "no plug-in host";
    return nullptr;
}
void StateSession::startSandboxedChainEffectLoad (int, int, const juce::PluginDescription&, const juce::MemoryBlock&) {}
double StateSession::currentSampleRate() { return 0.0; }
int StateSession::currentBlockSize() { return 0; }
std::vector<StateSession::NoteEffectView> StateSession::noteEffects (std::size_t) { return {}; }
void StateSession::clearNoteEffects (std::size_t) {}
void StateSession::appendNoteEffect (std::size_t, std::unique_ptr<juce::AudioPluginInstance>, const juce::String&,
                                     const juce::String&, const juce::String&)
{
}

namespace
{
using Entry = AirwindowsEffectChain::Entry;
using Kind = AirwindowsEffectChain::Kind;

// Saved ids and counters above this read as absent: the counter must be able
// to count on without overflowing.
constexpr int maxSavedEffectId = 1 << 30;

bool isTag (const juce::XmlElement& e, const char* tag) { return e.getTagName() == tag; }

bool isEntryTag (const juce::XmlElement& e)
{
    return isTag (e, "Effect") || isTag (e, "VST3Effect") || isTag (e, "NodeGraphEffect");
}

const juce::XmlElement* firstChildTagged (const juce::XmlElement& parent, const char* tag)
{
    for (const auto* child : parent.getChildIterator())
        if (isTag (*child, tag))
            return child;
    return nullptr;
}

// The number of entries, read under the chain's lock: the audio thread may be inside.
std::size_t lockedSize (AirwindowsEffectChain& chain)
{
    const juce::SpinLock::ScopedLockType held (chain.lock);
    return chain.effects.size();
}

// --- writing ---

void setEffectBypassAttribute (juce::XmlElement& e, const Entry& entry)
{
    writeBool (e, "bypassed", entry.isBypassed());
    if (entry.stableId >= 0)
        e.setAttribute ("effectId", entry.stableId);
}

// A live instance's state, also when empty ("0."): a sandboxed proxy asks its
// worker, and falls back to the last state it knew when the worker cannot answer.
juce::String liveStateText (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state.toBase64Encoding();
}

void writeBuiltIn (ChildSink& chain, const Entry& entry)
{
    const auto* made = entry.airwindows.get();
    const auto* object = entry.builtIn.get();
    if (made == nullptr && object == nullptr)
        return;
    auto* e = chain.add ("Effect");
    e->setAttribute ("name", entry.builtInRegistryName());
    setEffectBypassAttribute (*e, entry);
    const int n = made != nullptr ? made->nParams : object->getNumParameters();
    e->setAttribute ("nParams", n);
    for (int k = 0; k < n; ++k)
        writeFloat (*e, "p" + juce::String (k), made != nullptr ? made->getParameter (k) : object->getParameter (k));
}

void writeHosted (ChildSink& chain, const Entry& entry)
{
    auto* e = chain.add ("VST3Effect");
    auto pluginId = entry.pluginId, name = entry.pluginName, manufacturer = entry.manufacturer;
    if (pluginId.isEmpty() && entry.hosted != nullptr)
    {
        // An entry handed in whole may carry only its instance.
        const auto d = entry.hosted->getPluginDescription();
        pluginId = d.createIdentifierString();
        name = d.name;
        manufacturer = d.manufacturerName;
    }
    e->setAttribute ("pluginId", pluginId);
    e->setAttribute ("name", name);
    e->setAttribute ("manufacturer", manufacturer);
    setEffectBypassAttribute (*e, entry);
    if (entry.sidechainSourceTrackId.load() >= 0)
        e->setAttribute ("sidechainSourceTrackId", entry.sidechainSourceTrackId.load());
    if (entry.hosted != nullptr)
        e->setAttribute ("state", liveStateText (*entry.hosted));
    else if (entry.pluginState.getSize() > 0)
        e->setAttribute ("state", entry.pluginState.toBase64Encoding());
}

void writeNodeGraphEffect (ChildSink& chain, const Entry& entry)
{
    auto* e = chain.add ("NodeGraphEffect");
    e->setAttribute ("name", entry.graphName);
    e->setAttribute ("description", entry.graphDescription);
    setEffectBypassAttribute (*e, entry);
    if (entry.sidechainSourceTrackId.load() >= 0)
        e->setAttribute ("sidechainSourceTrackId", entry.sidechainSourceTrackId.load());
    if (entry.graphDoc != nullptr)
        e->addChildElement (Sonvale::grid::toXml (*entry.graphDoc).release());
}

// The chain's element without its entries.
std::unique_ptr<juce::XmlElement> chainElement (const char* tag, AirwindowsEffectChain& chain, const juce::String* path)
{
    auto e = std::make_unique<juce::XmlElement> (tag);
    if (path != nullptr)
        e->setAttribute ("path", *path);
    e->setAttribute ("nextEffectId", chain.peekNextEffectId());
    return e;
}

// Null for a chain without entries. Entries change on the message thread
// alone; only their number is read under the lock.
std::unique_ptr<juce::XmlElement> writeChain (const char* tag, AirwindowsEffectChain& chain, const juce::String* path)
{
    if (lockedSize (chain) == 0)
        return nullptr;
    auto e = chainElement (tag, chain, path);
    ChildSink children;
    for (std::size_t i = 0; i < lockedSize (chain); ++i)
    {
        const auto& entry = chain.effects[i];
        switch (entry.kind)
        {
            case Kind::builtIn: writeBuiltIn (children, entry); break;
            case Kind::hostedPlugin: writeHosted (children, entry); break;
            case Kind::nodeGraph: writeNodeGraphEffect (children, entry); break;
        }
    }
    children.moveInto (*e);
    return e;
}

// --- reading ---

// Where a chain stands, for the choices its entries make.
struct ChainPlace
{
    bool mayUseSandbox = false;
    int chainId = 0; // of a sandboxed load: the track's id, -1 the master chain
};

// The ids of a chain being rebuilt. Every element that produces an entry pairs
// with that entry alone: an element that produces none (an unknown effect)
// leaves the ids of the others where they belong. Each entry takes a fresh id
// from the counter as it is made; it keeps its saved id instead when it has
// one that no earlier entry took. Fresh ids skip every id saved in the
// element, so no id repeats within the chain. The ids are on the entries
// before they are appended, so a sandboxed load started for an entry finds it
// by the id it keeps.
class EffectIds
{
public:
    EffectIds (AirwindowsEffectChain& c, const juce::XmlElement* element) : chain (c)
    {
        if (element == nullptr)
            return;
        for (const auto* child : element->getChildIterator())
            if (isEntryTag (*child))
                if (const int id = savedId (*child); id >= 0)
                    saved.insert (id);
    }

    int idFor (const juce::XmlElement& child)
    {
        int fresh = chain.assignEffectId();
        if (const int id = savedId (child); id >= 0 && used.insert (id).second)
            return id;
        while (saved.count (fresh) > 0 || used.count (fresh) > 0)
            fresh = chain.assignEffectId();
        used.insert (fresh);
        return fresh;
    }

private:
    static int savedId (const juce::XmlElement& child)
    {
        if (! child.hasAttribute ("effectId"))
            return -1;
        const int id = readInt (child, "effectId", -1);
        return id <= maxSavedEffectId ? id : -1;
    }

    AirwindowsEffectChain& chain;
    std::unordered_set<int> saved, used;
};

// The counter becomes the largest of its own value, the saved "nextEffectId"
// and one past the largest id in the chain; it never goes down, except in a
// copy of a live session (undo, a second instance), which takes the saved
// counter as it was.
void restoreEffectIds (ReadContext& r, AirwindowsEffectChain& chain, const juce::XmlElement* element)
{
    if (r.duplicate())
        chain.setNextEffectId (0);
    if (element == nullptr)
    {
        chain.restoreNextEffectId (0);
        return;
    }
    chain.restoreNextEffectId (juce::jlimit (0, maxSavedEffectId, readInt (*element, "nextEffectId", 0)));
}

void restoreBuiltIn (AirwindowsEffectChain& chain, const juce::XmlElement& e, EffectIds& ids)
{
    const auto name = e.getStringAttribute ("name");
    if (name.isEmpty())
        return;
    auto fx = AirwindowsEffect::create (name.toStdString(), chain.getSampleRate());
    if (fx == nullptr)
        return; // not a registered effect
    const int n = readInt (e, "nParams", fx->nParams);
    for (int i = 0; i < fx->nParams && i < n; ++i)
        fx->setParameter (i, narrowToFloat (readDouble (e, "p" + juce::String (i), (double) fx->getParameter (i))));
    Entry entry;
    entry.kind = Kind::builtIn;
    entry.airwindows = std::move (fx);
    entry.bypassed = readFlag (e, "bypassed", false);
    entry.stableId = ids.idFor (e);
    chain.addRestoredEffect (std::move (entry));
}

void restoreHosted (ReadContext& r, AirwindowsEffectChain& chain, const ChainPlace& place, const juce::XmlElement& e,
                    EffectIds& ids)
{
    const auto stateText = e.getStringAttribute ("state");
    juce::MemoryBlock state;
    if (stateText.isNotEmpty())
        state.fromBase64Encoding (stateText);

    Entry entry;
    entry.kind = Kind::hostedPlugin;
    entry.pluginId = e.getStringAttribute ("pluginId");
    entry.pluginName = e.getStringAttribute ("name");
    entry.manufacturer = e.getStringAttribute ("manufacturer");
    entry.sidechainSourceTrackId = readInt (e, "sidechainSourceTrackId", -1);
    entry.bypassed = readFlag (e, "bypassed", false);
    const auto keepState = [&] {
        if (state.getSize() > 0)
            entry.pluginState = state;
    };

    juce::PluginDescription description;
    const bool known = entry.pluginId.isNotEmpty() && r.session.findKnownPlugin (entry.pluginId, description);
    if (known && place.mayUseSandbox && r.session.sandboxRestoredChainEffect (entry.sidechainSourceTrackId))
    {
        // A placeholder with the state until the worker runs; a save meanwhile writes that state.
        keepState();
        entry.stableId = ids.idFor (e);
        const int id = chain.addRestoredEffect (std::move (entry));
        r.session.startSandboxedChainEffectLoad (place.chainId, id, description, state);
        return;
    }
    if (known)
    {
        const int block = r.session.currentBlockSize() > 0 ? r.session.currentBlockSize() : 512;
        juce::String error;
        if (auto instance = r.session.createPluginInstance (description, chain.getSampleRate(), block, error))
        {
            // Buses and state before the chain prepares and shows it.
            configureHostedEffectAudioBuses (*instance);
            if (stateText.isNotEmpty())
                applyHostedPluginState (*instance, state);
            entry.hosted = std::move (instance);
            entry.stableId = ids.idFor (e);
            chain.addRestoredEffect (std::move (entry));
            return;
        }
        r.session.debugLog ("[STATE] effect " + entry.pluginName + " could not be created, kept with its state: " + error);
    }
    keepState();
    entry.stableId = ids.idFor (e);
    chain.addRestoredEffect (std::move (entry));
}

void restoreNodeGraphEffect (ReadContext& r, AirwindowsEffectChain& chain, const juce::XmlElement& e, EffectIds& ids)
{
    auto doc = std::make_shared<Sonvale::grid::GraphDoc>();
    if (const auto* graph = firstChildTagged (e, "Graph"))
    {
        juce::String error;
        *doc = Sonvale::grid::fromXml (*graph, &error);
        if (error.isNotEmpty())
            r.session.debugLog ("[STATE] node-graph effect read as an empty patch: " + error);
    }
    Entry entry;
    entry.kind = Kind::nodeGraph;
    entry.graphEngine = std::make_unique<Sonvale::grid::ZibroGraphEngine>();
    entry.graphDoc = std::move (doc);
    entry.graphName = e.getStringAttribute ("name", "Patch");
    entry.graphDescription = e.getStringAttribute ("description");
    entry.sidechainSourceTrackId = readInt (e, "sidechainSourceTrackId", -1);
    entry.bypassed = readFlag (e, "bypassed", false);
    entry.recompileGraph(); // its input taps start with the sidechain source
    entry.stableId = ids.idFor (e);
    chain.addRestoredEffect (std::move (entry)); // prepares the engine for the chain
}

// Empties the chain and rebuilds it from the element (none: it stays empty).
void rebuildChain (ReadContext& r, AirwindowsEffectChain& chain, const juce::XmlElement* element, const ChainPlace& place)
{
    r.session.emptyEffectChain (chain);
    EffectIds ids (chain, element);
    if (element != nullptr)
        for (const auto* child : element->getChildIterator())
        {
            if (isTag (*child, "Effect"))
                restoreBuiltIn (chain, *child, ids);
            else if (isTag (*child, "VST3Effect"))
                restoreHosted (r, chain, place, *child, ids);
            else if (isTag (*child, "NodeGraphEffect"))
                restoreNodeGraphEffect (r, chain, *child, ids);
        }
    restoreEffectIds (r, chain, element);
}

bool chainHoldsBuiltIn (AirwindowsEffectChain& chain, const juce::String& name)
{
    for (std::size_t i = 0; i < lockedSize (chain); ++i)
        if (chain.effects[i].builtInRegistryName() == name)
            return true;
    return false;
}

// Sessions from before the track reverb became a chain effect kept it in the
// track's reverb settings alone: a load moves it into the chain. Today a
// track's own reverb plays beside a chain without "Reverb" too, so the
// writer marks such a track's chain, and only an unmarked one moves.
bool reverbWouldMove (const Sonvale::Track& record, AirwindowsEffectChain& chain)
{
    return record.reverbMix > 0.001f && ! chainHoldsBuiltIn (chain, "Reverb");
}

constexpr const char* keepsTrackReverb = "keepsTrackReverb";
} // namespace

// --- a track's chains ---

void writeTrackEffectChains (ChildSink& track, std::size_t position, const Sonvale::Track& record, WriteContext& w)
{
    if (auto* chain = w.session.trackInsertChain (position))
    {
        auto e = writeChain ("EffectChain", *chain, nullptr);
        if (reverbWouldMove (record, *chain))
        {
            if (e == nullptr)
                e = chainElement ("EffectChain", *chain, nullptr);
            e->setAttribute (keepsTrackReverb, 1);
        }
        track.add (std::move (e));
    }

    const auto effects = w.session.noteEffects (position);
    if (effects.empty())
        return;
    auto* list = track.add ("NoteEffectChain");
    for (const auto& fx : effects)
    {
        auto* e = list->createNewChildElement ("NoteEffect");
        e->setAttribute ("pluginId", fx.pluginId);
        e->setAttribute ("name", fx.name);
        e->setAttribute ("manufacturer", fx.manufacturer);
        if (fx.instance != nullptr)
            e->setAttribute ("state", liveStateText (*fx.instance));
    }
}

void readTrackInsertChain (const juce::XmlElement& track, std::size_t position, Sonvale::Track& record, ReadContext& r)
{
    auto* chain = r.session.trackInsertChain (position);
    if (chain == nullptr)
        return;
    const auto* element = firstChildTagged (track, "EffectChain");
    rebuildChain (r, *chain, element, { true, record.id });

    // An older session's track reverb moves to the front of the chain with the track's settings.
    const bool kept = element != nullptr && readFlag (*element, keepsTrackReverb, false);
    if (! kept && reverbWouldMove (record, *chain))
        if (auto* reverb = chain->insertEffect ("Reverb", 0))
        {
            reverb->setParameter (0, record.reverbSize);
            reverb->setParameter (1, record.reverbMix);
        }
    r.session.effectChainRestored (*chain);
}

void readTrackNoteEffects (const juce::XmlElement& track, std::size_t position, Sonvale::Track&, ReadContext& r)
{
    r.session.clearNoteEffects (position);
    const auto* list = firstChildTagged (track, "NoteEffectChain");
    if (list == nullptr)
        return;
    const double rate = r.session.currentSampleRate() > 0.0 ? r.session.currentSampleRate() : 44100.0;
    const int block = r.session.currentBlockSize() > 0 ? r.session.currentBlockSize() : 512;
    for (const auto* e : list->getChildIterator())
    {
        if (! isTag (*e, "NoteEffect"))
            continue;
        const auto pluginId = e->getStringAttribute ("pluginId");
        juce::PluginDescription description;
        // Note effects run in process; one whose plug-in is missing is dropped.
        if (pluginId.isEmpty() || ! r.session.findKnownPlugin (pluginId, description))
            continue;
        juce::String error;
        auto instance = r.session.createPluginInstance (description, rate, block, error);
        if (instance == nullptr)
            continue;
        instance->prepareToPlay (rate, block);
        const auto stateText = e->getStringAttribute ("state");
        if (stateText.isNotEmpty())
        {
            juce::MemoryBlock state;
            state.fromBase64Encoding (stateText);
            applyHostedPluginState (*instance, state);
        }
        r.session.appendNoteEffect (position, std::move (instance), pluginId, e->getStringAttribute ("name"),
                                    e->getStringAttribute ("manufacturer"));
    }
}

// --- the chains at the root ---

// A load keeps a chain whose element is absent, and an empty chain writes
// none; an undo step's document (Duplicate) holds the empty chain's element,
// so undoing back past the chain's first effect empties it.
static std::unique_ptr<juce::XmlElement> writeRootChain (const char* tag, AirwindowsEffectChain& chain, const WriteContext& w)
{
    auto e = writeChain (tag, chain, nullptr);
    if (e == nullptr && w.context == StateSaveContext::Duplicate)
        e = chainElement (tag, chain, nullptr);
    return e;
}

void writeMasterEffectChain (ChildSink& root, WriteContext& w)
{
    if (auto* chain = w.session.masterEffectChain())
        root.add (writeRootChain ("MasterEffectChain", *chain, w));
}

void readMasterEffectChain (const juce::XmlElement& element, ReadContext& r)
{
    if (auto* chain = r.session.masterEffectChain())
    {
        rebuildChain (r, *chain, &element, { true, -1 });
        r.session.effectChainRestored (*chain);
    }
}

void writeTrackBusEffectChain (ChildSink& root, WriteContext& w)
{
    if (auto* chain = w.session.trackBusEffectChain())
        root.add (writeRootChain ("TrackBusEffectChain", *chain, w));
}

void readTrackBusEffectChain (const juce::XmlElement& element, ReadContext& r)
{
    if (auto* chain = r.session.trackBusEffectChain())
    {
        rebuildChain (r, *chain, &element, { false, -3 });
        r.session.effectChainRestored (*chain);
    }
}

void writeSampleEffectChains (ChildSink& root, WriteContext& w)
{
    w.session.forEachSampleEffectChain ([&root] (const juce::String& path, AirwindowsEffectChain& chain) {
        root.add (writeChain ("SampleEffectChain", chain, &path));
    });
}

void readSampleEffectChain (const juce::XmlElement& element, ReadContext& r)
{
    const auto path = element.getStringAttribute ("path");
    if (path.isEmpty())
        return;
    auto* chain = r.session.sampleEffectChainFor (path);
    if (chain == nullptr)
        return;
    float rate = 44100.0f;
    if (! r.session.tracks().empty())
        if (const auto* first = r.session.trackInsertChain (0); first != nullptr && first->getSampleRate() > 0.0f)
            rate = first->getSampleRate();
    r.session.emptyEffectChain (*chain);
    chain->setSampleRate (rate, 0);
    rebuildChain (r, *chain, &element, { false, 0 });
    r.session.effectChainRestored (*chain);
}
} // namespace zibro::state
