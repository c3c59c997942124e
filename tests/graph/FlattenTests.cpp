/*
 * Checks how flatten replaces island nodes, which hold a whole document as subgraph, by their
 * inner nodes under generated ids, and rewires the edges that met at the island's inlets and
 * outlets. Helpers build boundary nodes and islands and reduce a result to its node ids or wire
 * ends for comparison. An inner node's id is 1000000 + 10000 * top-level island id + k, with k
 * counted from 0 for each top-level island. Limits on depth, ids and wire expansion are reported
 * through one flag, which compile turns into a diagnostic.
 */
#include "GraphTestUtil.h"

using namespace graphtest;
using g::Carrier;

namespace
{
// Index 0 sets no attribute, so these tests rely on a boundary node as kindNode makes it standing
// for port 0.
g::Node boundaryNode (int id, const char* kind, int index)
{
    auto n = kindNode (id, kind);
    if (index != 0)
        n.payload = payloadWith ("index", index);
    return n;
}

// Takes the inner document by value and freezes it behind a const pointer, so a caller's later
// edits to its own document do not reach the island.
g::Node island (int id, g::GraphDoc inner)
{
    g::Node n = node (id, "structure.island");
    n.subgraph = std::make_shared<const g::GraphDoc> (std::move (inner));
    return n;
}

std::vector<int> nodeIds (const g::GraphDoc& d)
{
    std::vector<int> out;
    for (const auto& n : d.nodes)
        out.push_back (n.id.value);
    return out;
}

using Wire = std::pair<g::PortRef, g::PortRef>;

std::vector<Wire> wires (const g::GraphDoc& d)
{
    std::vector<Wire> out;
    for (const auto& e : d.edges)
        out.push_back ({ e.from, e.to });
    return out;
}

// The filter island of the worked example: inlet 2 -> filter 3 -> outlet 4.
g::GraphDoc filterIsland()
{
    g::GraphDoc inner;
    inner.nodes = { boundaryNode (2, "structure.inlet", 0), kindNode (3, "audio.svf"),
                    boundaryNode (4, "structure.outlet", 0) };
    inner.edges = { edge (1, { 2, 0 }, { 3, 0 }), edge (2, { 3, 3 }, { 4, 0 }) };
    return inner;
}
} // namespace

TEST (Flatten, WorkedExample)
{
    g::GraphDoc top;
    top.name = "patch";
    top.cyclePolicy = g::CyclePolicy::rejectStrict;
    top.nodes = { kindNode (5, "audio.osc"), island (7, filterIsland()), kindNode (9, "audio.out") };
    top.edges = { edge (11, { 5, 1 }, { 7, 0 }, Carrier::audio), edge (12, { 7, 0 }, { 9, 0 }, Carrier::audio) };

    g::FlattenReport report;
    const auto flat = g::flatten (top, &report);

    EXPECT_FALSE (report.idRangeExceeded);
    // Island 7 gives 1000000 + 7 * 10000 + 0 for its filter. Nodes from islands come ahead of the
    // plain nodes of the same level, and the island, inlet and outlet are gone.
    EXPECT_EQ (nodeIds (flat), (std::vector<int> { 1070000, 5, 9 }));
    EXPECT_EQ (flat.nodes[0].kind, "audio.svf");
    EXPECT_EQ (flat.nodes[0].subgraph, nullptr);
    // Each outer wire is fused with the inner wire behind the boundary port: 5 to island port 0
    // goes on through inlet 2 to filter port 0, and filter port 3 leaves through outlet 4 to node
    // 9.
    EXPECT_EQ (wires (flat), (std::vector<Wire> { { { 5, 1 }, { 1070000, 0 } }, { { 1070000, 3 }, { 9, 0 } } }));
    // Edges are numbered afresh from 1 instead of keeping 11 and 12, and the next ids follow on
    // from the highest ones used.
    EXPECT_EQ (flat.edges[0].id, 1);
    EXPECT_EQ (flat.edges[1].id, 2);
    EXPECT_EQ (flat.edges[0].carrier, Carrier::audio);
    EXPECT_EQ (flat.name, "patch");
    EXPECT_EQ (flat.cyclePolicy, g::CyclePolicy::rejectStrict);
    EXPECT_EQ (flat.nextNodeId, 1070001);
    EXPECT_EQ (flat.nextEdgeId, 3);

    // compile is given the document with its island still in place and flattens it itself, so the
    // order names the generated id.
    const auto compiled = g::compile (std::make_shared<const g::GraphDoc> (top));
    EXPECT_TRUE (compiled->runnable);
    EXPECT_EQ (ids (compiled->order), (std::vector<int> { 5, 1070000, 9 }));
}

