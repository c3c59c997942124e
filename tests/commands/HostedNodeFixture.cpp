/*
 * Runs a standalone processor with a command server on it, so that tests can send commands as JSON
 * text and then inspect chains, undo depth and graph nodes. The temporary home and the worker's
 * path are set up by members declared before the processor, so they are in place when it is
 * created. SetUp makes the fixture plug-ins known, which has to come before a test loads them.
 * TearDown ends the server first, then waits for launches while the processor still exists.
 */
#include "HostedNodeFixture.h"

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "log/DebugLog.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "support/KnownFixture.h"
#include "support/MessagePump.h"
#include "support/UndoDepth.h"
#include "userdata/ZibroPaths.h"

#include <cstdlib>

namespace hostednodetest
{
bool workerBuilt() { return juce::File (ZIBRO_PLUGIN_HOST).existsAsFile() && juce::File (gainPath).isDirectory(); }

bool haveDisplay() { return std::getenv ("DISPLAY") != nullptr; }

// The final 1 overwrites a value already in the environment, so the tests use the worker they were
// built with.
ScopedWorker::ScopedWorker() { ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1); }

ScopedWorker::~ScopedWorker() { ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN"); }

HostedNodeCommands::HostedNodeCommands()
    : processor (createProcessor (ProcessorFlavour::standaloneProgram())),
      server (std::make_unique<CommandServer> ("ZibroCommandServer", 0, processor.get()))
{
}

// Defined here because the header only forward declares the types that the unique_ptr members
// delete.
HostedNodeCommands::~HostedNodeCommands() = default;

void HostedNodeCommands::SetUp()
{
    // GTEST_SKIP returns from SetUp, but TearDown still runs; it can, since the constructor has
    // already made the server and processor.
    if (! workerBuilt())
        GTEST_SKIP() << "the worker or the fixtures are not built";
    debuglog::resetProcessStateForTesting(); // the log goes to this test's home
    zibrotest::knowFixture (*processor, gainPath.toRawUTF8());
    zibrotest::knowFixture (*processor, tonePath.toRawUTF8());
}

void HostedNodeCommands::TearDown()
{
    server.reset();
    // Node launches still running go before the processor and the process do.
    zibrotest::pumpUntil ([] { return PluginHosting::getHostedLoadsInFlight() == 0; }, 120000);
    zibrotest::pumpPending();
}

juce::String HostedNodeCommands::run (const char* method, const juce::String& json)
{
    return server->dispatch (method, juce::JSON::parse (json));
}

int HostedNodeCommands::selectedTrack() const { return processor->getTrackSettings().getSelectedTrackId(); }

int HostedNodeCommands::addTrackAndGetSecondId()
{
    processor->getTrackSettings().addTrack (false);
    // Index 1 is the new track only if there was one track before the call.
    return processor->getTrackSettings().getTracks()[1].id;
}

AirwindowsEffectChain& HostedNodeCommands::chainOf (int trackId) { return *processor->getTrackEffectChains().getEffectChain (trackId); }

std::size_t HostedNodeCommands::undoSteps() const { return zibrotest::undoDepth (*processor); }

ChainEffect& HostedNodeCommands::loadGainFirst()
{
    // EXPECT is used because ASSERT needs a function that returns void.
    const auto reply = call ("graph_load_hosted_effect", "{\"position\":0,\"pluginPath\":" + juce::JSON::toString (gainPath) + "}");
    EXPECT_EQ ((int) reply["chainIndex"], 0) << text (reply);
    return chainOf (selectedTrack()).effects[0];
}

juce::String HostedNodeCommands::debugLog() { return debuglog::writtenTextForTesting(); }

const grid::Node* nodeIn (const grid::GraphDoc& doc, int id)
{
    return grid::detail::findNode (doc, id);
}
} // namespace hostednodetest
