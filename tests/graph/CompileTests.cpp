/*
 * Checks what compiling a graph document yields, namely run order, diagnostics, runnable flag and
 * latency sum, and how a store keeps node states per voice. Small helpers build the documents and
 * hand compile a shared copy, so a test can go on editing its own document afterwards. Ordering
 * and cycle cases sit in tables that one loop runs, printing the case's text on failure. The store
 * tests put states in by voice and node id, then tell them apart by address.
 */
#include "GraphTestUtil.h"

#include "support/AllocationCounter.h"

using namespace graphtest;
using g::Carrier;

namespace
{
std::shared_ptr<const g::CompiledGraph> compileDoc (const g::GraphDoc& d)
{
    return g::compile (std::make_shared<const g::GraphDoc> (d));
}

// Link i becomes edge i + 1, from port 1 of its first node to port 0 of its second. Feedback flags
// are matched by position and may be fewer than the links: a link past their end is a plain edge,
// so { true } marks just the first.
g::GraphDoc chainOf (std::vector<int> nodeIds, std::vector<std::pair<int, int>> links, std::vector<bool> feedback = {},
                     g::CyclePolicy policy = g::CyclePolicy::allowWithUnitDelay)
{
    g::GraphDoc d;
    d.cyclePolicy = policy;
    for (int id : nodeIds)
        d.nodes.push_back (kindNode (id, "control.curve")); // in 0, out 1
    int edgeId = 1;
    for (size_t i = 0; i < links.size(); ++i)
        d.edges.push_back (edge (edgeId++, { links[i].first, 1 }, { links[i].second, 0 }, Carrier::control,
                                 i < feedback.size() && feedback[i]));
    return d;
}

// Carries no data; the tests tell instances apart by their address.
class StateA : public g::NodeState
{
};
} // namespace

TEST (Compile, NullAndEmptyDocuments)
{
    const auto none = g::compile (nullptr);
    // Has to be an ASSERT, because the checks below dereference the result.
    ASSERT_NE (none, nullptr);
    EXPECT_EQ (none->doc, nullptr);
    EXPECT_FALSE (none->runnable);
    EXPECT_TRUE (none->order.empty());
    EXPECT_TRUE (none->diagnostics.empty());

    // Unlike a null document, an empty one counts as runnable, with nothing to run.
    const auto empty = compileDoc ({});
    EXPECT_TRUE (empty->runnable);
    EXPECT_TRUE (empty->order.empty());
    EXPECT_EQ (empty->totalLatencySamples, 0);
    EXPECT_TRUE (empty->diagnostics.empty());
}

TEST (Compile, OrderingsTieBreakLastInFirstOut)
{
    struct Case
    {
        const char* what;
        g::GraphDoc doc;
        std::vector<int> order;
    };
    // Ready nodes behave like a stack. With nodes 1, 2, 3 and the single link 2 to 3, nodes 1 and
    // 2 start ready; 2 is taken first and releases 3, which lands on top and runs before 1, giving
    // 2, 3, 1.
    const std::vector<Case> cases {
        { "chain A B C", chainOf ({ 1, 2, 3 }, { { 1, 2 }, { 2, 3 } }), { 1, 2, 3 } },
        { "chain given backwards", chainOf ({ 3, 2, 1 }, { { 1, 2 }, { 2, 3 } }), { 1, 2, 3 } },
        { "unconnected X then Y", chainOf ({ 10, 20 }, {}), { 20, 10 } },
        { "S to T1 then T2", chainOf ({ 1, 2, 3 }, { { 1, 2 }, { 1, 3 } }), { 1, 3, 2 } },
        { "newly ready runs before earlier ready", chainOf ({ 1, 2, 3 }, { { 2, 3 } }), { 2, 3, 1 } },
        { "edges to missing nodes are ignored", chainOf ({ 1, 2 }, { { 1, 2 }, { 7, 1 }, { 2, 8 } }), { 1, 2 } },
    };

    for (const auto& c : cases)
    {
        const auto compiled = compileDoc (c.doc);
        EXPECT_EQ (ids (compiled->order), c.order) << c.what;
    }

    // Missing nodes still draw code 3 from validation.
    EXPECT_EQ (codes (compileDoc (cases.back().doc)->diagnostics), (std::vector<int> { 3, 3 }));
}