TEST (Flatten, InnerIdsFollowAscendingIdOrderPerTopLevelIsland)
{
    g::GraphDoc inner;
    inner.nodes = { kindNode (40, "audio.vca"), kindNode (3, "audio.svf") };
    g::GraphDoc other;
    other.nodes = { kindNode (1, "audio.vca") };

    g::GraphDoc top;
    top.nodes = { island (1, inner), island (2, other) };
    const auto flat = g::flatten (top, nullptr);
    // Emission keeps document order; ids follow ascending inner ids.
    EXPECT_EQ (nodeIds (flat), (std::vector<int> { 1010001, 1010000, 1020000 }));
    EXPECT_EQ (flat.nodes[0].kind, "audio.vca");
}

TEST (Flatten, NestedIslandsShareTheirTopLevelCounter)
{
    g::GraphDoc deepest;
    deepest.nodes = { kindNode (1, "audio.vca") };
    g::GraphDoc middle;
    middle.nodes = { kindNode (9, "audio.svf"), island (5, deepest), kindNode (2, "audio.gain") };
    g::GraphDoc top;
    top.nodes = { island (3, middle) };

    const auto flat = g::flatten (top, nullptr);
    // Depth first, each level ascending: 2 -> k0, island 5 -> its node k1, 9 -> k2.
    EXPECT_EQ (nodeIds (flat), (std::vector<int> { 1030001, 1030002, 1030000 }));
}

TEST (Flatten, PassThroughJoinsOuterEndsDirectly)
{
    g::GraphDoc inner;
    inner.nodes = { boundaryNode (1, "structure.inlet", 0), boundaryNode (2, "structure.outlet", 1) };
    inner.edges = { edge (1, { 1, 0 }, { 2, 0 }) };

    g::GraphDoc top;
    top.nodes = { kindNode (5, "control.const"), kindNode (6, "control.const"), island (7, inner),
                  kindNode (8, "control.paramsink"), kindNode (9, "control.paramsink") };
    // Two sources enter at port 0 and two sinks hang on port 1, which makes 2 * 2 = 4 direct
    // edges. The fifth edge leaves from port 0, for which there is no outlet, so it yields
    // nothing.
    top.edges = { edge (1, { 5, 0 }, { 7, 0 }), edge (2, { 6, 0 }, { 7, 0 }), edge (3, { 7, 1 }, { 8, 0 }),
                  edge (4, { 7, 1 }, { 9, 0 }), edge (5, { 7, 0 }, { 9, 0 }) };

    const auto flat = g::flatten (top, nullptr);
    EXPECT_EQ (nodeIds (flat), (std::vector<int> { 5, 6, 8, 9 }));
    EXPECT_EQ (wires (flat), (std::vector<Wire> { { { 5, 0 }, { 8, 0 } }, { { 5, 0 }, { 9, 0 } },
                                                  { { 6, 0 }, { 8, 0 } }, { { 6, 0 }, { 9, 0 } } }));
    EXPECT_EQ (flat.edges[0].carrier, Carrier::control);
}

TEST (Flatten, NestedPassThroughThroughEnclosingBoundaryMakesNoEdge)
{
    // Inner island 20 passes its input straight to its output; it is reached
    // only through the enclosing island's inlet and leads to its outlet.
    g::GraphDoc passer;
    passer.nodes = { boundaryNode (1, "structure.inlet", 0), boundaryNode (2, "structure.outlet", 0) };
    passer.edges = { edge (1, { 1, 0 }, { 2, 0 }) };

    g::GraphDoc outer;
    outer.nodes = { boundaryNode (10, "structure.inlet", 0), island (20, passer),
                    boundaryNode (30, "structure.outlet", 0) };
    outer.edges = { edge (1, { 10, 0 }, { 20, 0 }), edge (2, { 20, 0 }, { 30, 0 }) };

    g::GraphDoc top;
    top.nodes = { kindNode (1, "control.const"), island (2, outer), kindNode (3, "control.paramsink") };
    top.edges = { edge (1, { 1, 0 }, { 2, 0 }), edge (2, { 2, 0 }, { 3, 0 }) };

    g::FlattenReport report;
    const auto flat = g::flatten (top, &report);
    // The nodes on both sides survive without a wire between them, and this does not count as a
    // range failure.
    EXPECT_EQ (nodeIds (flat), (std::vector<int> { 1, 3 }));
    EXPECT_TRUE (flat.edges.empty());
    EXPECT_FALSE (report.idRangeExceeded);
}

