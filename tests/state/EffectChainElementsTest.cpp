// Effect chains in the state document against a session of plain chains:
// entries, ids and counters, placeholders for plug-ins that cannot be loaded,
// built-in parameters, bypass and registry names.

#include "EffectChainSession.h"

#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "effects/library/AirwinRegistry.h"
#include "graph/GraphDoc.h"
#include "state/StateSerializer.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

using namespace zibrotest;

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
