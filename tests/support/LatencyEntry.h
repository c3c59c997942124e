#pragma once

// A chain entry holding a pass-through hosted plug-in that reports a latency
// (LatencyPlugin.h), made in its own file so that a test which only adds one
// to a chain needs no plug-in module.

#include "effects/EffectChain.h"

namespace zibrotest
{
AirwindowsEffectChain::Entry latencyEntry (int latency);
// The latency the entry's hosted plug-in reports from now on.
void setReportedLatency (AirwindowsEffectChain::Entry& entry, int latency);
// Adds to the chain a pass-through hosted plug-in (no latency) with one
// parameter that has no name, under the plug-in id.
void addPluginWithUnnamedParameter (AirwindowsEffectChain& chain, const juce::String& pluginId);
} // namespace zibrotest
