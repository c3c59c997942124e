// An effect chain of a real processor through the state document with the
// fixture plug-in in the worker program, while the worker lives and after
// it dies.

#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "processor/ProcessorFacets.h"

#include "hosting/ProxyPluginInstance.h"
#include "state/processor/ChainStateRig.h"
#include "support/KnownFixture.h"
#include "support/ScopedTempHome.h"
#include "effects/EffectChain.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::hostedEffectAt;
using zibrotest::knowFixture;
using zibrotest::firstParameter;
using zibrotest::parameterOfState;
using zibrotest::restoreDocument;
using zibrotest::savedDocument;

void pump (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Waits up to 1200 times 50 ms, a minute of message loop, and stops as soon as the condition
// holds. It is asked once more at the end, so a change during the last pump still counts.
bool pumpUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 1200 && ! condition(); ++i)
        pump (50);
    return condition();
}

} // namespace

TEST (ChainState, ASandboxedEffectKeepsItsIdAndItsStateWhenTheWorkerDies)
{
    zibrotest::ScopedTempHome home;
    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1);
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    // -1 stands for no sidechain source, as in the first entry below. Without sandboxing for such
    // an effect the rest of the test would prove nothing.
    ASSERT_TRUE (p.getPluginHosting().shouldSandboxChainEffect (-1));
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::MemoryBlock state;
    // The instance lives only for this statement; its state, with the parameter at 0.25, is what
    // both entries carry.
    hostedEffectAt (p, gain, 0.25f)->getStateInformation (state);

    const auto entry = [&] (int id, int sidechain) {
        return "<VST3Effect pluginId=\"" + gain.createIdentifierString() + "\" name=\"" + gain.name + "\" effectId=\""
               + juce::String (id) + "\" sidechainSourceTrackId=\"" + juce::String (sidechain) + "\" state=\""
               + state.toBase64Encoding() + "\"/>";
    };
    // Ids 7 and 3 match neither position nor order, so ids handed out anew on loading would be
    // noticed.
    const auto doc = juce::parseXML ("<SonvaleState stateVersion=\"1\"><MasterEffectChain nextEffectId=\"9\">" + entry (7, -1)
                                     + entry (3, 1) + "</MasterEffectChain></SonvaleState>");
    restoreDocument (p, *doc);
    auto& master = p.getTrackEffectChains().getMasterChain();
    ASSERT_EQ (master.effects.size(), 2u);
    // The worker load waits under the saved id; a sidechained effect runs in process at once.
    EXPECT_EQ (master.effects[0].stableId, 7);
    // No message loop has run since the restore, so the load cannot have been finished on this
    // thread yet; the saved state is held beside the empty slot.
    EXPECT_EQ (master.effects[0].hosted, nullptr);
    EXPECT_EQ (master.effects[0].pluginState, state);
    ASSERT_NE (master.effects[1].hosted, nullptr);
    EXPECT_FALSE (zibrotest::runsInWorker (master.effects[1].hosted.get()));
    EXPECT_EQ (master.effects[1].stableId, 3);

    // Both conditions are needed: no load in flight could also mean that one failed, and then the
    // wait runs out and the assertion reports it.
    ASSERT_TRUE (pumpUntil ([&] { return PluginHosting::getHostedLoadsInFlight() == 0 && master.effects[0].hosted != nullptr; }));
    auto* proxy = dynamic_cast<ProxyPluginInstance*> (master.effects[0].hosted.get());
    ASSERT_NE (proxy, nullptr);
    EXPECT_NEAR (firstParameter (proxy), 0.25f, 1e-6f);
    // Each call saves the whole document again, so it shows what a save would hold at that moment.
    // Without a chain the text is empty, which parameterOfState turns into -1, and the check
    // fails.
    const auto stateSaved = [&] {
        const auto saved = savedDocument (p);
        const auto* chain = saved != nullptr ? saved->getChildByName ("MasterEffectChain") : nullptr;
        return chain != nullptr ? chain->getChildElement (0)->getStringAttribute ("state") : juce::String();
    };
    EXPECT_NEAR (parameterOfState (p, gain, stateSaved()), 0.25f, 1e-6f);

    // The worker dies (this test started it): the save keeps the last known state.
    const int worker = proxy->getSandbox().getWorkerProcessId();
    // A process id of 0 or -1 would make kill signal a whole group or every process it may reach,
    // so the test must stop here first.
    ASSERT_GT (worker, 0);
    ::kill (worker, SIGKILL);
    // The save comes right after the signal with no pump between, so it may run before the death
    // has been noticed.
    EXPECT_NEAR (parameterOfState (p, gain, stateSaved()), 0.25f, 1e-6f);
    // Stopped altogether, likewise.
    proxy->releaseResources();
    EXPECT_NEAR (parameterOfState (p, gain, stateSaved()), 0.25f, 1e-6f);

    // After this neither proxy nor the effects may be used. The wait lets the released plug-ins
    // finish before the environment and the processor go.
    p.getPluginHosting().releaseChainPlugins (master);
    p.getPluginHosting().waitForPluginReaper();
    ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN");
}
