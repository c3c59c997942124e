// Effect chains in the state document against a session of plain chains:
// entries, ids and counters and placeholders for plug-ins that cannot be
// loaded survive a load and a save.

#include "EffectChainSession.h"

#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "state/StateSerializer.h"

#include <gtest/gtest.h>

using namespace zibrotest;

// A session with a built-in effect, a placeholder for a plug-in that cannot be loaded, a graph
// entry, a bus chain and sample chains is saved, and its XML is checked element by element. The
// same document is then restored into a second session that holds other entries, and what that
// session saves is compared with the first document as text. So `doc` serves as both the input and
// the yardstick, and the later steps rely on the state the earlier ones left in `b`. The last
// steps check where the chains stand among the root's children and that the other save contexts
// write the master chain alike.
TEST (EffectChainDocument, EntriesAndAMissingPlugInSurviveALoadAndASaveUnchanged)
{
    ChainSession a;
    a.master.addEffect ("Saturation")->setParameter (1, 0.75f);
    a.master.effects[0].bypassed = true;
    juce::MemoryBlock state ("opaque plug-in state", 20);
    addPlaceholder (a.master, "VST3-Missing-1234", state, 2);
    addGraphEntry (a.master, "Inner", "My Patch", "wide");
    a.bus.addEffect ("StereoWidth");
    a.sampleEffectChainFor ("/samples/kick.wav")->addEffect ("Gain");
    a.sampleEffectChainFor ("/samples/empty.wav"); // no entries, no element
    // The three entries hold ids 0, 1 and 2, so a counter worked out from them would be 3. Setting
    // 12 shows that the counter itself is saved and restored.
    a.master.setNextEffectId (12);

    // `doc` owns every element pointed to below. `master` is read again in the last loop, so the
    // document has to live until the end of the test.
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
    // 0.75 has an exact binary form, so the float parameter still equals the double literal after
    // passing through text. A value such as 0.1 would not pass this comparison.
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
    // Counting every sample chain, and not just looking one up, shows that the chain made for
    // empty.wav left no element behind.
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
    // Three entries went in and three were there before, so appending would give 6, but a restore
    // that did nothing would also give 3. The checks on the entries below tell those apart.
    ASSERT_EQ (b.master.effects.size(), 3u);
    EXPECT_EQ (ids (b.master), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (b.master.peekNextEffectId(), 12);
    EXPECT_TRUE (b.master.effects[0].isBypassed());
    EXPECT_FLOAT_EQ (b.master.effects[0].airwindows->getParameter (1), 0.75f);
    const auto& kept = b.master.effects[1];
    // No plug-in instance exists, yet the state bytes, name and sidechain source stay on the
    // entry. The next save needs them to write the same element again.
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
    // One each for the master, bus and kick.wav chains, the three chain elements in the document.
    EXPECT_EQ (b.restoredChains, 3);

    // The second save writes every chain exactly as the first did.
    const auto again = saved (b);
    for (const char* tag : { "MasterEffectChain", "TrackBusEffectChain", "SampleEffectChain" })
        EXPECT_EQ (text (again->getChildByName (tag)), text (doc->getChildByName (tag))) << tag;

    // Their place among the root's children.
    const auto placed = StateSerializer::restoreDocument (
        b, *document ("<CCAutomation track=\"0\"/><MasterAutomation/>"), StateSaveContext::Project);
    // This document holds no chain elements, and the chains restored earlier are still in `b` for
    // the save that follows.
    ASSERT_EQ (placed, StateSerializer::LoadOutcome::restored);
    juce::StringArray tags;
    const auto withAutomation = saved (b);
    for (const auto* c : withAutomation->getChildIterator())
        if (c->getTagName().contains ("Automation") || c->getTagName().contains ("EffectChain"))
            tags.add (c->getTagName());
    // The input listed CCAutomation before MasterAutomation, and the save puts them at opposite
    // ends, so the order comes from the writer and not from the loaded document.
    EXPECT_EQ (tags.joinIntoString (" "),
               "MasterAutomation MasterEffectChain TrackBusEffectChain SampleEffectChain CCAutomation");

    // Every context writes the chains, presets too.
    for (const auto context : { StateSaveContext::Preset, StateSaveContext::Duplicate, StateSaveContext::Unspecified })
        EXPECT_EQ (text (saved (b, context)->getChildByName ("MasterEffectChain")), text (master));
}
