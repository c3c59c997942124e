// The hosted node fixture's reads of a node's live backend, apart from the
// rest of the fixture so that neither file parses both the track areas and
// the hosted backend.

#include "HostedNodeFixture.h"

#include "effects/EffectChain.h"
#include "hosting/HostedPluginBackend.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "support/MessagePump.h"

namespace hostednodetest
{
bool HostedNodeCommands::waitUntilReady (ChainEffect& entry, int nodeId)
{
    return zibrotest::pumpUntil ([&] { return processor->getPluginHosting().findReadyHostedEntry (entry, nodeId) != nullptr; }, 60000);
}

double HostedNodeCommands::gainParameter (ChainEffect& entry)
{
    auto* ready = processor->getPluginHosting().findReadyHostedEntry (entry, 2);
    if (ready == nullptr)
        return -1.0;
    const auto list = (*ready)->getInstance()->getSandbox().getParameters();
    return list.size() > 0 ? (double) list[0]["value"] : -1.0;
}
} // namespace hostednodetest
