/*
 * Turns a compiled graph into a plan for running its audio nodes: the buffer of each audio port,
 * the buffers feeding each input and the source ports of each control input. Repeated edges are
 * dropped and the readers of each output counted first; outputs with feedback readers then get
 * buffers of their own, and last the nodes are walked in compiled order. Buffers are reused once
 * their last reader is planned, so the plan holds only if nodes run in the order listed.
 */
#include "graph/engine/AudioPlan.h"

#include <unordered_map>
#include <unordered_set>

namespace Sonvale::grid
{
namespace
{
// Node in the upper half, port in the lower: node 3, port 1 gives 0x300000001. Going through the
// unsigned 32-bit type keeps a negative port from spilling into the node's half.
std::uint64_t portKey (PortRef p) noexcept
{
    return ((std::uint64_t) (std::uint32_t) p.node << 32) | (std::uint32_t) p.port;
}

// Multiplying only the source side makes direction count, and the extra flip keeps a feedback edge
// apart from a forward edge between the same ports.
std::uint64_t edgeKey (const Edge& e) noexcept
{
    auto k = (portKey (e.from) * 0x100000001B3ull) ^ portKey (e.to);
    return e.isFeedback ? k ^ 0x9E3779B97F4A7C15ull : k;
}

bool hasAudioPort (const Node& n) noexcept
{
    for (const auto& p : n.ports)
        if (p.carrier == Carrier::audio)
            return true;
    return false;
}

// Deals in buffer numbers, not memory. The persistent list lives in the plan and has one entry per
// number, so both grow together in fresh.
struct BufferAllocator
{
    std::vector<bool>& persistent;
    std::vector<std::int32_t> freeList;
    std::int32_t count = 0;

    std::int32_t fresh (bool isPersistent)
    {
        persistent.push_back (isPersistent);
        return count++;
    }
    std::int32_t take()
    {
        if (! freeList.empty())
        {
            auto b = freeList.back();
            freeList.pop_back();
            return b;
        }
        return fresh (false);
    }
    void giveBack (std::int32_t b)
    {
        // Persistent buffers never reach the free list, so callers may hand back any buffer
        // without checking its kind.
        if (b >= 0 && ! persistent[(size_t) b])
            freeList.push_back (b);
    }
};
} // namespace

AudioGraphPlan buildAudioPlan (const CompiledGraph& compiled)
{
    AudioGraphPlan plan;
    if (compiled.doc == nullptr || ! compiled.runnable)
        return plan;

    const GraphDoc& doc = *compiled.doc;

    std::vector<const Edge*> edges;
    {
        // A repeated edge would feed its input twice and count as a second reader. The pointers
        // refer into doc, which stays unchanged here.
        std::unordered_set<std::uint64_t> seen;
        for (const auto& e : doc.edges)
            if (seen.insert (edgeKey (e)).second)
                edges.push_back (&e);
    }

    std::unordered_map<std::uint64_t, std::int32_t> feedbackFanOut, remainingReaders;
    for (auto* e : edges)
        if (e->carrier == Carrier::audio)
            ++(e->isFeedback ? feedbackFanOut : remainingReaders)[portKey (e->from)];

    BufferAllocator alloc { plan.persistent };
    std::unordered_map<std::uint64_t, std::int32_t> bufferOf;
    std::unordered_set<std::uint64_t> persistentPorts;

    std::vector<const Node*> runNodes;
    for (auto id : compiled.order)
    {
        const Node* n = detail::findNode (doc, id.value);
        if (n != nullptr && hasAudioPort (*n))
            runNodes.push_back (n);
    }

    // Done before the main walk because a feedback reader may come earlier in the order than its
    // source and must already find the buffer number.
    for (const Node* n : runNodes)
        for (size_t i = 0; i < n->ports.size(); ++i)
        {
            const auto& p = n->ports[i];
            const auto key = portKey ({ n->id.value, (std::int32_t) i });
            if (p.dir == PortDirection::out && p.carrier == Carrier::audio && feedbackFanOut.count (key) != 0)
            {
                bufferOf[key] = alloc.fresh (true);
                persistentPorts.insert (key);
            }
        }

    for (const Node* n : runNodes)
    {
        AudioNodePlan np;
        np.nodeId = n->id;
        np.kind = n->kind;

        for (size_t i = 0; i < n->ports.size(); ++i)
        {
            const auto& p = n->ports[i];
            const auto port = (std::int32_t) i;
            if (p.dir != PortDirection::in || p.carrier != Carrier::audio)
                continue;
            AudioInPortPlan in;
            in.port = port;
            in.buffer = alloc.take();
            for (auto* e : edges)
            {
                if (e->carrier != Carrier::audio || e->to.node != n->id.value || e->to.port != port)
                    continue;
                auto it = bufferOf.find (portKey (e->from));
                // A source without a buffer at this point, such as a node that is not run, is left
                // out of the input.
                if (it == bufferOf.end())
                    continue;
                (e->isFeedback ? in.feedbackSources : in.sources).push_back (it->second);
            }
            np.audioIns.push_back (std::move (in));
        }

        for (size_t i = 0; i < n->ports.size(); ++i)
        {
            const auto& p = n->ports[i];
            const auto port = (std::int32_t) i;
            if (p.dir != PortDirection::in || p.carrier != Carrier::control)
                continue;
            ControlInPortPlan c;
            c.port = port;
            for (auto* e : edges)
                if (! e->isFeedback && e->carrier == Carrier::control && e->to.node == n->id.value && e->to.port == port)
                    c.sources.push_back (e->from);
            np.controlIns.push_back (std::move (c));
        }

        for (size_t i = 0; i < n->ports.size(); ++i)
        {
            const auto& p = n->ports[i];
            const auto port = (std::int32_t) i;
            if (p.dir != PortDirection::out || p.carrier != Carrier::audio)
                continue;
            const auto key = portKey ({ n->id.value, port });
            AudioOutPortPlan out;
            out.port = port;
            if (persistentPorts.count (key) != 0)
            {
                out.buffer = bufferOf[key];
                out.persistent = true;
            }
            else
            {
                out.buffer = alloc.take();
                bufferOf[key] = out.buffer;
            }
            np.audioOuts.push_back (out);
        }

        // Given back only after the outputs have taken theirs, so a node never has the same buffer
        // as input and output.
        for (const auto& in : np.audioIns)
            alloc.giveBack (in.buffer);

        // With two readers the count goes from 2 to 1 at the first and to 0 at the second, and
        // nodes after that may take the buffer. An output without forward readers is not counted
        // and keeps its buffer.
        for (const auto& in : np.audioIns)
            for (auto* e : edges)
            {
                if (e->isFeedback || e->carrier != Carrier::audio || e->to.node != n->id.value || e->to.port != in.port)
                    continue;
                const auto key = portKey (e->from);
                // Exactly at zero: a port read again after its release (duplicate ids in the
                // order) must not put one buffer on the free stack twice.
                if (--remainingReaders[key] == 0)
                    if (auto it = bufferOf.find (key); it != bufferOf.end())
                        alloc.giveBack (it->second);
            }

        plan.nodes.push_back (std::move (np));
    }

    plan.bufferCount = alloc.count;
    plan.valid = true;
    return plan;
}
} // namespace Sonvale::grid
