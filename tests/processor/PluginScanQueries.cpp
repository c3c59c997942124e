/*
 * Forwards one question to the processor's VST3 scanner and returns its answer uncached.
 */
#include "PluginScanQueries.h"

#include "hosting/VST3PluginScanner.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"

namespace processortest
{
bool pluginScanRunning (ProcessorFacets& p) { return p.getPluginHosting().getVST3Scanner().isScanning(); }
} // namespace processortest