TEST (Compile, Cycles)
{
    struct Case
    {
        const char* what;
        g::GraphDoc doc;
        bool runnable;
        std::vector<int> codes;
        std::vector<int> order;
    };

    using P = g::CyclePolicy;
    // A plain cycle gives code 5 and drops its own nodes and those waiting on them: in the first
    // case 3 hangs on 2, so just 4 is ordered. A feedback edge does not hold back its destination,
    // so in the last case both nodes start ready and the later one goes first. Under rejectStrict
    // a cycle closed by feedback gives code 6, yet the order is still filled in.
    const std::vector<Case> cases {
        { "plain two-node cycle with a downstream node",
          chainOf ({ 1, 2, 3, 4 }, { { 1, 2 }, { 2, 1 }, { 2, 3 } }), false, { 5 }, { 4 } },
        { "feedback breaks it under unit delay",
          chainOf ({ 1, 2 }, { { 1, 2 }, { 2, 1 } }, { false, true }), true, {}, { 1, 2 } },
        { "feedback edge whose source runs after its destination",
          chainOf ({ 1, 2 }, { { 1, 2 }, { 2, 1 } }, { true, false }), true, {}, { 2, 1 } },
        { "feedback cycle refused when strict",
          chainOf ({ 1, 2 }, { { 1, 2 }, { 2, 1 } }, { false, true }, P::rejectStrict), false, { 6 }, { 1, 2 } },
        { "plain self-loop", chainOf ({ 1 }, { { 1, 1 } }), false, { 5 }, {} },
        { "feedback self-loop", chainOf ({ 1 }, { { 1, 1 } }, { true }), true, {}, { 1 } },
        { "feedback outside any cycle is fine when strict",
          chainOf ({ 1, 2 }, { { 1, 2 } }, { true }, P::rejectStrict), true, {}, { 2, 1 } },
    };

    for (const auto& c : cases)
    {
        const auto compiled = compileDoc (c.doc);
        EXPECT_EQ (compiled->runnable, c.runnable) << c.what;
        EXPECT_EQ (codes (compiled->diagnostics), c.codes) << c.what;
        EXPECT_EQ (ids (compiled->order), c.order) << c.what;
        // A cycle is reported against the graph as a whole, so node and edge stay at -1.
        for (const auto& d : compiled->diagnostics)
        {
            EXPECT_EQ (d.severity, g::Severity::error);
            EXPECT_EQ (d.node, -1);
            EXPECT_EQ (d.edge, -1);
        }
    }

    // hasCycle is set even when a feedback edge breaks the cycle, so it must not be read as a
    // failure; ok and unbreakableCycle answer that.
    const auto sched = g::schedule (chainOf ({ 1, 2 }, { { 1, 2 }, { 2, 1 } }, { false, true }), g::CyclePolicy::allowWithUnitDelay);
    EXPECT_TRUE (sched.ok);
    EXPECT_TRUE (sched.hasCycle);
    EXPECT_FALSE (sched.unbreakableCycle);
}

TEST (Compile, DuplicateIdsShareOneInDegreeEntry)
{
    auto d = chainOf ({ 1, 1, 2 }, { { 1, 2 } });
    std::vector<g::NodeId> order;
    // Both entries with id 1 start ready. The first visit to 1 takes the in-degree of 2 from one
    // to zero and releases it; the second visit meets the same link and must not release 2 again,
    // so there are three visits, not four.
    EXPECT_EQ (g::detail::kahn (d, true, &order), 3);
    EXPECT_EQ (ids (order), (std::vector<int> { 1, 2, 1 }));
}

TEST (Compile, LatencyIsAPlainSumOfKindAndPositiveNodeLatency)
{
    auto kind = g::NodeRegistry::meta ("test.latency64", "Latency", Carrier::audio, {}, {});
    kind.latencySamples = 64;
    // Must come before compiling, since a kind the registry does not know makes the graph not
    // runnable.
    g::NodeRegistry::instance().registerKind (kind);

    g::GraphDoc d;
    d.nodes = { node (1, "test.latency64"), node (2, "audio.gain"), node (3, "no.such.kind") };
    d.nodes[0].latencySamples = 10;
    d.nodes[1].latencySamples = -5;
    d.nodes[1].enabled = false;
    d.nodes[2].latencySamples = 0;
    d.nodes.erase (d.nodes.begin() + 2);

    const auto compiled = compileDoc (d);
    // 64 from the kind plus 10 from the first node. The -5 adds nothing; counted as it stands, it
    // would give 69.
    EXPECT_EQ (compiled->totalLatencySamples, 74);
    EXPECT_TRUE (compiled->runnable);

    // Absurd stored latencies saturate rather than wrap.
    g::GraphDoc huge;
    for (int i = 1; i <= 3; ++i)
    {
        huge.nodes.push_back (node (i, "audio.gain"));
        huge.nodes.back().latencySamples = std::numeric_limits<std::int32_t>::max();
    }
    EXPECT_EQ (compileDoc (huge)->totalLatencySamples, std::numeric_limits<std::int32_t>::max());
}