TEST (Flatten, UnreachableWiresAndNonIslandSubgraphsVanish)
{
    // Node 4 is not an island but its subgraph holds one: that triggers
    // flattening, yet the subgraph is dropped rather than expanded.
    g::GraphDoc withIsland;
    withIsland.nodes = { island (1, filterIsland()) };
    auto carrier = kindNode (4, "structure.deviceref");
    carrier.subgraph = std::make_shared<const g::GraphDoc> (withIsland);

    g::GraphDoc top;
    top.nodes = { kindNode (1, "audio.osc"), node (2, "structure.island"), carrier, kindNode (6, "audio.out"),
                  island (8, filterIsland()) };
    top.edges = { edge (1, { 1, 1 }, { 2, 0 }),   // island without subgraph
                  edge (2, { 1, 1 }, { 8, 5 }),   // island port nothing carries
                  edge (3, { 1, 1 }, { 99, 0 }),  // missing node
                  edge (4, { 1, 1 }, { 6, 0 }) };

    ASSERT_TRUE (g::flatdetail::containsIsland (top, 0));
    const auto flat = g::flatten (top, nullptr);
    // Island 2 has no subgraph and disappears together with the wire into it. Node 4 stays as an
    // ordinary node, stripped of its subgraph.
    EXPECT_EQ (nodeIds (flat), (std::vector<int> { 1080000, 1, 4, 6 }));
    EXPECT_EQ (flat.nodes[2].subgraph, nullptr);
    EXPECT_EQ (wires (flat), (std::vector<Wire> { { { 1, 1 }, { 6, 0 } } }));
}

TEST (Flatten, RewiredDuplicatesCollapseButFeedbackStays)
{
    // Two inlets with the same index reaching the same inner port.
    g::GraphDoc inner;
    inner.nodes = { boundaryNode (1, "structure.inlet", 0), boundaryNode (2, "structure.inlet", 0),
                    kindNode (3, "control.paramsink") };
    inner.edges = { edge (1, { 1, 0 }, { 3, 0 }), edge (2, { 2, 0 }, { 3, 0 }) };

    g::GraphDoc top;
    top.nodes = { kindNode (1, "control.const"), island (2, inner) };
    // Two outer wires times two inlets give four wires with the same ends. Duplicates are merged
    // only when the feedback flag matches too, so one plain and one feedback edge remain.
    top.edges = { edge (1, { 1, 0 }, { 2, 0 }), edge (2, { 1, 0 }, { 2, 0 }, Carrier::none, true) };

    const auto flat = g::flatten (top, nullptr);
    ASSERT_EQ (flat.edges.size(), 2u);
    EXPECT_FALSE (flat.edges[0].isFeedback);
    EXPECT_TRUE (flat.edges[1].isFeedback);
    EXPECT_EQ (flat.edges[0].to, (g::PortRef { 1020000, 0 }));
}

TEST (Flatten, PlainCopyWithoutIslands)
{
    g::GraphDoc top;
    top.nodes = { kindNode (3, "audio.osc") };
    top.nodes[0].payload = payloadWith ("freq", 440);
    // An empty subgraph holds no island, so nothing triggers flattening and the copy keeps its
    // edge ids, its counters and its shared payload and subgraph pointers.
    top.nodes[0].subgraph = std::make_shared<const g::GraphDoc>();
    top.edges = { edge (17, { 3, 1 }, { 3, 0 }) };
    top.nextEdgeId = 40;

    const auto flat = g::flatten (top, nullptr);
    EXPECT_EQ (flat.nodes[0].payload.get(), top.nodes[0].payload.get());
    EXPECT_EQ (flat.nodes[0].subgraph.get(), top.nodes[0].subgraph.get());
    EXPECT_EQ (flat.edges[0].id, 17);
    EXPECT_EQ (flat.nextEdgeId, 40);

    // compile schedules the caller's own document.
    auto shared = std::make_shared<const g::GraphDoc> (top);
    // The plain self-loop on node 3 keeps this graph from running, but the document is still
    // attached, and it is the same object, not a copy.
    EXPECT_EQ (g::compile (shared)->doc.get(), shared.get());
}

