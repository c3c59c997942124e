/*
 * Turns the control nodes of a compiled graph into a flat list and runs that list once per
 * evaluation. rebuild walks the graph's order, gives each control node's output ports numbered
 * float slots and resolves edges to slot numbers, so evaluate needs no lookups by id. evaluate
 * then goes through the list front to back: it sums the source slots of each input, lets the node
 * compute and stores its outputs for later nodes. Parameter sinks have no node object; their value
 * is worked out in evaluate and returned with the target read from the payload.
 */
#include "graph/engine/ControlEngine.h"

#include "graph/engine/ControlNodes.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sonvale::grid
{
namespace
{
// Payload numbers come from graph files: one beyond float keeps the fallback,
// since a float conversion out of range is undefined.
float floatOr (double v, float fallback) noexcept
{
    // NaN fails this comparison as well, so it also ends up as the fallback.
    return std::abs (v) <= (double) std::numeric_limits<float>::max() ? (float) v : fallback;
}
} // namespace

namespace detail
{
float clamp01 (float v) noexcept
{
    // Written as a negated test so that NaN, for which every comparison is false, gives 0.
    if (! (v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

std::vector<float> resolveParams (const NodeKindSpec* spec, const Node& node)
{
    std::vector<float> values;
    if (spec == nullptr)
        return values;

    values.reserve (spec->params.size());
    const juce::XmlElement* payload = node.payload.get();
    // The result follows the order of spec->params, because nodes read their parameters by
    // position. Defaults pass through the same clamp as payload values.
    for (const auto& p : spec->params)
    {
        float v = p.defaultValue;
        // Text the bounded reader refuses (no number, infinite, beyond double) keeps the default.
        if (payload != nullptr && payload->hasAttribute (p.id))
            v = floatOr (zibro::safeio::parseUntrustedDouble (payload->getStringAttribute (p.id)).value_or (p.defaultValue),
                         p.defaultValue);
        v = v < p.min ? p.min : std::min (v, p.max);
        values.push_back (v);
    }
    return values;
}

SinkTarget resolveSinkTarget (const Node& node)
{
    SinkTarget t;
    const juce::XmlElement* e = node.payload.get();
    if (e == nullptr)
        return t;

    // A missing sinkKind counts as audio. Just the fields of the chosen kind are read; the others
    // keep the defaults of SinkTarget.
    t.isVideo = e->getStringAttribute ("sinkKind", "audio") == "video";
    if (! t.isVideo)
    {
        t.laneType = readIntAttribute (*e, "laneType", 0);
        t.subParam = readIntAttribute (*e, "subParam", 0);
        t.trackId = readIntAttribute (*e, "trackId", -1);
        t.effectIndex = readIntAttribute (*e, "effectIndex", -1);
        t.effectId = readIntAttribute (*e, "effectId", -1);
        t.nodeId = readIntAttribute (*e, "nodeId", -1);
        t.portIndex = readIntAttribute (*e, "portIndex", -1);
    }
    else
    {
        t.destination = e->getStringAttribute ("destination", {});
        t.curve = e->getStringAttribute ("curve", "Linear");
        t.mode = e->getStringAttribute ("mode", "Add");
        t.smoothing = floatOr (zibro::safeio::untrustedDoubleAttribute (*e, "smoothing", 0.0), 0.0f);
    }
    return t;
}
} // namespace detail

void ControlEngine::rebuild()
{
    nodes.clear();
    slotOf.clear();
    slotCount = 0;
    sinks.clear();
    paramSources.clear();

    // The old nodes and slots are already dropped here, so an engine without a graph keeps no
    // stale values.
    if (graph == nullptr || graph->doc == nullptr)
    {
        slots.clear();
        return;
    }

    const GraphDoc& doc = *graph->doc;
    auto& registry = NodeRegistry::instance();
    size_t maxIn = 0, maxOut = 0, sinkCount = 0;

    for (auto id : graph->order)
    {
        const Node* node = detail::findNode (doc, id.value);
        if (node == nullptr)
            continue;

        // A sink may have no control output and would fail the second test, so it is let in by its
        // kind.
        const bool isSink = node->kind == "control.paramsink";
        const bool hasControlOut = std::any_of (node->ports.begin(), node->ports.end(), [] (const Port& p) {
            return p.dir == PortDirection::out && p.carrier == Carrier::control;
        });
        if (! isSink && ! hasControlOut)
            continue;

        CompiledNode cn;
        cn.id = node->id;
        const NodeKindSpec* spec = registry.find (node->kind);
        cn.params = detail::resolveParams (spec, *node);
        cn.isSink = isSink;

        for (size_t i = 0; i < node->ports.size(); ++i)
            (node->ports[i].dir == PortDirection::in ? cn.inputPorts : cn.outputPorts).push_back ((std::int32_t) i);

        // Sources are found through slotOf, which holds just the nodes handled so far, so the
        // order must put producers before consumers. Edges from ports without a slot are dropped,
        // and feedback edges add nothing to the sum. Several edges into one port all stay in the
        // list.
        for (auto port : cn.inputPorts)
        {
            std::vector<std::int32_t> sources;
            for (const auto& e : doc.edges)
            {
                if (e.isFeedback || e.to.node != node->id.value || e.to.port != port)
                    continue;
                if (auto it = slotOf.find (keyOf (e.from)); it != slotOf.end())
                    sources.push_back (it->second);
            }
            cn.inputSources.push_back (std::move (sources));
        }

        for (auto port : cn.outputPorts)
        {
            // Slots are handed out consecutively: if the first node has two outputs they get 0 and
            // 1, and the next node starts at 2.
            const auto slot = slotCount++;
            cn.outputSlots.push_back (slot);
            slotOf[keyOf ({ node->id.value, port })] = slot;
        }

        if (isSink)
        {
            cn.sink = detail::resolveSinkTarget (*node);
            ++sinkCount;
        }
        else if (spec != nullptr && spec->factory)
        {
            cn.instance = spec->factory();
            // The position in paramSources becomes the node's slot, so the caller's values must
            // follow paramSourceIds() after each rebuild.
            if (auto* source = dynamic_cast<ParamSourceNode*> (cn.instance.get()))
            {
                source->slot = (std::int32_t) paramSources.size();
                paramSources.push_back (cn.id);
            }
        }

        maxIn = std::max (maxIn, cn.inputPorts.size());
        maxOut = std::max (maxOut, cn.outputPorts.size());
        nodes.push_back (std::move (cn));
    }

    // The scratch vectors are reserved for the widest node and sinks for one entry per sink, which
    // keeps evaluate within existing capacity.
    slots.assign ((size_t) slotCount, 0.0f);
    inScratch.reserve (maxIn);
    outScratch.reserve (maxOut);
    sinks.reserve (sinkCount);
}

std::int32_t ControlEngine::slotFor (PortRef port) const noexcept
{
    auto it = slotOf.find (keyOf (port));
    return it != slotOf.end() ? it->second : -1;
}

const std::vector<SinkValue>& ControlEngine::evaluate (const EvalState& state) noexcept
{
    sinks.clear();
    if (! runnable())
        return sinks;

    // Nodes without an instance are skipped below, so their outputs read as 0 instead of a value
    // from an earlier evaluation.
    std::fill (slots.begin(), slots.end(), 0.0f);

    ProcessContext ctx;
    ctx.sampleRate = 44100.0;
    ctx.numSamples = 0;
    ctx.numChannels = 2;
    ctx.bpm = state.bpm;
    ctx.beat = state.beat;
    ctx.evalState = &state;

    for (auto& cn : nodes)
    {
        inScratch.clear();
        for (const auto& sources : cn.inputSources)
        {
            // Fan-in adds up without a clamp: sources of 0.75 and 0.5 give the node 1.25.
            float sum = 0.0f;
            for (auto s : sources)
                sum += slots[(size_t) s];
            inScratch.push_back (sum);
        }

        if (cn.isSink)
        {
            // The first parameter scales the first input, and the product is clamped: depth 0.5
            // with input 0.8 gives 0.4, a negative product gives 0.
            const float depth = cn.params.empty() ? 1.0f : cn.params[0];
            const float in = inScratch.empty() ? 0.0f : inScratch[0];
            // Capacity reserved by rebuild; copying the target copies shared strings.
            sinks.push_back ({ cn.id, cn.sink, detail::clamp01 (depth * in) });
            continue;
        }

        if (cn.instance == nullptr)
            continue;

        // Zeroed for each node, so an output that processControl does not write goes into its slot
        // as 0.
        outScratch.assign (cn.outputPorts.size(), 0.0f);
        ctx.controlIn = inScratch.empty() ? nullptr : inScratch.data();
        ctx.numControlIn = (std::int32_t) inScratch.size();
        ctx.controlOut = outScratch.empty() ? nullptr : outScratch.data();
        ctx.numControlOut = (std::int32_t) outScratch.size();
        ctx.params = cn.params.empty() ? nullptr : cn.params.data();
        ctx.numParams = (std::int32_t) cn.params.size();
        ctx.nodeId = cn.id.value;
        cn.instance->processControl (ctx);
        for (size_t i = 0; i < cn.outputSlots.size(); ++i)
            slots[(size_t) cn.outputSlots[i]] = outScratch[i];
    }
    return sinks;
}
} // namespace Sonvale::grid
