// Effect chains in the state document against a session of plain chains:
// entries, ids and counters, placeholders for plug-ins that cannot be loaded,
// the track reverb's migration into the chain, and the chains at the root.

#include "FakeSession.h"

#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "effects/library/AirwinRegistry.h"
#include "graph/GraphDoc.h"
#include "state/StateSerializer.h"
#include "state/TrackChildren.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace zibrotest;

namespace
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

    ChainSession() { AirwinRegistry::completeRegistry(); }

    AirwindowsEffectChain* trackInsertChain (std::size_t position) override
    {
        return position < insert.size() ? &insert[position] : nullptr;
    }
    AirwindowsEffectChain* masterEffectChain() override { return &master; }
    AirwindowsEffectChain* trackBusEffectChain() override { return &bus; }
    void forEachSampleEffectChain (const std::function<void (const juce::String&, AirwindowsEffectChain&)>& visit) override
    {
        for (auto& [path, chain] : samples)
            visit (path, *chain);
    }
    AirwindowsEffectChain* sampleEffectChainFor (const juce::String& path) override
    {
        auto& chain = samples[path];
        if (chain == nullptr)
            chain = std::make_unique<AirwindowsEffectChain>();
        return chain.get();
    }
    void effectChainRestored (AirwindowsEffectChain&) override { ++restoredChains; }
    bool findKnownPlugin (const juce::String& pluginId, juce::PluginDescription& found) override
    {
        if (pluginId != "fx.sandboxed")
            return false;
        found.name = "Sandboxed";
        return true;
    }
    bool sandboxRestoredChainEffect (int) override { return sandbox; }
    void startSandboxedChainEffectLoad (int chainId, int effectId, const juce::PluginDescription&,
                                        const juce::MemoryBlock& state) override
    {
        bool waiting = false;
        for (auto* chain : { &master, &bus, &insert[0], &insert[1], &insert[2] })
            if (const auto* e = chain->getChainEffectById (effectId); e != nullptr && e->hosted == nullptr)
                waiting = waiting || e->pluginState == state;
        loads.push_back ({ chainId, effectId, waiting, state });
    }
};

std::unique_ptr<juce::XmlElement> document (const juce::String& children)
{
    return xml ("<SonvaleState stateVersion=\"1\">" + children + "</SonvaleState>");
}

std::unique_ptr<juce::XmlElement> saved (ChainSession& s, StateSaveContext context = StateSaveContext::Project)
{
    return StateSerializer::createDocument (s, context, false);
}

juce::String text (const juce::XmlElement* e)
{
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

// Reads one Track element's chain into the insert chain at position 0.
void readTrack (ChainSession& s, const juce::String& trackXml, Sonvale::Track& record,
                StateSaveContext context = StateSaveContext::Project)
{
    const auto track = xml (trackXml);
    zibro::state::ReadContext r { s, context };
    const Sonvale::editing::ScopedNoteLock lock (s.lock);
    zibro::state::readTrackInsertChain (*track, 0, record, r);
    zibro::state::readTrackNoteEffects (*track, 0, record, r);
}

// The Track element's chain children as the session's insert chain at position 0 writes them.
juce::String writtenTrack (ChainSession& s, const Sonvale::Track& record)
{
    zibro::state::WriteContext w { s, StateSaveContext::Project, false };
    zibro::state::ChildSink children;
    zibro::state::writeTrackEffectChains (children, 0, record, w);
    juce::XmlElement track ("Track");
    children.moveInto (track);
    return text (&track);
}
} // namespace

