#pragma once

// Compilation: flattens islands, validates, orders the nodes by Kahn's
// algorithm under the document's cycle policy, sums the latency and decides
// whether the graph may run. The result is immutable and shared by every
// evaluator that binds it, so the audio thread may read one compiled graph
// while the message thread compiles the next. compile reads only its argument
// and the registry and may run on any thread.

#include "graph/Diagnostic.h"
#include "graph/GraphDoc.h"
#include "graph/NodeStateStore.h"

#include <memory>
#include <vector>

namespace Sonvale::grid
{
struct CompiledGraph
{
    // The scheduled document: the caller's own when it holds no island,
    // otherwise a flattened document owned here.
    std::shared_ptr<const GraphDoc> doc;
    std::vector<StrongId<NodeIdTag>> order;
    std::int32_t totalLatencySamples = 0;
    bool runnable = false;
    std::vector<Diagnostic> diagnostics;
};

struct ScheduleResult
{
    std::vector<StrongId<NodeIdTag>> order;
    bool ok = true;
    bool hasCycle = false;
    bool unbreakableCycle = false;
};

// Never null.
std::shared_ptr<const CompiledGraph> compile (std::shared_ptr<const GraphDoc> doc);

ScheduleResult schedule (const GraphDoc& doc, CyclePolicy policy);

bool hasError (const std::vector<Diagnostic>& diagnostics) noexcept;

namespace detail
{
// Orders what it can; ties go last in, first out. Non-strict orderings ignore
// feedback edges. Returns the number of nodes ordered.
std::int32_t kahn (const GraphDoc& doc, bool strict, std::vector<StrongId<NodeIdTag>>* order);
} // namespace detail
} // namespace Sonvale::grid
