#pragma once

// The JSON pieces the session-graph commands share: a port, a diagnostics
// list, and the automation lane a request names. Pure; any thread.

#include "graph/Diagnostic.h"
#include "graph/GraphDoc.h"
#include "model/AutomationLane.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zibro::commands
{
// {carrier, dir, channels, name}.
juce::var gridPortToJson (const Sonvale::grid::Port& port);
// One {severity, message[, node][, edge]} per diagnostic, in order; node and
// edge only when 0 or more; the code is not reported.
juce::var gridDiagnosticsToJson (const std::vector<Sonvale::grid::Diagnostic>& diagnostics);
// Lane type, sub-parameter, track, effect index, node and port from the keys
// laneType, subParam, trackId, effectIndex, nodeId, portIndex when present;
// otherwise 0, 0 and -1 for the rest. The note id and plug-in parameter name
// are never read.
Automation::LaneId laneIdFromRpcParams (const juce::var& params);
} // namespace zibro::commands
