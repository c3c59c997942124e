// Effect chains and note effects of a real processor through the state
// document: the fixture plug-ins in process, the chains at the root through
// the whole document, a track's chains through the Track element's hooks on
// a hand-made element.

#include "processor/PluginHosting.h"
#include "processor/Recording.h"
#include "processor/TrackEffectChains.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"

#include "state/processor/ChainStateRig.h"
#include "support/KnownFixture.h"
#include "support/ScopedTempHome.h"
#include "effects/EffectChain.h"
#include "preferences/UserPreferences.h"

#include "processor/NoteEffect.h"

#include <gtest/gtest.h>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::hostedEffectAt;
using zibrotest::knowFixture;
using zibrotest::oneLine;
using zibrotest::restoreTrackChains;
using zibrotest::trackChainsOf;
using zibrotest::firstParameter;
using zibrotest::parameterOfState;
using zibrotest::restoreDocument;
using zibrotest::savedDocument;

void pump (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (ChainState, InProcessPlugInsTravelToASecondProcessor)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    a.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    const auto gain = knowFixture (a, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    const auto late = knowFixture (a, ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty() && late.name.isNotEmpty());
    const int trackId = zibrotest::trackIdAt (a, 1);

    // Track 1: a plug-in, a built-in, a note effect.
    auto& chain = a.getTrackEffectChains().getTrackEffectChain (1);
    chain.addVST3Effect (hostedEffectAt (a, gain, 0.25f), gain.createIdentifierString(), gain.name, gain.manufacturerName, {});
    chain.effects[0].bypassed = true;
    ASSERT_NE (chain.addEffect ("Gain"), nullptr);
    a.getPluginHosting().addNoteEffectInstance (trackId, 0, hostedEffectAt (a, gain, 0.6f), gain.createIdentifierString(), gain.name,
                             gain.manufacturerName);
    // The master chain: a plug-in with latency and one that is not installed.
    a.getTrackEffectChains().getMasterChain().addVST3Effect (hostedEffectAt (a, late, 0.4f), late.createIdentifierString(), late.name, {}, {});
    a.getTrackEffectChains().getMasterChain().addVST3Effect (nullptr, "VST3-NotInstalled", "Gone", "Elsewhere", juce::MemoryBlock ("kept", 4));

    const auto track = trackChainsOf (a, 1);
    const auto* saved = track->getChildByName ("EffectChain");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildElement (0)->getStringAttribute ("bypassed"), "1");
    EXPECT_NEAR (parameterOfState (a, gain, saved->getChildElement (0)->getStringAttribute ("state")), 0.25f, 1e-6f);
    const auto* notes = track->getChildByName ("NoteEffectChain");
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->getNumChildElements(), 1);
    EXPECT_NEAR (parameterOfState (a, gain, notes->getChildElement (0)->getStringAttribute ("state")), 0.6f, 1e-6f);
    const auto doc = savedDocument (a);
    ASSERT_NE (doc, nullptr);

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    knowFixture (b, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    knowFixture (b, ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH);
    const int bTrackId = zibrotest::trackIdAt (b, 1);
    b.getPluginHosting().addNoteEffectInstance (bTrackId, 0, hostedEffectAt (b, gain, 0.9f), gain.createIdentifierString(), gain.name, {});
    // A note effect whose plug-in is not installed is dropped.
    track->getChildByName ("NoteEffectChain")->createNewChildElement ("NoteEffect")->setAttribute ("pluginId", "VST3-NotInstalled");
    restoreTrackChains (b, *track, 1);
    auto& restored = b.getTrackEffectChains().getTrackEffectChain (1);
    ASSERT_EQ (restored.effects.size(), 2u);
    ASSERT_NE (restored.effects[0].hosted, nullptr);
    EXPECT_FALSE (zibrotest::runsInWorker (restored.effects[0].hosted.get()));
    EXPECT_NEAR (firstParameter (restored.effects[0].hosted.get()), 0.25f, 1e-6f);
    EXPECT_TRUE (restored.effects[0].isBypassed());
    EXPECT_EQ (restored.effects[0].stableId, chain.effects[0].stableId);
    EXPECT_EQ (restored.effects[1].airwindows->name, "Gain");
    ASSERT_EQ (b.getPluginHosting().getNoteEffectCount (bTrackId), 1); // the note effects are replaced, not added to
    EXPECT_NEAR (firstParameter (b.getPluginHosting().getNoteEffect (bTrackId, 0)->instance.get()), 0.6f, 1e-6f);

    // The master chain through the whole document: the latency follows once
    // the message thread runs, the missing plug-in comes back as it was saved.
    restoreDocument (b, *doc);
    auto& master = b.getTrackEffectChains().getMasterChain();
    ASSERT_EQ (master.effects.size(), 2u);
    EXPECT_NEAR (firstParameter (master.effects[0].hosted.get()), 0.4f, 1e-6f);
    EXPECT_EQ (master.effects[1].hosted, nullptr);
    // The track's restored plug-in records its parameter changes again.
    EXPECT_NE (b.getRecording().getEffectParamRecorder (bTrackId, 0), nullptr);
    pump();
    EXPECT_EQ (b.getLatencySamples(), 64);
    const auto again = savedDocument (b);
    EXPECT_EQ (oneLine (again->getChildByName ("MasterEffectChain")->getChildElement (1)),
               oneLine (doc->getChildByName ("MasterEffectChain")->getChildElement (1)));
}
