// A hosted graph node whose worker is slow, silent or frozen never holds up
// the message thread. Embedding the editor returns at once, the node shows
// "waiting", and the editor's size comes to the completion on the message
// thread, or not at all once the processor or the node is gone. The stand-in
// worker, answering on time, late or never.
#include "processor/PluginHosting.h"
#include "HostingTestRig.h"

#include "hosting/HostedPluginBackend.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "preferences/UserPreferences.h"
#include "support/HostedGraphNode.h"
#include "graph/engine/HostedNodes.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

using namespace hostingtest;
namespace grid = Sonvale::grid;

namespace
{
struct EmbedAnswer
{
    int calls = 0;
    bool onMessageThread = true;
    std::optional<juce::Point<int>> size;
};
} // namespace

TEST (HostedStalledWorker, EmbeddingReturnsAtOnceAndTheSizeComesLaterOrNotAtAll)
{
    enum class Then
    {
        delivered,         // the size reaches the completion
        processorGone,     // destroyed while the worker has not answered
        nodeGoneFirst      // the answer arrives after the node left its graph
    };
    struct Case
    {
        const char* name;
        const char* switches;
        Then then;
    };
    const Case cases[] = {
        { "answered", "", Then::delivered },
        // Late enough that no stall of a loaded machine ends the wait before it is looked at.
        { "answered late", "reply-after=open_embed:1500", Then::delivered },
        { "never answered", "no-reply=open_embed", Then::processorGone },
        { "answered after the node is gone", "reply-after=open_embed:1500", Then::nodeGoneFirst },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        zibrotest::ScopedTempHome home;
        const ScopedWorker worker { ZIBRO_FAKE_PLUGIN_HOST };
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        auto& hosting = p.getPluginHosting();
        // A call that waited for the worker would hold the test this long.
        p.getUserSettings().getUserPreferences().setPluginWorkerRequestTimeoutMs (120000);
        const auto description = standIn (c.switches);
        hosting.getKnownPluginList().addType (description);
        grid::hostedplugin::Config config;
        config.pluginId = description.createIdentifierString();
        const auto [node, scope] = zibrotest::installHostedGraphNode (p, config);
        ASSERT_TRUE (pumpUntil ([&] { return hosting.findReadyHostedEntry (scope, node) != nullptr; }));
        const auto backend = *hosting.findReadyHostedEntry (scope, node); // kept past the node's removal
        auto& sandbox = backend->getInstance()->getSandbox();
        ASSERT_TRUE (pumpUntil ([&] { return ! sandbox.isWaiting(); })) << "the first state read";
        // "waiting" below is the embedding's own: the node first shows running.
        ASSERT_TRUE (pumpUntil ([&] {
            const auto status = hosting.getGraphNodeStatus (scope, node);
            return status.phase == PluginHosting::HostedSlotStatus::Phase::running && ! status.waiting;
        })) << hosting.getGraphNodeStatus (scope, node).message;

        auto answer = std::make_shared<EmbedAnswer>();
        ASSERT_TRUE (hosting.embedHostedPluginEditorByScope (scope, node, "frame", true, [answer] (juce::Point<int> size) {
            ++answer->calls;
            answer->onMessageThread = answer->onMessageThread
                                      && juce::MessageManager::getInstance()->isThisTheMessageThread();
            answer->size = size;
        }));
        EXPECT_EQ (answer->calls, 0);
        EXPECT_TRUE (hosting.isHostedPluginEmbedWaiting (scope, node));
        EXPECT_EQ (hosting.getGraphNodeStatus (scope, node).message, "waiting");
        if (c.switches[0] != '\0')
        {
            EXPECT_TRUE (sandbox.isWaiting()) << "the call returned only once the worker had answered";
        }

        switch (c.then)
        {
            case Then::delivered:
                ASSERT_TRUE (pumpUntil ([&] { return answer->calls > 0; }));
                EXPECT_EQ (answer->calls, 1);
                EXPECT_TRUE (answer->onMessageThread);
                EXPECT_EQ (answer->size, juce::Point<int> (320, 200));
                EXPECT_FALSE (hosting.isHostedPluginEmbedWaiting (scope, node));
                break;
            case Then::processorGone:
                for (int i = 0; i < 10; ++i)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                EXPECT_EQ (answer->calls, 0);
                EXPECT_TRUE (hosting.isHostedPluginEmbedWaiting (scope, node));
                owned.reset();
                break;
            case Then::nodeGoneFirst:
            {
                p.getSessionGraphs().setTrackGraphInstrumentDoc (p.getTrackSettings().getTracks()[0].id,
                                                                 SessionGraphs::makeDefaultGraphInstrumentDoc(), "Plain");
                hosting.syncTrackGraphInstrumentHostedBackends (p.getTrackSettings().getTracks()[0].id);
                EXPECT_FALSE (hosting.isHostedPluginEmbedWaiting (scope, node));
                // The worker answers while no message is handled: the size waits in the queue.
                for (int i = 0; i < 20000 && sandbox.isWaiting(); ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                EXPECT_FALSE (sandbox.isWaiting());
                break;
            }
        }
        for (int i = 0; i < 20; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (c.then != Then::delivered)
        {
            EXPECT_EQ (answer->calls, 0) << "a size reached an object that is gone";
        }
    }
}
