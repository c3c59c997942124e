#include "support/LatencyEntry.h"

#include "support/LatencyPlugin.h"

namespace zibrotest
{
AirwindowsEffectChain::Entry latencyEntry (int latency) { return hosted (latency); }

void setReportedLatency (AirwindowsEffectChain::Entry& entry, int latency) { entry.hosted->setLatencySamples (latency); }
} // namespace zibrotest
