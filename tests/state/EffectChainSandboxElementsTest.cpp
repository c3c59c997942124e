// Effect chains in the state document against a session of plain chains:
// sandboxed loads with their saved ids, and the chains at the root and of
// samples.

#include "EffectChainSession.h"

#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "state/StateSerializer.h"

#include <gtest/gtest.h>

using namespace zibrotest;

TEST (EffectChainDocument, SandboxedLoadsStartWithTheEntriesSavedIds)
{
    ChainSession s;
    s.sandbox = true;
    const juce::MemoryBlock state ("abc", 3);
    const auto entry = [&] (int id) {
        return "<VST3Effect pluginId=\"fx.sandboxed\" name=\"Sandboxed\" effectId=\"" + juce::String (id) + "\" state=\""
               + state.toBase64Encoding() + "\"/>";
    };
    readTrackWithId (s, "<Track id=\"7\"><EffectChain>" + entry (3) + "<Effect name=\"NoSuchEffect\"/>" + entry (8) + "</EffectChain></Track>",
                     7);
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
    setTracks (s, { 0 });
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
    readTrackWithId (s, "<Track/>", 0);
    EXPECT_TRUE (s.insert[0].effects.empty());
}