TEST (Flatten, IdRangeFailures)
{
    // Runs the document through flatten for the flag and through compile for the outcome: not
    // runnable, with the range code as the last diagnostic. A document passes only if both agree.
    const auto exceeded = [] (const g::GraphDoc& d)
    {
        g::FlattenReport report;
        g::flatten (d, &report);
        const auto compiled = g::compile (std::make_shared<const g::GraphDoc> (d));
        EXPECT_FALSE (compiled->runnable);
        EXPECT_EQ (codes (compiled->diagnostics).back(), g::DiagnosticCode::islandIdRange);
        return report.idRangeExceeded;
    };

    // 65 nested levels.
    g::GraphDoc level;
    level.nodes = { kindNode (1, "audio.vca") };
    for (int i = 0; i < 65; ++i)
    {
        g::GraphDoc outer;
        outer.nodes = { island (1, level) };
        // Copying is cheap here, since each level holds the one below through a shared pointer.
        level = outer;
    }
    EXPECT_TRUE (exceeded (level));

    // 10,001 inner nodes under one island.
    g::GraphDoc big;
    // k may run from 0 to 9999. The 10,001st node would get 1010000 + 10000 = 1020000, which is
    // the first id of island 2.
    for (int i = 0; i < 10001; ++i)
        big.nodes.push_back (node (i + 1, "audio.vca"));
    g::GraphDoc top;
    top.nodes = { island (1, big) };
    EXPECT_TRUE (exceeded (top));

    // A negative island id and an id beyond the 32-bit range.
    g::GraphDoc one;
    one.nodes = { node (1, "audio.vca") };
    // For 300000 the base would be 1000000 + 300000 * 10000 = 3001000000, above the 32-bit maximum
    // of 2147483647.
    for (int id : { -3, 300000 })
    {
        g::GraphDoc d;
        d.nodes = { island (id, one) };
        EXPECT_TRUE (exceeded (d)) << id;
    }

    // A generated id that collides with a top-level node.
    g::GraphDoc clash;
    // The single node in island 1 gets 1010000, the id the plain node already has.
    clash.nodes = { island (1, one), node (1010000, "audio.vca") };
    EXPECT_TRUE (exceeded (clash));

    // 64 levels are still fine.
    g::GraphDoc ok;
    ok.nodes = { kindNode (1, "audio.vca") };
    for (int i = 0; i < 64; ++i)
    {
        g::GraphDoc outer;
        outer.nodes = { island (1, ok) };
        ok = outer;
    }
    g::FlattenReport report;
    const auto flat = g::flatten (ok, &report);
    EXPECT_FALSE (report.idRangeExceeded);
    // However deep the nesting, the counter belongs to the outermost island, so the one inner node
    // gets k = 0.
    EXPECT_EQ (nodeIds (flat), (std::vector<int> { 1010000 }));
}

TEST (Flatten, FanOutExpansionIsBoundedInsteadOfExhaustingMemory)
{
    // Every level wires its inlet twice into the island below, doubling the
    // references a wire from outside must reach: 40 levels would ask for 2^40.
    g::GraphDoc level;
    level.nodes = { boundaryNode (1, "structure.inlet", 0), kindNode (2, "control.paramsink") };
    level.edges = { edge (1, { 1, 0 }, { 2, 0 }) };

    // 40 levels stay below the depth limit of 64, and each level adds just one inlet and one
    // island, so what sets the flag here is the wire expansion and not depth or node count.
    for (int i = 0; i < 40; ++i)
    {
        g::GraphDoc outer;
        outer.nodes = { boundaryNode (1, "structure.inlet", 0), island (2, level) };
        outer.edges = { edge (1, { 1, 0 }, { 2, 0 }), edge (2, { 1, 0 }, { 2, 0 }) };
        level = outer;
    }

    g::GraphDoc top;
    top.nodes = { kindNode (1, "control.const"), island (2, level) };
    top.edges = { edge (1, { 1, 0 }, { 2, 0 }) };

    g::FlattenReport report;
    const auto flat = g::flatten (top, &report);
    EXPECT_TRUE (report.idRangeExceeded);
    // Whatever was built before the budget ran out is still returned.
    EXPECT_LE (flat.edges.size(), 1u);
}
