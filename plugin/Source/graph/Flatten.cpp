/*
 * Expands nested island nodes into one flat document. buildIdMap first gives every ordinary node a
 * flat id keyed by its path of ids from the top level. emitLevel then walks the same tree from the
 * inside out, appending nodes and edges and handing each parent an IslandBoundary that tells where
 * the island's ports lead. LevelView and EmitContext carry the lookups and the shared expansion
 * budget. flatten finally drops repeated wires, sets the next free ids and reports any id or
 * budget overrun.
 */
#include "graph/Flatten.h"

#include "graph/Validate.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace Sonvale::grid
{
namespace flatdetail
{
bool isIslandKind (const Node& node) noexcept { return node.kind == "structure.island"; }
// An island node without a subgraph is of island kind but fails this test. It is never entered or
// emitted, and wires to it lead nowhere.
bool isIsland (const Node& node) noexcept { return isIslandKind (node) && node.subgraph != nullptr; }
bool isInlet (const Node& node) noexcept { return node.kind == "structure.inlet"; }
bool isOutlet (const Node& node) noexcept { return node.kind == "structure.outlet"; }
bool isBoundary (const Node& node) noexcept { return isInlet (node) || isOutlet (node); }

// The port number an inlet or outlet has on the outside of its island. Several inlets with the
// same index share one entry in the boundary, so their wires merge.
int boundaryIndex (const Node& node) noexcept
{
    return node.payload != nullptr ? detail::readIntAttribute (*node.payload, "index", 0) : 0;
}

// Counts islands without a subgraph too, since flattening must still remove them. Nesting beyond
// maxDepth answers true, which bounds the recursion and sends the document through flatten.
bool containsIsland (const GraphDoc& doc, int depth)
{
    if (depth > maxDepth)
        return true;

    for (const auto& node : doc.nodes)
        if (isIslandKind (node) || (node.subgraph != nullptr && containsIsland (*node.subgraph, depth + 1)))
            return true;

    return false;
}

// path holds the ids from the top level down to this level and is restored before returning. owner
// is the top-level island the level lies in, or -1 at the top; all levels beneath one owner draw
// on the same counter.
void buildIdMap (const GraphDoc& level, std::vector<int>& path, int owner, std::map<int, int>& counters,
                 std::map<std::vector<int>, StrongId<NodeIdTag>>& ids, bool& overflow, int depth)
{
    if (depth > maxDepth)
    {
        overflow = true;
        return;
    }

    std::vector<const Node*> sorted;
    sorted.reserve (level.nodes.size());

    for (const auto& n : level.nodes)
        sorted.push_back (&n);

    // Numbering follows node ids, not their position in the document, so reordering the nodes
    // leaves the flat ids unchanged. The stable sort keeps document order between equal ids.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const Node* a, const Node* b) { return a->id < b->id; });

    for (const auto* node : sorted)
    {
        // Inlets and outlets get no flat id, because flattening replaces them with direct wires.
        // Skipping them before the push keeps pushes and pops paired.
        if (isBoundary (*node))
            continue;

        path.push_back (node->id.value);

        if (isIslandKind (*node))
        {
            // The path already contains this node, so size 1 means a top-level island, which
            // becomes the owner; a deeper island passes on the owner it was given.
            if (node->subgraph != nullptr)
                buildIdMap (*node->subgraph, path, path.size() == 1 ? node->id.value : owner, counters, ids,
                            overflow, depth + 1);
        }
        else if (path.size() == 1)
        {
            ids[path] = node->id;
        }
        else
        {
            // With top-level island 4 holding node 1, island 2 (with its own node 1) and node 3,
            // the paths 4/1, 4/2/1 and 4/3 take counters 0, 1 and 2 in the block starting at
            // flatIdBase + idsPerIsland * 4.
            auto& counter = counters[owner];
            const auto flat = std::int64_t (flatIdBase) + std::int64_t (idsPerIsland) * owner + counter;

            // The sum is made in 64 bits so it can be compared with the 32-bit limit. An overrun
            // only raises the flag; the id is stored anyway and numbering goes on, leaving the
            // caller to reject the result.
            if (counter > idsPerIsland - 1 || owner < 0 || flat > std::numeric_limits<std::int32_t>::max())
                overflow = true;

            ids[path] = StrongId<NodeIdTag> { static_cast<std::int32_t> (flat) };
            ++counter;
        }

        path.pop_back();
    }
}

namespace
{
using IdMap = std::map<std::vector<int>, StrongId<NodeIdTag>>;

// State shared by all levels of one emit call. outIndex stores positions rather than pointers,
// because out.nodes may reallocate as it grows.
struct EmitContext
{
    GraphDoc& out;
    std::unordered_map<std::int32_t, std::size_t> outIndex;
    std::size_t spent = 0;
    bool exhausted = false;

    // Takes one unit of the expansion budget. Boundary references and edges are charged, as
    // fan-out through nested islands can multiply them; nodes are not. Once refused, the caller
    // drops the item and exhausted stays set.
    bool spend() noexcept
    {
        if (spent >= maxExpansion)
        {
            exhausted = true;
            return false;
        }
        ++spent;
        return true;
    }

    void appendNode (Node node)
    {
        outIndex.emplace (node.id.value, out.nodes.size());
        out.nodes.push_back (std::move (node));
    }

    // Works only for nodes already appended, so a level's nodes must be emitted before its edges.
    // An unknown node or a port outside its list gives Carrier::none.
    Carrier outPortCarrier (const PortRef& ref) const noexcept
    {
        auto it = outIndex.find (ref.node);

        if (it == outIndex.end())
            return Carrier::none;

        const auto& ports = out.nodes[it->second].ports;
        return ref.port >= 0 && ref.port < (int) ports.size() ? ports[(size_t) ref.port].carrier : Carrier::none;
    }

    void appendEdge (const PortRef& from, const PortRef& to, Carrier carrier, bool feedback, std::int32_t delay,
                     const XmlPayload& payload)
    {
        if (! spend())
            return;

        Edge e;
        e.id = out.nextEdgeId;
        // Stops at the largest 32-bit value, since incrementing past it would be signed overflow.
        if (out.nextEdgeId < std::numeric_limits<std::int32_t>::max())
            ++out.nextEdgeId;
        e.from = from;
        e.to = to;
        e.carrier = carrier;
        e.isFeedback = feedback;
        e.delayBlocks = delay;
        e.payload = payload;
        out.edges.push_back (std::move (e));
    }
};

// One level as the emitter sees it: its nodes by id, the flat ids of its
// ordinary nodes and the boundaries of its islands, already emitted.
class LevelView
{
public:
    // level, path and ids are held by reference and must outlive the view. path must equal this
    // level's own path whenever a lookup is made.
    LevelView (const GraphDoc& levelIn, std::vector<int>& pathIn, const IdMap& idsIn,
               std::map<int, IslandBoundary> islandsIn)
        : level (levelIn), islands (std::move (islandsIn)), path (pathIn), ids (idsIn)
    {
        levelNodes.reserve (level.nodes.size());

        for (const auto& n : level.nodes)
            levelNodes.emplace (n.id.value, &n);
    }

    const Node* levelNode (std::int32_t id) const
    {
        auto it = levelNodes.find (id);
        return it != levelNodes.end() ? it->second : nullptr;
    }

    const StrongId<NodeIdTag>* flatIdOf (std::int32_t id) const
    {
        // Extends the shared path for the lookup and takes the id off again, so the method leaves
        // path unchanged despite writing to it.
        path.push_back (id);
        auto it = ids.find (path);
        path.pop_back();
        return it != ids.end() ? &it->second : nullptr;
    }

    // The flat ports an end of a wire stands for: an ordinary node's own
    // port, or what an island's inlet (or outlet, `asSource`) leads to.
    void resolve (const PortRef& ref, bool asSource, std::vector<PortRef>& result) const
    {
        // Cleared first, so an end that cannot be resolved gives an empty list and its wire
        // disappears.
        result.clear();
        const auto* node = levelNode (ref.node);

        if (node == nullptr)
            return;

        if (isIslandKind (*node))
        {
            auto island = islands.find (node->id.value);

            if (island == islands.end())
                return;

            // A wire leaving an island starts at what feeds its outlet, and a wire entering one
            // ends at what its inlet feeds. If inlet 0 feeds two nodes inside, a wire to port 0
            // resolves to two destinations.
            const auto& side = asSource ? island->second.outlets : island->second.inlets;
            auto entry = side.find (ref.port);

            if (entry != side.end())
                result = entry->second;
            return;
        }

        // Inlets and outlets have no entry in the id map, so they resolve to nothing here.
        if (const auto* flat = flatIdOf (node->id.value); flat != nullptr && flat->value >= 0)
            result.push_back ({ flat->value, ref.port });
    }

    const GraphDoc& level;
    const std::map<int, IslandBoundary> islands;

private:
    std::vector<int>& path;
    const IdMap& ids;
    std::unordered_map<std::int32_t, const Node*> levelNodes;
};

// Ordinary nodes under their flat ids.
void emitNodes (EmitContext& ctx, const LevelView& view)
{
    for (const auto& node : view.level.nodes)
    {
        if (isIslandKind (node) || isBoundary (node))
            continue;

        // Looked up through the level's path, since the same local id may occur in several
        // islands.
        const auto* flat = view.flatIdOf (node.id.value);

        if (flat == nullptr)
            continue;

        Node copy;
        copy.id = *flat;
        copy.kind = node.kind;
        copy.name = node.name;
        copy.ports = node.ports;
        copy.voiceCount = node.voiceCount;
        copy.latencySamples = node.latencySamples;
        copy.enabled = node.enabled;
        copy.x = node.x;
        copy.y = node.y;
        copy.payload = node.payload;
        ctx.appendNode (std::move (copy));
    }
}

void appendRefs (EmitContext& ctx, std::vector<PortRef>& list, const std::vector<PortRef>& refs)
{
    for (const auto& r : refs)
        if (ctx.spend())
            list.push_back (r);
}

// Edges of this level: wires at the level's own inlets and outlets become
// its boundary, the others flat edges.
void emitEdges (EmitContext& ctx, const LevelView& view, IslandBoundary& boundary)
{
    std::vector<PortRef> sources, destinations;

    for (const auto& e : view.level.edges)
    {
        const auto* fromNode = view.levelNode (e.from.node);
        const auto* toNode = view.levelNode (e.to.node);

        if (fromNode == nullptr || toNode == nullptr)
            continue;

        // Must be tested before the two one-sided cases: an outlet resolves to nothing as a
        // destination, so the connection would be lost. The parent level joins it up in
        // emitPassThroughs.
        if (isInlet (*fromNode) && isOutlet (*toNode))
        {
            if (ctx.spend())
                boundary.passThrough[boundaryIndex (*fromNode)].push_back (boundaryIndex (*toNode));
        }
        else if (isInlet (*fromNode))
        {
            view.resolve (e.to, false, destinations);
            // Adds to the entry, so several wires from one inlet accumulate.
            appendRefs (ctx, boundary.inlets[boundaryIndex (*fromNode)], destinations);
        }
        else if (isOutlet (*toNode))
        {
            view.resolve (e.from, true, sources);
            appendRefs (ctx, boundary.outlets[boundaryIndex (*toNode)], sources);
        }
        else
        {
            view.resolve (e.from, true, sources);
            view.resolve (e.to, false, destinations);

            for (const auto& s : sources)
            {
                // The emitted source port decides the carrier; the one stored on the edge serves
                // only when that port cannot be found.
                auto carrier = ctx.outPortCarrier (s);

                if (carrier == Carrier::none)
                    carrier = e.carrier;

                // Every source meets every destination: two sources and three destinations give
                // six edges, each with this edge's feedback mark, delay and payload.
                for (const auto& d : destinations)
                    ctx.appendEdge (s, d, carrier, e.isFeedback, e.delayBlocks, e.payload);
            }
        }
    }
}

// Wires straight through an island, inlet to outlet.
void emitPassThroughs (EmitContext& ctx, const LevelView& view)
{
    // If island 4 wires inlet 0 straight to outlet 1, then outside wires from node 2 to its port 0
    // and from its port 1 to node 7 become one edge from 2 to 7.
    for (const auto& [islandId, inner] : view.islands)
    {
        for (const auto& [inPort, outPorts] : inner.passThrough)
        {
            for (const auto outPort : outPorts)
            {
                std::vector<PortRef> allSources, allDestinations, found;

                for (const auto& e : view.level.edges)
                {
                    if (e.to.node == islandId && e.to.port == inPort)
                    {
                        view.resolve (e.from, true, found);
                        allSources.insert (allSources.end(), found.begin(), found.end());
                    }

                    if (e.from.node == islandId && e.from.port == outPort)
                    {
                        view.resolve (e.to, false, found);
                        allDestinations.insert (allDestinations.end(), found.begin(), found.end());
                    }
                }

                for (const auto& s : allSources)
                    for (const auto& d : allDestinations)
                        ctx.appendEdge (s, d, ctx.outPortCarrier (s), false, 0, nullptr);
            }
        }
    }
}

IslandBoundary emitLevel (EmitContext& ctx, const GraphDoc& level, std::vector<int>& path, const IdMap& ids,
                          int depth)
{
    IslandBoundary boundary;

    // buildIdMap stops at the same depth and raises its overflow flag there, so the cut is
    // reported.
    if (depth > maxDepth)
        return boundary;

    // Islands first, so inner nodes and edges precede the level's own.
    std::map<int, IslandBoundary> islands;

    // A level's edges need the boundaries of its islands, and the carrier lookup needs their nodes
    // already in the output.
    for (const auto& node : level.nodes)
    {
        if (! isIsland (node))
            continue;

        path.push_back (node.id.value);
        islands[node.id.value] = emitLevel (ctx, *node.subgraph, path, ids, depth + 1);
        path.pop_back();
    }

    // The loop above has popped every island id, so path again names this level, as the view
    // requires.
    const LevelView view (level, path, ids, std::move (islands));
    emitNodes (ctx, view);
    emitEdges (ctx, view, boundary);
    emitPassThroughs (ctx, view);
    return boundary;
}
} // namespace

IslandBoundary emit (GraphDoc& out, const GraphDoc& level, std::vector<int>& path, const IdMap& ids,
                     FlattenReport* report, int depth)
{
    EmitContext ctx { out, {}, 0, false };

    // Lets out hold nodes from before the call; edges can then find their carriers too.
    for (std::size_t i = 0; i < out.nodes.size(); ++i)
        ctx.outIndex.emplace (out.nodes[i].id.value, i);

    auto boundary = emitLevel (ctx, level, path, ids, depth);

    // Only ever sets the flag, so an overrun noted earlier by the caller is kept.
    if (report != nullptr && ctx.exhausted)
        report->idRangeExceeded = true;

    return boundary;
}
} // namespace flatdetail

GraphDoc flatten (const GraphDoc& src, FlattenReport* report)
{
    using namespace flatdetail;

    if (! containsIsland (src, 0))
        return src;

    GraphDoc out;
    out.name = src.name;
    out.cyclePolicy = src.cyclePolicy;
    out.schemaVersion = src.schemaVersion;
    out.nextNodeId = 1;
    out.nextEdgeId = 1;

    std::vector<int> path;
    std::map<int, int> counters;
    IdMap ids;
    bool overflow = false;
    // Returns with path empty again, which is why the same vector can serve emit below.
    buildIdMap (src, path, -1, counters, ids, overflow, 0);

    // A local report catches a spent budget separately, to be merged with the other overruns at
    // the end.
    FlattenReport emitReport;
    emit (out, src, path, ids, &emitReport, 0);

    // Rewiring can produce the same wire twice; the first one stays. A
    // feedback wire and a plain one over the same ports are different wires.
    {
        constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;
        std::unordered_set<std::uint64_t> seen;
        seen.reserve (out.edges.size());
        // The set is captured by reference because remove_if may copy its predicate, and copies
        // must share what was seen. Surviving edges keep their ids, so gaps can remain.
        out.edges.erase (std::remove_if (out.edges.begin(), out.edges.end(),
                                         [&seen] (const Edge& e)
                                         {
                                             auto key = detail::edgeKey (e.from, e.to);
                                             // Mixing in the constant gives a feedback wire a
                                             // different key from a plain wire over the same
                                             // ports.
                                             if (e.isFeedback)
                                                 key ^= golden;
                                             return ! seen.insert (key).second;
                                         }),
                         out.edges.end());
    }

    const auto nextAfter = [] (std::int64_t largest)
    {
        // The addition happens in 64 bits, so a largest id of 2,147,483,647 gives that same value
        // back instead of wrapping.
        return static_cast<std::int32_t> (std::min<std::int64_t> (largest + 1, std::numeric_limits<std::int32_t>::max()));
    };

    // Starting at 0 makes the next id 1 when nothing was emitted.
    std::int64_t maxNode = 0, maxEdge = 0;
    std::vector<std::int32_t> nodeIds;
    nodeIds.reserve (out.nodes.size());

    for (const auto& n : out.nodes)
    {
        maxNode = std::max<std::int64_t> (maxNode, n.id.value);
        nodeIds.push_back (n.id.value);
    }

    for (const auto& e : out.edges)
        maxEdge = std::max<std::int64_t> (maxEdge, e.id);

    out.nextNodeId = nextAfter (maxNode);
    out.nextEdgeId = nextAfter (maxEdge);

    // Sorting a separate list of ids leaves the node order alone and puts equal ids side by side.
    // Repeats can come from the source itself or from a top-level id that lies in an island's
    // block.
    std::sort (nodeIds.begin(), nodeIds.end());
    const bool repeated = std::adjacent_find (nodeIds.begin(), nodeIds.end()) != nodeIds.end();

    if (report != nullptr && (repeated || overflow || emitReport.idRangeExceeded))
        report->idRangeExceeded = true;

    return out;
}
} // namespace Sonvale::grid
