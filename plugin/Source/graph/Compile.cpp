/*
 * Turns a graph document into an immutable CompiledGraph. compile flattens islands when there are
 * any, validates the resulting document, asks schedule for an order, sums latency and then decides
 * whether the graph may run. schedule runs kahn twice, once without feedback edges to get the
 * order and once with them to detect cycles. Problems are collected as diagnostics instead of
 * stopping the work early.
 */
#include "graph/Compile.h"

#include "graph/Flatten.h"
#include "graph/NodeRegistry.h"
#include "graph/Validate.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace Sonvale::grid
{
namespace detail
{
std::int32_t kahn (const GraphDoc& doc, bool strict, std::vector<StrongId<NodeIdTag>>* order)
{
    // Nodes that share an id share one entry.
    std::unordered_map<std::int32_t, std::size_t> slot;
    slot.reserve (doc.nodes.size());

    // slot.size() is read before the insertion and a repeated id inserts nothing, so slots stay
    // dense: ids 5, 9, 5 give 5 slot 0 and 9 slot 1.
    for (const auto& n : doc.nodes)
        slot.emplace (n.id.value, slot.size());

    std::vector<std::int64_t> inDegree (slot.size(), 0);
    // Successors per node, in edge order: the same order a rescan of the edge
    // list for each popped node would visit them.
    std::vector<std::vector<std::size_t>> successors (slot.size());

    for (const auto& e : doc.edges)
    {
        if (! strict && e.isFeedback)
            continue;

        auto from = slot.find (e.from.node);
        auto to = slot.find (e.to.node);

        // An edge with a missing end must not raise an in-degree, or its target would wait for a
        // node that never comes.
        if (from == slot.end() || to == slot.end())
            continue;

        // Parallel edges are counted once each here and listed once each below, so the countdown
        // still ends at zero.
        ++inDegree[to->second];
        successors[from->second].push_back (to->second);
    }

    std::vector<std::int32_t> idOfSlot (slot.size());
    for (const auto& [id, s] : slot)
        idOfSlot[s] = id;

    std::vector<std::size_t> ready;
    ready.reserve (doc.nodes.size());

    // Walks the document, not the hash map, so the starting order does not depend on hashing.
    for (const auto& n : doc.nodes)
    {
        const auto s = slot.at (n.id.value);
        if (inDegree[s] == 0)
            ready.push_back (s);
    }

    std::int32_t count = 0;

    // Nodes 1, 2, 3 with one edge from 1 to 3 start with 1 and 2 ready and come out as 2, 1, 3.
    // Nodes on a cycle never reach in-degree zero, so the count falls short.
    while (! ready.empty())
    {
        const auto s = ready.back();
        ready.pop_back();
        ++count;

        if (order != nullptr)
            order->push_back (StrongId<NodeIdTag> { idOfSlot[s] });

        for (const auto next : successors[s])
            if (--inDegree[next] == 0)
                ready.push_back (next);
    }

    return count;
}
} // namespace detail

bool hasError (const std::vector<Diagnostic>& diagnostics) noexcept
{
    return std::any_of (diagnostics.begin(), diagnostics.end(),
                        [] (const Diagnostic& d) { return d.severity == Severity::error; });
}

ScheduleResult schedule (const GraphDoc& doc, CyclePolicy policy)
{
    ScheduleResult result;
    const auto nodeCount = (std::int64_t) doc.nodes.size();

    // On failure the order holds just the nodes that could be placed.
    if (detail::kahn (doc, false, &result.order) < nodeCount)
    {
        result.ok = false;
        result.hasCycle = true;
        result.unbreakableCycle = true;
        return result;
    }

    // Passing no order keeps the one from the first run. With 1 to 2 plain and 2 to 1 feedback,
    // the first run places both nodes and this one places none: a cycle, yet ok stays true unless
    // the policy is rejectStrict.
    if (detail::kahn (doc, true, nullptr) < nodeCount)
    {
        result.hasCycle = true;

        if (policy == CyclePolicy::rejectStrict)
            result.ok = false;
    }

    return result;
}

std::shared_ptr<const CompiledGraph> compile (std::shared_ptr<const GraphDoc> source)
{
    auto compiled = std::make_shared<CompiledGraph>();

    // The empty result has a null doc and is not runnable.
    if (source == nullptr)
        return compiled;

    FlattenReport report;

    // Without islands the caller's document is shared instead of copied. Everything below reads
    // compiled->doc, as source may have been moved from.
    if (flatdetail::containsIsland (*source, 0))
        compiled->doc = std::make_shared<const GraphDoc> (flatten (*source, &report));
    else
        compiled->doc = std::move (source);

    const auto& doc = *compiled->doc;
    compiled->diagnostics = validate (doc);

    auto sched = schedule (doc, doc.cyclePolicy);
    compiled->order = std::move (sched.order);

    if (sched.unbreakableCycle)
        compiled->diagnostics.push_back ({ Severity::error, DiagnosticCode::unbreakableCycle,
                                           "Graph contains a cycle no feedback edge can break", -1, -1 });
    else if (! sched.ok && sched.hasCycle)
        compiled->diagnostics.push_back ({ Severity::error, DiagnosticCode::cycleForbidden,
                                           "Graph contains a cycle but the policy forbids cycles", -1, -1 });

    // A plain sum over all nodes; kept in 64 bits so absurd stored latencies
    // saturate instead of wrapping.
    std::int64_t latency = 0;
    auto& registry = NodeRegistry::instance();

    for (const auto& n : doc.nodes)
    {
        if (const auto* kind = registry.find (n.kind))
            latency += kind->latencySamples;
        // A negative latency stored on a node counts as 0 and cannot cancel that of other nodes.
        latency += std::max (0, n.latencySamples);
    }

    // Two nodes of 2,000,000,000 samples each sum to 4,000,000,000 and are stored as
    // 2,147,483,647.
    compiled->totalLatencySamples = (std::int32_t) std::clamp<std::int64_t> (
        latency, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());

    if (report.idRangeExceeded)
        compiled->diagnostics.push_back (
            { Severity::error, DiagnosticCode::islandIdRange,
              "Island expansion exceeded the addressable id range (too many or too deeply nested island nodes)", -1,
              -1 });

    // Must come after the last diagnostic is added, since any error among them blocks the graph.
    compiled->runnable = sched.ok && ! hasError (compiled->diagnostics);
    return compiled;
}
} // namespace Sonvale::grid
