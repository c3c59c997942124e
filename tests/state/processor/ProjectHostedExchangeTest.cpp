// The processor's project state with hosted plug-ins: hosted effects coming
// back live or waiting with their state.

#include "processor/FileExchange.h"
#include "processor/PluginHosting.h"

#include "effects/EffectChain.h"
#include "model/Track.h"
#include "support/KnownFixture.h"
#include "support/ScopedTempHome.h"

#include "ExchangeTestHelpers.h"
#include "HostedExchangeRig.h"

#include <gtest/gtest.h>


namespace
{
using exchangetest::plugin;
using exchangetest::homeFile;

using zibrotest::knowFixture;
} // namespace

namespace
{
float gainOf (const AirwindowsEffectChain::Entry& e) { return e.hosted->getParameters()[0]->getValue(); }
} // namespace

TEST (ProjectStateExchange, HostedEffectsComeBackLiveOrWaitWithTheirState)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::String error;
    auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->getParameters()[0]->setValueNotifyingHost (0.25f);
    auto& chain = exchangetest::trackChainAt (p, 0);
    chain.addVST3Effect (std::move (instance), gain.createIdentifierString(), gain.name, gain.manufacturerName, {});
    chain.getChainEffect (0)->bypassed = true;
    const juce::MemoryBlock foreignState ("\x01\x02\x03", 3);
    chain.addVST3Effect (nullptr, "VST3-Elsewhere-1-2", "Elsewhere", "Someone", foreignState);
    chain.getChainEffect (1)->sidechainSourceTrackId = 2;

    // Capture: the live plug-in's own state; the waiting entry's stored state and sidechain.
    const auto copy = exchangetest::captureChain (chain);
    ASSERT_EQ (copy.effectChain.size(), 2u);
    using Record = Sonvale::Track::SerializedEffect;
    EXPECT_EQ (copy.effectChain[0].type, Record::typeVST3);
    EXPECT_EQ (copy.effectChain[0].pluginId, gain.createIdentifierString());
    EXPECT_TRUE (copy.effectChain[0].bypassed);
    EXPECT_GT (copy.effectChain[0].state.getSize(), 0u);
    EXPECT_EQ (copy.effectChain[1].name, "Elsewhere");
    EXPECT_EQ (copy.effectChain[1].manufacturer, "Someone");
    EXPECT_EQ (copy.effectChain[1].sidechainSourceTrackId, 2);
    EXPECT_EQ (copy.effectChain[1].state, foreignState);

    // Through the project file: the plug-in is created again with its state;
    // the one not installed waits with its state for the next save.
    const auto file = homeFile ("hosted.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));
    chain.clear();
    const int idsBefore = chain.peekNextEffectId();
    ASSERT_TRUE (p.getFileExchange().importFromZibroFile (file));
    ASSERT_EQ (chain.effects.size(), 2u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_NEAR (gainOf (chain.effects[0]), 0.25f, 1e-6f);
    EXPECT_TRUE (chain.effects[0].bypassed);
    EXPECT_GE (chain.effects[0].stableId, idsBefore); // fresh ids
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].pluginId, "VST3-Elsewhere-1-2");
    EXPECT_EQ (chain.effects[1].pluginState, foreignState);
    const auto again = exchangetest::captureChain (chain);
    ASSERT_EQ (again.effectChain.size(), 2u);
    EXPECT_EQ (again.effectChain[1].state, foreignState);

    // Restored records carry their sidechain source; a known plug-in whose
    // library is gone waits too; an empty identifier adds nothing.
    auto moved = gain;
    moved.fileOrIdentifier = homeFile ("Gone.vst3").getFullPathName();
    p.getPluginHosting().getKnownPluginList().addType (moved);
    Record sidechained = copy.effectChain[0];
    sidechained.sidechainSourceTrackId = 1;
    sidechained.bypassed = false;
    Record gone = copy.effectChain[0];
    gone.pluginId = moved.createIdentifierString();
    Record blank;
    blank.type = Record::typeVST3;
    exchangetest::restoreChain (p, exchangetest::trackIdAt (p, 0), { sidechained, gone, blank });
    ASSERT_EQ (chain.effects.size(), 2u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_EQ (chain.effects[0].sidechainSourceTrackId, 1);
    EXPECT_FALSE (chain.effects[0].bypassed);
    EXPECT_NEAR (gainOf (chain.effects[0]), 0.25f, 1e-6f);
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].pluginState, copy.effectChain[0].state);

    // Into the master chain as well.
    exchangetest::restoreChain (p, -1, { copy.effectChain[0] });
    ASSERT_EQ (exchangetest::masterChainOf (p).effects.size(), 1u);
    EXPECT_NE (exchangetest::masterChainOf (p).effects[0].hosted, nullptr);
}
