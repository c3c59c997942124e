// The processor's project state with hosted plug-ins: a sandboxed effect
// going into its waiting entry once the worker program runs.

#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"

#include "effects/EffectChain.h"
#include "hosting/HostedPluginState.h"
#include "hosting/ProxyPluginInstance.h"
#include "model/Track.h"
#include "support/KnownFixture.h"
#include "support/ScopedTempHome.h"

#include "ExchangeTestHelpers.h"
#include "HostedExchangeRig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using exchangetest::plugin;
using exchangetest::homeFile;

using zibrotest::knowFixture;
} // namespace

TEST (ProjectStateExchange, ASandboxedEffectGoesIntoItsWaitingEntryOnceTheWorkerRuns)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::String error;
    auto local = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (local, nullptr) << error;
    local->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    local->getStateInformation (state);

    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    const int trackId = exchangetest::trackIdAt (p, 0);
    const auto waiting = [&]
    {
        chain.addVST3Effect (nullptr, gain.createIdentifierString(), gain.name, gain.manufacturerName, state);
        return chain.getChainEffect (chain.size() - 1)->stableId;
    };

    // Without the worker program the entry keeps waiting.
    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", homeFile ("NoWorker").getFullPathName().toRawUTF8(), 1);
    p.getPluginHosting().loadChainVST3EffectSandboxed (trackId, waiting(), gain, state);
    EXPECT_EQ (chain.effects[0].hosted, nullptr);

    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1);
    p.getPluginHosting().loadChainVST3EffectSandboxed (trackId, waiting(), gain, state);
    // The worker starts on its own thread; the entry is filled on the message thread.
    for (int i = 0; i < 1200 && chain.effects[1].hosted == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN");
    ASSERT_NE (chain.effects[1].hosted, nullptr);
    EXPECT_NE (dynamic_cast<ProxyPluginInstance*> (chain.effects[1].hosted.get()), nullptr);
    EXPECT_EQ (chain.effects[0].hosted, nullptr);

    // A save asks the worker for the state it was given.
    const auto copy = exchangetest::captureChain (chain);
    ASSERT_EQ (copy.effectChain.size(), 2u);
    local->getParameters()[0]->setValueNotifyingHost (1.0f);
    applyHostedPluginState (*local, copy.effectChain[1].state);
    EXPECT_NEAR (local->getParameters()[0]->getValue(), 0.25f, 1e-6f);
}
