/*
 * Follows compiled plans and node states as a session's graph changes. A recompile makes a new
 * plan, publishes it through the snapshot holder and calls onRecompiled; the old plan lives on
 * while someone owns or pins it. Node states are kept apart from the plans and are matched by node
 * id when a document is loaded.
 */
#include "EngineTestUtil.h"

#include "graph/GraphXml.h"

using namespace enginetest;

TEST (SessionGraph, ConstructionAndRecompiles)
{
    int calls = 0;
    g::SessionGraph session;
    ASSERT_NE (session.compiled, nullptr);
    EXPECT_TRUE (session.compiled->runnable);
    EXPECT_EQ (session.snapshots.published.load(), session.compiled.get());
    session.onRecompiled = [&] { ++calls; };
    EXPECT_EQ (calls, 0);

    // Held weakly, so the test itself does not keep the first plan alive.
    std::weak_ptr<const g::CompiledGraph> first = session.recompile();
    auto second = session.recompile();
    EXPECT_EQ (calls, 2);
    EXPECT_NE (first.lock(), second);
    EXPECT_EQ (session.compiled, second);
    EXPECT_EQ (session.snapshots.current, second);
    EXPECT_TRUE (session.snapshots.retired.empty());
    EXPECT_TRUE (first.expired()) << "nobody else held the first plan";

    // A plan still bound elsewhere outlives the publish.
    second.reset();
    auto kept = session.compiled;
    session.recompile();
    // Session and holder have both let go of the old plan, leaving this copy as its one owner.
    EXPECT_EQ (kept.use_count(), 1);
    EXPECT_TRUE (kept->runnable);
}

TEST (SessionGraph, PublishSameTwiceAndPinnedRetired)
{
    g::GraphSnapshotHolderT<int> holder;
    auto a = std::make_shared<const int> (1);
    holder.publish (a);
    // Publishing the current snapshot again must not put it among the retired ones.
    holder.publish (a);
    EXPECT_TRUE (holder.retired.empty());

    const int* seen = holder.pin();
    EXPECT_EQ (seen, a.get());
    std::weak_ptr<const int> weakA = a;
    // From here the holder alone keeps the value 1 alive.
    a.reset();
    holder.publish (std::make_shared<const int> (2));
    ASSERT_FALSE (weakA.expired()) << "a pinned snapshot stays alive";
    EXPECT_EQ (*seen, 1);
    holder.unpin();
    holder.collectGarbage();
    EXPECT_TRUE (weakA.expired());
}

TEST (SessionGraph, FromXmlKeepsStatesByIdOnly)
{
    g::SessionGraph session;
    g::addNodeOfKind (session.doc, "control.lfo", 0, 0);
    g::addNodeOfKind (session.doc, "control.const", 0, 0);
    session.recompile();
    for (int id : { 1, 2 })
        session.states.put (0, g::NodeId (id), std::make_unique<g::OscState>());

    g::GraphDoc other;
    g::addNodeOfKind (other, "control.mix", 0, 0); // id 1, another node
    const auto xml = g::toXml (other);
    session.fromXml (*xml);
    EXPECT_EQ (session.doc.nodes.size(), 1u);
    EXPECT_EQ (session.doc.nodes[0].kind, "control.mix");
    // Id 1 keeps its state although its kind went from control.lfo to control.mix; id 2 is not in
    // the new document, so its state is dropped.
    EXPECT_NE (session.states.find (0, g::NodeId (1)), nullptr);
    EXPECT_EQ (session.states.find (0, g::NodeId (2)), nullptr);
}
