#pragma once

// Facts about the processor's plug-in scanner, compiled once: a caller that
// only asks them does not parse the scanner and the plug-in module behind it.

class ProcessorFacets;

namespace processortest
{
bool pluginScanRunning (ProcessorFacets& p);
} // namespace processortest