TEST (EffectChainDocument, EntriesAndAMissingPlugInSurviveALoadAndASaveUnchanged)
{
    ChainSession a;
    a.master.addEffect ("Saturation")->setParameter (1, 0.75f);
    a.master.effects[0].bypassed = true;
    juce::MemoryBlock state ("opaque plug-in state", 20);
    auto missing = placeholder ("VST3-Missing-1234", state);
    missing.sidechainSourceTrackId = 2;
    a.master.addEffect (std::move (missing));
    AirwindowsEffectChain::Entry graph;
    graph.kind = AirwindowsEffectChain::Kind::nodeGraph;
    graph.graphDoc = std::make_shared<Sonvale::grid::GraphDoc>();
    graph.graphDoc->name = "Inner";
    graph.graphName = "My Patch";
    graph.graphDescription = "wide";
    a.master.addEffect (std::move (graph));
    a.bus.addEffect ("StereoWidth");
    a.sampleEffectChainFor ("/samples/kick.wav")->addEffect ("Gain");
    a.sampleEffectChainFor ("/samples/empty.wav"); // no entries, no element
    a.master.setNextEffectId (12);

    const auto doc = saved (a);
    const auto* master = doc->getChildByName ("MasterEffectChain");
    ASSERT_NE (master, nullptr);
    EXPECT_EQ (master->getStringAttribute ("nextEffectId"), "12");
    ASSERT_EQ (master->getNumChildElements(), 3);
    const auto* fx = master->getChildElement (0);
    EXPECT_EQ (fx->getTagName(), "Effect");
    EXPECT_EQ (fx->getStringAttribute ("name"), "Saturation");
    EXPECT_EQ (fx->getStringAttribute ("bypassed"), "1");
    EXPECT_EQ (fx->getStringAttribute ("effectId"), "0");
    EXPECT_EQ (fx->getIntAttribute ("nParams"), 3);
    EXPECT_DOUBLE_EQ (fx->getDoubleAttribute ("p1"), 0.75);
    const auto* hosted = master->getChildElement (1);
    EXPECT_EQ (hosted->getTagName(), "VST3Effect");
    EXPECT_EQ (hosted->getStringAttribute ("sidechainSourceTrackId"), "2");
    EXPECT_EQ (hosted->getStringAttribute ("state"), state.toBase64Encoding());
    const auto* patch = master->getChildElement (2);
    EXPECT_EQ (patch->getTagName(), "NodeGraphEffect");
    EXPECT_EQ (patch->getStringAttribute ("name"), "My Patch");
    ASSERT_NE (patch->getChildByName ("Graph"), nullptr);
    EXPECT_NE (doc->getChildByName ("TrackBusEffectChain"), nullptr);
    int sampleChains = 0;
    for (const auto* c : doc->getChildIterator())
        if (c->getTagName() == "SampleEffectChain")
        {
            ++sampleChains;
            EXPECT_EQ (c->getStringAttribute ("path"), "/samples/kick.wav");
        }
    EXPECT_EQ (sampleChains, 1);

    // Into a session whose chains held other entries: they are replaced whole.
    ChainSession b;
    b.master.addEffect ("Gain");
    b.master.addEffect ("Gain");
    b.master.addEffect ("Gain");
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    ASSERT_EQ (b.master.effects.size(), 3u);
    EXPECT_EQ (ids (b.master), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (b.master.peekNextEffectId(), 12);
    EXPECT_TRUE (b.master.effects[0].isBypassed());
    EXPECT_FLOAT_EQ (b.master.effects[0].airwindows->getParameter (1), 0.75f);
    const auto& kept = b.master.effects[1];
    EXPECT_EQ (kept.hosted, nullptr);
    EXPECT_EQ (kept.pluginState, state);
    EXPECT_EQ (kept.pluginName, "Missing Verb");
    EXPECT_EQ (kept.sidechainSourceTrackId.load(), 2);
    const auto& restoredGraph = b.master.effects[2];
    ASSERT_NE (restoredGraph.graphDoc, nullptr);
    EXPECT_EQ (restoredGraph.graphDoc->name, "Inner");
    EXPECT_EQ (restoredGraph.graphDescription, "wide");
    EXPECT_NE (restoredGraph.graphEngine, nullptr);
    EXPECT_EQ (names (b.bus), (std::vector<juce::String> { "StereoWidth" }));
    ASSERT_EQ (b.samples.count ("/samples/kick.wav"), 1u);
    EXPECT_EQ (b.restoredChains, 3);

    // The second save writes every chain exactly as the first did.
    const auto again = saved (b);
    for (const char* tag : { "MasterEffectChain", "TrackBusEffectChain", "SampleEffectChain" })
        EXPECT_EQ (text (again->getChildByName (tag)), text (doc->getChildByName (tag))) << tag;

    // Their place among the root's children.
    const auto placed = StateSerializer::restoreDocument (
        b, *document ("<CCAutomation track=\"0\"/><MasterAutomation/>"), StateSaveContext::Project);
    ASSERT_EQ (placed, StateSerializer::LoadOutcome::restored);
    juce::StringArray tags;
    const auto withAutomation = saved (b);
    for (const auto* c : withAutomation->getChildIterator())
        if (c->getTagName().contains ("Automation") || c->getTagName().contains ("EffectChain"))
            tags.add (c->getTagName());
    EXPECT_EQ (tags.joinIntoString (" "),
               "MasterAutomation MasterEffectChain TrackBusEffectChain SampleEffectChain CCAutomation");

    // Every context writes the chains, presets too.
    for (const auto context : { StateSaveContext::Preset, StateSaveContext::Duplicate, StateSaveContext::Unspecified })
        EXPECT_EQ (text (saved (b, context)->getChildByName ("MasterEffectChain")), text (master));
}

TEST (EffectChainDocument, SavedIdsPairWithTheEntriesTheirElementsMade)
{
    struct Case
    {
        const char* what;
        int counterBefore;
        const char* chain;
        std::vector<int> ids;
        int counterAfter;
    };
    const Case cases[] = {
        { "saved ids as they were, the counter past the largest", 0,
          "<MasterEffectChain nextEffectId=\"3\"><Effect name=\"Gain\" effectId=\"0\"/><Effect name=\"Gain\" effectId=\"5\"/>"
          "<Effect name=\"Gain\" effectId=\"2\"/></MasterEffectChain>",
          { 0, 5, 2 }, 6 },
        { "no entries: the counter never goes down", 9, "<MasterEffectChain nextEffectId=\"4\"/>", {}, 9 },
        { "an unknown effect takes no id from the ones after it", 0,
          "<MasterEffectChain nextEffectId=\"10\"><Effect name=\"Gain\" effectId=\"7\"/><Effect name=\"NoSuchEffect\" effectId=\"8\"/>"
          "<Effect name=\"\" effectId=\"11\"/><Effect name=\"Gain\" effectId=\"9\"/></MasterEffectChain>",
          { 7, 9 }, 10 },
        { "an entry without a saved id takes a fresh one no saved id claims", 0,
          "<MasterEffectChain><Effect name=\"Gain\"/><Effect name=\"Gain\" effectId=\"0\"/><Effect name=\"Gain\" effectId=\"1\"/>"
          "</MasterEffectChain>",
          { 2, 0, 1 }, 5 },
        { "a repeated saved id goes to the first entry only", 0,
          "<MasterEffectChain><Effect name=\"Gain\" effectId=\"4\"/><Effect name=\"Gain\" effectId=\"4\"/></MasterEffectChain>",
          { 4, 1 }, 5 },
        { "other children do not count", 0,
          "<MasterEffectChain><Note/><Effect name=\"Gain\" effectId=\"3\"/></MasterEffectChain>", { 3 }, 4 },
        { "ids and counters beyond the bound read as absent", 0,
          "<MasterEffectChain nextEffectId=\"2147483647\"><Effect name=\"Gain\" effectId=\"2147483647\"/></MasterEffectChain>",
          { 0 }, 1 << 30 },
        { "a placeholder keeps its saved id", 2,
          "<MasterEffectChain><VST3Effect pluginId=\"gone\" effectId=\"40\" state=\"3.abc\"/></MasterEffectChain>", { 40 },
          41 },
    };
    for (const auto& c : cases)
    {
        ChainSession s;
        s.master.setNextEffectId (c.counterBefore);
        StateSerializer::restoreDocument (s, *document (c.chain), StateSaveContext::Project);
        EXPECT_EQ (ids (s.master), c.ids) << c.what;
        EXPECT_EQ (s.master.peekNextEffectId(), c.counterAfter) << c.what;
        // Later entries never repeat a restored id.
        const int next = s.master.addEffect (AirwindowsEffectChain::Entry {});
        for (const int id : c.ids)
            EXPECT_NE (next, id) << c.what;
    }
}

TEST (EffectChainDocument, BuiltInParametersAndBypass)
{
    ChainSession s;
    const auto reference = AirwindowsEffect::create ("Saturation", 44100.0f);
    ASSERT_NE (reference, nullptr);
    ASSERT_EQ (reference->nParams, 3);
    struct Case
    {
        const char* what;
        const char* attributes;
        std::array<float, 3> values;
    };
    const float d1 = reference->getParameter (1), d2 = reference->getParameter (2);
    const Case cases[] = {
        { "more nParams than the effect has", "nParams=\"9\" p0=\"0.1\" p1=\"0.2\" p2=\"0.3\" p3=\"0.4\"", { 0.1f, 0.2f, 0.3f } },
        { "fewer: the rest keep the new effect's values", "nParams=\"1\" p0=\"0.1\" p1=\"0.2\"", { 0.1f, d1, d2 } },
        { "absent nParams: every parameter, missing ones at their values", "p0=\"0.1\" p2=\"0.3\"", { 0.1f, d1, 0.3f } },
        { "values clamp to 0..1", "p0=\"1.5\" p1=\"-0.2\"", { 1.0f, 0.0f, d2 } },
        { "nParams 0 sets nothing", "nParams=\"0\" p0=\"0.9\"", { reference->getParameter (0), d1, d2 } },
    };
    for (const auto& c : cases)
    {
        StateSerializer::restoreDocument (
            s, *document (juce::String ("<MasterEffectChain><Effect name=\"Saturation\" bypassed=\"1\" ") + c.attributes + "/></MasterEffectChain>"),
            StateSaveContext::Project);
        ASSERT_EQ (s.master.effects.size(), 1u) << c.what;
        EXPECT_TRUE (s.master.effects[0].isBypassed());
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ (s.master.effects[0].airwindows->getParameter (k), c.values[(std::size_t) k]) << c.what << " p" << k;
    }
}

TEST (EffectChainDocument, TrackReverbMovesIntoTheChainOnce)
{
    struct Case
    {
        const char* what;
        float mix;
        const char* chain;
        std::vector<juce::String> names;
    };
    const Case cases[] = {
        { "a mix above 0.001 and no chain", 0.5f, "", { "Reverb" } },
        { "in front of the saved entries", 0.5f, "<EffectChain><Effect name=\"Gain\"/></EffectChain>", { "Reverb", "Gain" } },
        { "a Reverb anywhere in the chain stays the only one", 0.5f,
          "<EffectChain><Effect name=\"Gain\"/><Effect name=\"Reverb\"/></EffectChain>", { "Gain", "Reverb" } },
        { "a mix of 0.001 or less adds none", 0.0005f, "", {} },
    };
    for (const auto& c : cases)
    {
        ChainSession s;
        s.insert[0].addEffect ("Saturation"); // replaced by the load
        Sonvale::Track record (4);
        record.reverbMix = c.mix;
        record.reverbSize = 0.8f;
        readTrack (s, juce::String ("<Track id=\"4\">") + c.chain + "</Track>", record);
        EXPECT_EQ (names (s.insert[0]), c.names) << c.what;
        if (! c.names.empty() && c.names.front() == "Reverb")
        {
            EXPECT_FLOAT_EQ (s.insert[0].effects[0].airwindows->getParameter (0), 0.8f);
            EXPECT_FLOAT_EQ (s.insert[0].effects[0].airwindows->getParameter (1), 0.5f);
        }
    }

    // The migrated reverb takes an id that no saved entry holds.
    ChainSession s;
    Sonvale::Track record (0);
    record.reverbMix = 0.3f;
    readTrack (s, "<Track><EffectChain nextEffectId=\"2\"><Effect name=\"Gain\" effectId=\"5\"/></EffectChain></Track>", record);
    EXPECT_EQ (ids (s.insert[0]), (std::vector<int> { 6, 5 }));
}

TEST (EffectChainDocument, ATrackReverbMixBesideAChainWithoutReverbComesBackAsItWas)
{
    // The track's own reverb plays beside such a chain; a saved session must
    // not turn it into a chain "Reverb".
    struct Case
    {
        const char* what;
        float mix;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        { "an empty chain", 0.5f, {} },
        { "a chain of other effects", 0.4f, { "Gain", "Saturation" } },
        { "a bypassed Reverb is the track's reverb", 0.4f, { "Gain", "Reverb" } },
        { "no mix", 0.0f, { "Gain" } },
    };
    for (const auto& c : cases)
    {
        ChainSession a;
        for (const auto& name : c.chain)
            ASSERT_NE (a.insert[0].addEffect (name), nullptr) << c.what;
        if (! a.insert[0].effects.empty())
            a.insert[0].effects.back().bypassed = true;
        Sonvale::Track record (3);
        record.reverbMix = c.mix;
        record.reverbSize = 0.7f;
        const auto first = writtenTrack (a, record);

        ChainSession b;
        Sonvale::Track restored (record);
        readTrack (b, first, restored);
        EXPECT_EQ (names (b.insert[0]), names (a.insert[0])) << c.what;
        EXPECT_EQ (ids (b.insert[0]), ids (a.insert[0])) << c.what;
        EXPECT_EQ (writtenTrack (b, restored), first) << c.what;
    }

    // Byte for byte as before where nothing could have moved: no chain and no
    // mix writes nothing, a chain holding a "Reverb" only its entries.
    ChainSession quiet;
    EXPECT_EQ (writtenTrack (quiet, Sonvale::Track (0)), "<Track/>");
    ChainSession withReverb;
    withReverb.insert[0].addEffect ("Reverb");
    Sonvale::Track mixed (0);
    mixed.reverbMix = 0.5f;
    EXPECT_EQ (xml (writtenTrack (withReverb, mixed))->getChildByName ("EffectChain")->getNumAttributes(), 1);
}

TEST (EffectChainDocument, BuiltInsHandedInAsObjectsSaveUnderTheirRegistryNames)
{
    // Most built-ins show a display name that is not their registry name
    // ("Stereo Width" for "StereoWidth"); only the registry name loads again.
    zibrotest::ScopedTempHome home;
    EffectRegistry::initAirwindowsRegistry();
    ChainSession a;
    std::vector<juce::String> registered;
    for (const auto& record : AirwinRegistry::registry)
    {
        AirwindowsEffectChain::Entry e;
        e.builtIn = AirwinRegistry::create (record.name);
        ASSERT_NE (e.builtIn, nullptr) << record.name;
        for (int k = 0; k < e.builtIn->getNumParameters(); ++k)
            e.builtIn->setParameter (k, 0.25f + 0.5f * (float) ((k * 7) % 5) / 4.0f);
        a.master.addEffect (std::move (e));
        registered.push_back (record.name);
    }
    ASSERT_GT (registered.size(), 20u);

    const auto doc = saved (a);
    ChainSession b;
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    EXPECT_EQ (names (b.master), registered);
    ASSERT_EQ (b.master.effects.size(), a.master.effects.size());
    for (std::size_t i = 0; i < a.master.effects.size(); ++i)
    {
        const auto* was = a.master.effects[i].builtInEffect();
        const auto* now = b.master.effects[i].builtInEffect();
        ASSERT_NE (now, nullptr) << registered[i];
        for (int k = 0; k < was->getNumParameters(); ++k)
            EXPECT_FLOAT_EQ (now->getParameter (k), was->getParameter (k)) << registered[i] << " p" << k;
    }
    EXPECT_EQ (text (saved (b)->getChildByName ("MasterEffectChain")), text (doc->getChildByName ("MasterEffectChain")));
}

TEST (EffectChainDocument, SandboxedLoadsStartWithTheEntriesSavedIds)
{
    ChainSession s;
    s.sandbox = true;
    const juce::MemoryBlock state ("abc", 3);
    const auto entry = [&] (int id) {
        return "<VST3Effect pluginId=\"fx.sandboxed\" name=\"Sandboxed\" effectId=\"" + juce::String (id) + "\" state=\""
               + state.toBase64Encoding() + "\"/>";
    };
    Sonvale::Track record (7);
    readTrack (s, "<Track id=\"7\"><EffectChain>" + entry (3) + "<Effect name=\"NoSuchEffect\"/>" + entry (8) + "</EffectChain></Track>",
               record);
    StateSerializer::restoreDocument (s, *document ("<MasterEffectChain>" + entry (0) + "</MasterEffectChain>"
                                                    "<TrackBusEffectChain>" + entry (1) + "</TrackBusEffectChain>"),
                                      StateSaveContext::Project);
    // The track chain loads under the track's id, the master chain as -1; the
    // bus chain never uses the worker (nothing can load it in process here, so
    // it waits as a placeholder).
    ASSERT_EQ (s.loads.size(), 3u);
    EXPECT_EQ (s.loads[0].chainId, 7);
    EXPECT_EQ (s.loads[0].effectId, 3);
    EXPECT_EQ (s.loads[1].effectId, 8);
    EXPECT_EQ (s.loads[2].chainId, -1);
    EXPECT_EQ (s.loads[2].effectId, 0);
    for (const auto& load : s.loads)
    {
        EXPECT_TRUE (load.entryWaiting);
        EXPECT_EQ (load.state, state);
    }
    ASSERT_EQ (s.bus.effects.size(), 1u);
    EXPECT_EQ (s.bus.effects[0].hosted, nullptr);
    EXPECT_EQ (s.bus.effects[0].stableId, 1);
    // Saving while they wait writes the state they wait with.
    const auto doc = saved (s);
    EXPECT_EQ (doc->getChildByName ("MasterEffectChain")->getChildElement (0)->getStringAttribute ("state"),
               state.toBase64Encoding());
}

TEST (EffectChainDocument, ChainsWithoutTheirElementStayAndSampleChainsFollowTheirPath)
{
    ChainSession s;
    s.master.addEffect ("Gain");
    s.insert[0].setSampleRate (48000.0f, 256);
    s.trackList = { Sonvale::Track (0) };
    StateSerializer::restoreDocument (s,
                                      *document ("<SampleEffectChain path=\"\"><Effect name=\"Gain\"/></SampleEffectChain>"
                                                 "<SampleEffectChain path=\"/a.wav\" nextEffectId=\"3\"><Effect name=\"Reverb\"/>"
                                                 "</SampleEffectChain>"),
                                      StateSaveContext::Project);
    EXPECT_EQ (names (s.master), (std::vector<juce::String> { "Gain" }));
    ASSERT_EQ (s.samples.size(), 1u);
    const auto& chain = *s.samples.at ("/a.wav");
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "Reverb" }));
    EXPECT_EQ (chain.getSampleRate(), 48000.0f);
    EXPECT_EQ (chain.peekNextEffectId(), 3);

    // A node-graph effect without a name or a graph: "Patch", an empty document.
    StateSerializer::restoreDocument (s, *document ("<TrackBusEffectChain><NodeGraphEffect/></TrackBusEffectChain>"),
                                      StateSaveContext::Project);
    ASSERT_EQ (s.bus.effects.size(), 1u);
    EXPECT_EQ (s.bus.effects[0].graphName, "Patch");
    ASSERT_NE (s.bus.effects[0].graphDoc, nullptr);
    EXPECT_TRUE (s.bus.effects[0].graphDoc->nodes.empty());

    // An empty chain writes no element; a track without "EffectChain" ends empty.
    s.master.clear();
    EXPECT_EQ (saved (s)->getChildByName ("MasterEffectChain"), nullptr);
    s.insert[0].addEffect ("Gain");
    Sonvale::Track record (0);
    readTrack (s, "<Track/>", record);
    EXPECT_TRUE (s.insert[0].effects.empty());
}
