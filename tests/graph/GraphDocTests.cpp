/*
 * Exercises the graph document in memory: its starting values, node and edge removal, id
 * allocation, copying and schema migration. Some tests push nodes straight into the vector, which
 * does not move the id counters, while others go through addNodeOfKind and addEdge, which draw ids
 * from them. Copies share payloads and subgraphs through shared pointers, so several checks
 * compare raw addresses to tell a shared object from a replaced one.
 */
#include "GraphTestUtil.h"

#include <limits>

using namespace graphtest;
using g::Carrier;

TEST (GraphDoc, DefaultsAreAnEmptyVersionOneDocumentThatAllowsUnitDelay)
{
    g::GraphDoc d;
    EXPECT_TRUE (d.nodes.empty());
    EXPECT_TRUE (d.edges.empty());
    EXPECT_EQ (d.cyclePolicy, g::CyclePolicy::allowWithUnitDelay);
    EXPECT_EQ (d.nextNodeId, 1);
    EXPECT_EQ (d.nextEdgeId, 1);
    EXPECT_EQ (d.schemaVersion, 1);
}

TEST (GraphDoc, RemoveNodeDropsItsEdgesAndKeepsCounters)
{
    // One removal: the id passed to removeNode, then the node and edge ids that must remain, in
    // their original order.
    struct Case
    {
        int removed;
        std::vector<int> nodesLeft;
        std::vector<int> edgesLeft;
    };

    // Edges: 1: 1->2, 2: 2->3, 3: 9->1 (node 9 does not exist), 4: 3->3.
    const std::vector<Case> cases {
        { 2, { 1, 3 }, { 3, 4 } },
        { 9, { 1, 2, 3 }, { 1, 2, 4 } }, // a missing id still removes the edges naming it
        { 3, { 1, 2 }, { 1, 3 } },
        { 42, { 1, 2, 3 }, { 1, 2, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        g::GraphDoc d;
        for (int id : { 1, 2, 3 })
            d.nodes.push_back (node (id, "control.const"));
        // Nodes pushed directly do not advance the counter, so it is set to the value that ids 1
        // to 3 would have left behind.
        d.nextNodeId = 4;
        d.addEdge ({ 1, 0 }, { 2, 0 }, Carrier::control);
        d.addEdge ({ 2, 0 }, { 3, 0 }, Carrier::control);
        d.addEdge ({ 9, 0 }, { 1, 0 }, Carrier::control);
        d.addEdge ({ 3, 0 }, { 3, 0 }, Carrier::control);

        d.removeNode (g::NodeId { c.removed });

        std::vector<int> nodesLeft, edgesLeft;
        for (const auto& n : d.nodes)
            nodesLeft.push_back (n.id.value);
        for (const auto& e : d.edges)
            edgesLeft.push_back (e.id);

        EXPECT_EQ (nodesLeft, c.nodesLeft) << "removed " << c.removed;
        EXPECT_EQ (edgesLeft, c.edgesLeft) << "removed " << c.removed;
        EXPECT_EQ (d.nextNodeId, 4);
        // Four addEdge calls moved the counter from 1 to 5, and dropping edges must not lower it.
        EXPECT_EQ (d.nextEdgeId, 5);
    }
}

TEST (GraphDoc, RemovedIdIsNeverHandedOutAgain)
{
    g::GraphDoc d;
    const auto a = g::addNodeOfKind (d, "control.const", 0, 0);
    d.removeNode (a);
    const auto b = g::addNodeOfKind (d, "control.const", 0, 0);
    EXPECT_NE (a, b);
    // The document is empty between the two calls, yet the counter is not rolled back: the first
    // node gets 1 and the second gets 2.
    EXPECT_EQ (b.value, a.value + 1);
}

TEST (GraphDoc, AddEdgeAcceptsAnythingWithConsecutiveIds)
{
    g::GraphDoc d;
    d.nodes.push_back (node (1, "control.const"));
    const int selfLoop = d.addEdge ({ 1, 0 }, { 1, 0 }, Carrier::control);
    const int duplicate = d.addEdge ({ 1, 0 }, { 1, 0 }, Carrier::control);
    // Endpoints and carrier are not checked on insertion, so even a wholly unset edge is stored
    // and takes the next id.
    const int unset = d.addEdge ({}, {}, Carrier::none);
    EXPECT_EQ (selfLoop, 1);
    EXPECT_EQ (duplicate, 2);
    EXPECT_EQ (unset, 3);
    // Stops the test here on a wrong count, since the lines below index the third edge.
    ASSERT_EQ (d.edges.size(), 3u);
    EXPECT_FALSE (d.edges[2].isFeedback);
    EXPECT_EQ (d.edges[2].delayBlocks, 0);
    EXPECT_EQ (d.edges[2].payload, nullptr);
}

TEST (GraphDoc, ExhaustedCountersRefuseInsteadOfRepeatingIds)
{
    g::GraphDoc d;
    // Handing out the largest 32-bit id would leave no higher value for the counter, so the
    // document refuses: -1 for an edge, a none id for a node, and nothing is stored.
    d.nextEdgeId = std::numeric_limits<std::int32_t>::max();
    d.nextNodeId = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ (d.addEdge ({ 1, 0 }, { 2, 0 }, Carrier::audio), -1);
    EXPECT_TRUE (g::addNodeOfKind (d, "control.const", 0, 0).isNone());
    EXPECT_TRUE (d.edges.empty());
    EXPECT_TRUE (d.nodes.empty());
}

TEST (GraphDoc, CopySharesPayloadsAndReplacingOneLeavesTheSource)
{
    g::GraphDoc src;
    src.nodes.push_back (node (1, "control.const"));
    g::setNodeParam (src.nodes[0], "value", 0.25);
    src.nodes[0].subgraph = std::make_shared<const g::GraphDoc>();

    g::GraphDoc copy (src);
    EXPECT_EQ (copy.nodes[0].payload.get(), src.nodes[0].payload.get());
    EXPECT_EQ (copy.nodes[0].subgraph.get(), src.nodes[0].subgraph.get());

    // The address is kept because setNodeParam has to give the copy a new payload. Editing the
    // shared element in place would make the source read 0.75 too.
    const auto* before = src.nodes[0].payload.get();
    g::setNodeParam (copy.nodes[0], "value", 0.75);
    EXPECT_EQ (src.nodes[0].payload.get(), before);
    EXPECT_DOUBLE_EQ (src.nodes[0].payload->getDoubleAttribute ("value"), 0.25);
    EXPECT_DOUBLE_EQ (copy.nodes[0].payload->getDoubleAttribute ("value"), 0.75);
    EXPECT_EQ (copy.nodes[0].payload->getTagName(), "NodeParams");
}

TEST (GraphDoc, Migrate)
{
    g::GraphDoc current;
    current.nodes.push_back (node (1, "control.const"));
    EXPECT_FALSE (current.migrate());
    EXPECT_EQ (current.schemaVersion, 1);

    // Versions below 1 are raised to 1, negative ones included, and the return value reports that
    // something changed.
    for (int old : { 0, -3 })
    {
        g::GraphDoc d;
        d.schemaVersion = old;
        EXPECT_TRUE (d.migrate());
        EXPECT_EQ (d.schemaVersion, 1);
    }

    // A changed subgraph is replaced in this document only.
    auto oldSub = std::make_shared<g::GraphDoc>();
    oldSub->schemaVersion = 0;
    g::GraphDoc a, b;
    a.nodes.push_back (node (1, "structure.island"));
    a.nodes[0].subgraph = oldSub;
    // After this assignment both documents point at the same version 0 subgraph, so migrating one
    // must swap its pointer and not edit the shared object.
    b = a;
    EXPECT_TRUE (a.migrate());
    EXPECT_NE (a.nodes[0].subgraph.get(), oldSub.get());
    EXPECT_EQ (a.nodes[0].subgraph->schemaVersion, 1);
    EXPECT_EQ (b.nodes[0].subgraph.get(), oldSub.get());
    EXPECT_EQ (oldSub->schemaVersion, 0);

    // An up-to-date subgraph stays shared.
    const auto* migrated = a.nodes[0].subgraph.get();
    // A second run finds nothing to change, so it returns false and keeps the same subgraph
    // object.
    EXPECT_FALSE (a.migrate());
    EXPECT_EQ (a.nodes[0].subgraph.get(), migrated);
}
