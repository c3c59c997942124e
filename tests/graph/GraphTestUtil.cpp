/*
 * Supplies the shared setup and comparison helpers for the graph tests. It fills the process-wide
 * node registry with kinds whose factories build dummy nodes, and creates nodes through the
 * document's own allocation. It also compares two documents in depth, reporting differences as
 * test failures. Kinds have to be registered before kindNode can build from them.
 */
#include "GraphTestUtil.h"

#include <cmath>

namespace graphtest
{
std::unique_ptr<g::GridNode> makeDummy()
{
    return std::make_unique<DummyNode>();
}

void installRunningSystemKinds()
{
    auto& reg = g::NodeRegistry::instance();
    const auto& table = g::detail::builtinKindTable();

    for (const char* id : { "control.const", "control.clock.phase", "score.note.pitch", "score.note.velocity",
                            "score.root.freq", "score.link.ratio", "control.curve", "control.math", "control.mix",
                            "control.param.source", "control.lfo" })
        reg.attachFactory (id, makeDummy);

    const auto registerRow = [&] (std::size_t row, bool onlyIfMissing)
    {
        // Rows count from 1 while the table is indexed from 0. The entry is copied, so setting the
        // dummy factory leaves the built-in table as it was.
        auto spec = table[row - 1];
        // Used for rows 29 and 30: a kind that is already registered keeps its present spec and
        // factory.
        if (onlyIfMissing && reg.contains (spec.id))
            return;
        spec.factory = makeDummy;
        reg.registerKind (std::move (spec));
    };

    for (std::size_t row = 17; row <= 28; ++row)
        registerRow (row, false);
    registerRow (29, true);
    registerRow (30, true);
    for (std::size_t row = 31; row <= 34; ++row)
        registerRow (row, false);
}

g::Node kindNode (int id, const char* kind)
{
    // A throwaway document whose counter is preset makes the allocator hand out exactly the
    // requested id. If the kind is refused, the failure is recorded and a default node is
    // returned, because front() on an empty vector is undefined.
    g::GraphDoc scratch;
    scratch.nextNodeId = id;
    const auto made = g::addNodeOfKind (scratch, kind, 0.0, 0.0);
    EXPECT_EQ (made.value, id) << kind;
    return scratch.nodes.empty() ? g::Node {} : scratch.nodes.front();
}

namespace
{
bool samePayload (const g::XmlPayload& a, const g::XmlPayload& b)
{
    if ((a == nullptr) != (b == nullptr))
        return false;
    // Both are null or both are set by now. Passing false makes the order of attributes count as
    // well.
    return a == nullptr || a->isEquivalentTo (b.get(), false);
}

bool closeEnough (double a, double b)
{
    // The tolerance is relative with a floor: 5e-6 at 5000, but 1e-9 for magnitudes up to 1. NaN
    // and infinities never count as close, not even to themselves.
    return std::abs (a - b) <= 1e-9 * std::max (1.0, std::max (std::abs (a), std::abs (b)));
}
} // namespace

void expectSameDoc (const g::GraphDoc& a, const g::GraphDoc& b, const std::string& where)
{
    SCOPED_TRACE (where);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.cyclePolicy, b.cyclePolicy);
    EXPECT_EQ (a.nextNodeId, b.nextNodeId);
    EXPECT_EQ (a.nextEdgeId, b.nextEdgeId);
    EXPECT_EQ (a.schemaVersion, b.schemaVersion);
    // A fatal check leaves just this call, so a caller carries on after it. The equal sizes let
    // the loops below index both documents with one counter.
    ASSERT_EQ (a.nodes.size(), b.nodes.size());
    ASSERT_EQ (a.edges.size(), b.edges.size());

    for (size_t i = 0; i < a.nodes.size(); ++i)
    {
        const auto& x = a.nodes[i];
        const auto& y = b.nodes[i];
        SCOPED_TRACE ("node " + std::to_string (i));
        EXPECT_EQ (x.id, y.id);
        EXPECT_EQ (x.kind, y.kind);
        EXPECT_EQ (x.name, y.name);
        EXPECT_EQ (x.ports, y.ports);
        EXPECT_EQ (x.voiceCount, y.voiceCount);
        EXPECT_EQ (x.latencySamples, y.latencySamples);
        EXPECT_EQ (x.enabled, y.enabled);
        EXPECT_TRUE (closeEnough (x.x, y.x)) << x.x << " vs " << y.x;
        EXPECT_TRUE (closeEnough (x.y, y.y)) << x.y << " vs " << y.y;
        EXPECT_TRUE (samePayload (x.payload, y.payload));
        // Guards the dereference of both subgraphs below, which needs them both set.
        ASSERT_EQ (x.subgraph == nullptr, y.subgraph == nullptr);
        // The label grows with each level, so a mismatch inside node 7 of node 4 is reported under
        // "doc/4/7".
        if (x.subgraph != nullptr)
            expectSameDoc (*x.subgraph, *y.subgraph, where + "/" + std::to_string (x.id.value));
    }

    for (size_t i = 0; i < a.edges.size(); ++i)
    {
        const auto& x = a.edges[i];
        const auto& y = b.edges[i];
        SCOPED_TRACE ("edge " + std::to_string (i));
        EXPECT_EQ (x.id, y.id);
        EXPECT_EQ (x.from, y.from);
        EXPECT_EQ (x.to, y.to);
        EXPECT_EQ (x.carrier, y.carrier);
        EXPECT_EQ (x.isFeedback, y.isFeedback);
        EXPECT_EQ (x.delayBlocks, y.delayBlocks);
        EXPECT_TRUE (samePayload (x.payload, y.payload));
    }
}

std::vector<int> ids (const std::vector<g::NodeId>& order)
{
    std::vector<int> out;
    for (auto id : order)
        out.push_back (id.value);
    return out;
}

std::vector<int> codes (const std::vector<g::Diagnostic>& diags)
{
    std::vector<int> out;
    for (const auto& d : diags)
        out.push_back (d.code);
    return out;
}
} // namespace graphtest