TEST (Compile, WarningsDoNotStopAGraph)
{
    g::GraphDoc d;
    d.nodes = { kindNode (1, "control.const"), kindNode (2, "control.curve") };
    // Both edges below end in this port, so the changed channel count draws code 8 once for each.
    // Code 2 comes once, for the second edge repeating the ends of the first.
    d.nodes[1].ports[0].channels = 2;
    d.edges = { edge (1, { 1, 0 }, { 2, 0 }), edge (2, { 1, 0 }, { 2, 0 }) };
    const auto compiled = compileDoc (d);
    EXPECT_EQ (codes (compiled->diagnostics), (std::vector<int> { 8, 8, 2 }));
    EXPECT_FALSE (g::hasError (compiled->diagnostics));
    EXPECT_TRUE (compiled->runnable);

    d.nodes.push_back (node (3, "no.such.kind"));
    EXPECT_FALSE (compileDoc (d)->runnable);
}

TEST (NodeStateStore, Operations)
{
    g::NodeStateStore store;
    store.setVoiceCount (2);
    EXPECT_EQ (store.voiceCount(), 2);

    auto a = std::make_unique<StateA>();
    auto* aRaw = a.get();
    store.put (0, g::NodeId { 7 }, std::move (a));
    store.put (1, g::NodeId { 7 }, std::make_unique<StateA>());
    store.put (0, g::NodeId { 8 }, std::make_unique<StateA>());
    store.put (5, g::NodeId { 8 }, std::make_unique<StateA>()); // no such voice: dropped

    {
        // Lookups must not allocate, whether they hit or miss. With two voices, 2 and -1 are out
        // of range, and voice 1 holds nothing for node 8.
        zibrotest::ScopedAllocationCounter counter;
        EXPECT_EQ (store.find (0, g::NodeId { 7 }), aRaw);
        EXPECT_EQ (store.find (2, g::NodeId { 7 }), nullptr);
        EXPECT_EQ (store.find (-1, g::NodeId { 7 }), nullptr);
        EXPECT_EQ (store.find (1, g::NodeId { 8 }), nullptr);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    // The new state is built before put runs, while the store still holds the old one, so the two
    // addresses cannot coincide.
    store.put (0, g::NodeId { 7 }, std::make_unique<StateA>());
    EXPECT_NE (store.find (0, g::NodeId { 7 }), aRaw);

    // Erasing takes no voice: the node's state goes from every bucket, while node 8 is untouched.
    store.erase (g::NodeId { 7 });
    EXPECT_EQ (store.find (0, g::NodeId { 7 }), nullptr);
    EXPECT_EQ (store.find (1, g::NodeId { 7 }), nullptr);
    EXPECT_NE (store.find (0, g::NodeId { 8 }), nullptr);

    // Shrinking keeps the states of the voices that remain, and a voice added by growing starts
    // empty.
    store.setVoiceCount (1);
    EXPECT_NE (store.find (0, g::NodeId { 8 }), nullptr);
    store.setVoiceCount (3);
    EXPECT_EQ (store.bucket (2).size(), 0u);

    // Clearing drops the states but leaves the number of voices at 3.
    store.clear();
    EXPECT_EQ (store.voiceCount(), 3);
    EXPECT_EQ (store.find (0, g::NodeId { 8 }), nullptr);
}

TEST (NodeStateStore, RebindKeepsStatesOfSurvivingNodes)
{
    g::NodeStateStore store;
    store.setVoiceCount (2);
    auto eight = std::make_unique<StateA>();
    auto* eightRaw = eight.get();
    store.put (0, g::NodeId { 7 }, std::make_unique<StateA>());
    store.put (1, g::NodeId { 7 }, std::make_unique<StateA>());
    store.put (0, g::NodeId { 8 }, std::move (eight));

    g::GraphDoc d;
    d.nodes = { kindNode (7, "audio.gain"), kindNode (8, "audio.gain") };
    d.removeNode (g::NodeId { 7 });
    const auto compiled = compileDoc (d);
    // Rebinding goes by the ids left in the document: node 7 loses its state in both voices, while
    // node 8 keeps the very same object, not a fresh one.
    g::rebindStateStore (store, *compiled->doc);

    EXPECT_EQ (store.find (0, g::NodeId { 7 }), nullptr);
    EXPECT_EQ (store.find (1, g::NodeId { 7 }), nullptr);
    EXPECT_EQ (store.find (0, g::NodeId { 8 }), eightRaw);
}

TEST (Compile, CompiledGraphOutlivesLaterEdits)
{
    g::GraphDoc d;
    d.nodes = { kindNode (1, "control.const") };
    g::setNodeParam (d.nodes[0], "value", 0.5);
    auto compiled = compileDoc (d);

    // Nodes hold their payload by pointer, so the copy made for compile can share it with this
    // document. The edit therefore has to leave the existing payload alone; writing into it would
    // turn the compiled 0.5 into 0.9.
    g::setNodeParam (d.nodes[0], "value", 0.9);
    d.removeNode (g::NodeId { 1 });
    ASSERT_EQ (compiled->doc->nodes.size(), 1u);
    EXPECT_DOUBLE_EQ (compiled->doc->nodes[0].payload->getDoubleAttribute ("value"), 0.5);
}
