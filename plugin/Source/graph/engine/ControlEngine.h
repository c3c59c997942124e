#pragma once

// Evaluates the control-rate part of a compiled graph: one value per output
// port of each control node per evaluation, and the parameter-sink values.
//
// Threads: the owner sets `graph` and calls rebuild (which allocates) on its
// own thread while holding the engine exclusively; evaluate runs on the
// owner's evaluation thread (the audio thread inside the audio engine) and
// never allocates.

#include "graph/Compile.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/EvalState.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace Sonvale::grid
{
class ControlEngine
{
public:
    struct CompiledNode
    {
        NodeId id;
        std::unique_ptr<GridNode> instance;
        std::vector<std::int32_t> inputPorts;
        std::vector<std::int32_t> outputPorts;
        std::vector<std::int32_t> outputSlots;
        std::vector<std::vector<std::int32_t>> inputSources;
        std::vector<float> params;
        bool isSink = false;
        SinkTarget sink;
    };

    std::shared_ptr<const CompiledGraph> graph;

    // Owner's thread; never concurrently with evaluate.
    void rebuild();

    // Evaluation thread; no allocation. Valid until the next evaluate or rebuild.
    const std::vector<SinkValue>& evaluate (const EvalState& state) noexcept;

    bool runnable() const noexcept { return graph != nullptr && graph->runnable; }

    // Slot of an output port, or -1 when the engine does not evaluate it.
    std::int32_t slotFor (PortRef port) const noexcept;
    float slotValue (std::int32_t slot) const noexcept
    {
        return slot >= 0 && (size_t) slot < slots.size() ? slots[(size_t) slot] : 0.0f;
    }
    float valueOf (PortRef port) const noexcept { return slotValue (slotFor (port)); }

    const std::vector<CompiledNode>& compiledNodes() const noexcept { return nodes; }

    // Node ids of the "control.param.source" nodes in their dense slot order:
    // the caller fills EvalState::paramSources[k] for paramSourceIds()[k].
    const std::vector<NodeId>& paramSourceIds() const noexcept { return paramSources; }

private:
    static std::uint64_t keyOf (PortRef p) noexcept
    {
        return ((std::uint64_t) (std::uint32_t) p.node << 32) | (std::uint32_t) p.port;
    }

    std::vector<CompiledNode> nodes;
    std::unordered_map<std::uint64_t, std::int32_t> slotOf;
    std::int32_t slotCount = 0;
    std::vector<float> slots;
    std::vector<SinkValue> sinks;
    std::vector<float> inScratch, outScratch;
    std::vector<NodeId> paramSources;
};

namespace detail
{
// One value per parameter of the kind, default when missing or not finite,
// clamped to the range. Empty when spec is null.
std::vector<float> resolveParams (const NodeKindSpec* spec, const Node& node);
SinkTarget resolveSinkTarget (const Node& node);
float clamp01 (float v) noexcept;
} // namespace detail
} // namespace Sonvale::grid
