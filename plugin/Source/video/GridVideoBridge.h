#pragma once

// The video modulation routings a compiled node graph expresses: every video
// parameter sink ("control.paramsink" with sinkKind "video") fed by one clock,
// note or link signal, optionally through one curve node, becomes one
// routing; any other video sink is reported as a warning (code 9), so the
// video side can follow the graph without running it.
// Pure: reads an immutable compiled graph, changes nothing. Message thread
// (the session graph's recompile hook, the graph window's status text).

#include "graph/Compile.h"
#include "graph/Diagnostic.h"
#include "video/VideoModRouting.h"

#include <vector>

namespace Sonvale
{
// The routings in the schedule order of their sinks, each marked as derived
// from the graph with id 0; the warnings are appended to diagnostics in the
// same order, what it held is kept.
std::vector<VideoModRouting> gridVideoRoutings (const grid::CompiledGraph& graph, std::vector<grid::Diagnostic>& diagnostics);

namespace gridvideo_detail
{
// Appends the warning "Video routing not expressible (<reason>): <destination>"
// on the sink's node.
void pushNotExpressible (std::vector<grid::Diagnostic>& diagnostics, int sinkNodeId, const juce::String& destination,
                         const juce::String& reason);
} // namespace gridvideo_detail
} // namespace Sonvale
