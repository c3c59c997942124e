/*
 * Feeds single control nodes with hand-made inputs and checks what they write, for the most part
 * without a graph or an engine. run builds the ProcessContext that a node reads, from vectors of
 * inputs and parameters and an EvalState that holds the beat, notes and links. The last test goes
 * through ControlEngine to check how parameter source values are matched to node ids.
 */
#include "EngineTestUtil.h"

#include <cmath>

using namespace enginetest;

namespace
{
struct Case
{
    const char* name;
    // A factory rather than a node, so that each row runs on a fresh object and no state passes
    // between rows.
    std::function<std::unique_ptr<g::GridNode>()> make;
    std::vector<float> inputs;
    std::vector<float> params;
    double beat;
    float expected;
};

template <typename T>
std::unique_ptr<g::GridNode> make() { return std::make_unique<T>(); }

// Empty vectors are passed as null with a count of 0, so the node has to use its own defaults. The
// context points into local copies and is valid only during this call. Outputs start at -9,
// outside the expected results, which exposes a node that writes nothing.
float run (g::GridNode& node, std::vector<float> inputs, std::vector<float> params, const g::EvalState& st, int nodeId = 1)
{
    float outs[3] = { -9.0f, -9.0f, -9.0f };
    g::ProcessContext ctx;
    ctx.evalState = &st;
    ctx.beat = st.beat;
    ctx.controlIn = inputs.empty() ? nullptr : inputs.data();
    ctx.numControlIn = (int) inputs.size();
    ctx.controlOut = outs;
    ctx.numControlOut = 3;
    ctx.params = params.empty() ? nullptr : params.data();
    ctx.numParams = (int) params.size();
    ctx.nodeId = nodeId;
    node.processControl (ctx);
    return outs[0];
}
} // namespace

TEST (ControlNodes, CaseTable)
{
    // Smoothstep at 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625. The clock gives beat * rate minus
    // its floor: 1.25 * 2 = 2.5 gives 0.5, and -0.25 gives 0.75 because its floor is -1.
    const Case cases[] = {
        { "math 2.5 is minimum", make<g::MathNode>, { 0.25f, 0.5f }, { 2.5f }, 0, 0.25f },
        { "math subtract unclamped", make<g::MathNode>, { 0.25f, 0.5f }, { 1.0f }, 0, -0.25f },
        { "math default adds", make<g::MathNode>, { 0.25f, 0.5f }, {}, 0, 0.75f },
        { "mix balance", make<g::MixNode>, { 1.0f, 0.0f }, { 0.25f }, 0, 0.75f },
        { "mix above 1 is b", make<g::MixNode>, { 1.0f, 0.3f }, { 1.5f }, 0, 0.3f },
        { "curve linear clamps", make<g::CurveNode>, { 1.7f }, { 0.0f, 0.0f }, 0, 1.0f },
        { "curve smoothstep", make<g::CurveNode>, { 0.25f }, { 0.0f, 1.0f }, 0, 0.15625f },
        { "curve x^4", make<g::CurveNode>, { 0.5f }, { 1.0f, 0.0f }, 0, 0.0625f },
        { "const clamps", make<g::ConstNode>, {}, { 3.0f }, 0, 1.0f },
        { "lfo depth 0", make<g::LFONode>, {}, { 1.0f, 0.0f, 0.0f, 0.0f }, 0.3, 0.5f },
        { "lfo square first half", make<g::LFONode>, {}, { 1.0f, 3.0f, 1.0f, 0.0f }, 0.25, 1.0f },
        { "lfo square second half", make<g::LFONode>, {}, { 1.0f, 3.0f, 1.0f, 0.0f }, 0.75, 0.0f },
        { "clock rate 2", make<g::ClockPhaseNode>, {}, { 2.0f }, 1.25, 0.5f },
        { "clock negative beat", make<g::ClockPhaseNode>, {}, { 1.0f }, -0.25, 0.75f },
    };
    for (const auto& c : cases)
    {
        g::EvalState st;
        st.beat = c.beat;
        auto node = c.make();
        EXPECT_NEAR (run (*node, c.inputs, c.params, st), c.expected, 1e-6) << c.name;
    }
}

TEST (ControlNodes, ScoreReaders)
{
    g::EvalState st;
    // The parameter selects on the first field, and -1 accepts any note. Among matches the latest
    // start wins. Pitch is scaled as (key - 21) / 87, so 108 gives 1; no match, as for 3, gives 0.
    st.notes = { { 1, 60, 0.5f, 0.0, 0.0 }, { 2, 108, 0.9f, 1.0, 0.0 }, { 1, 81, 0.7f, 1.0, 0.0 } };
    g::NotePitchNode pitch;
    EXPECT_FLOAT_EQ (run (pitch, {}, { 3.0f }, st), 0.0f);
    EXPECT_FLOAT_EQ (run (pitch, {}, { 2.0f }, st), 1.0f);
    EXPECT_FLOAT_EQ (run (pitch, {}, { -1.0f }, st), 60.0f / 87.0f); // equal start: later in the list
    g::NoteVelocityNode vel;
    EXPECT_FLOAT_EQ (run (vel, {}, { 1.0f }, st), 0.7f);

    st.links = { { 1, 3.0, 2.0 } };
    g::LinkRatioNode link;
    // This is log2(3 / 2). The ratio 1 / 2 below would give -1 and is held at 0.
    EXPECT_NEAR (run (link, {}, {}, st), 0.5849625f, 1e-6);
    st.links = { { 1, 1.0, 2.0 } };
    EXPECT_FLOAT_EQ (run (link, {}, {}, st), 0.0f);

    st.rootFrequency = 27.5;
    g::RootFreqNode root;
    EXPECT_NEAR (run (root, {}, {}, st), 0.0f, 1e-6);
    st.rootFrequency = 4186.009;
    EXPECT_NEAR (run (root, {}, {}, st), 1.0f, 1e-5);

    g::InstNoteNode note;
    // All three outputs matter here, so run, which returns only the first, is not used. Key 81 is
    // the later of two notes starting at 1.0, and 440 * 2^((81 - 69) / 12) = 880.
    float outs[3] {};
    g::ProcessContext ctx;
    ctx.evalState = &st;
    ctx.controlOut = outs;
    ctx.numControlOut = 3;
    note.processControl (ctx);
    EXPECT_NEAR (outs[0], 880.0f, 1e-3);
    EXPECT_EQ (outs[1], 1.0f);
    EXPECT_FLOAT_EQ (outs[2], 0.7f);
}

TEST (ControlNodes, ParamSourceUsesDenseSlotsForIslandIds)
{
    g::GraphDoc doc;
    const int src = addNode (doc, "control.param.source");
    const int sink = addNode (doc, "control.paramsink");
    connect (doc, src, 0, sink, 0, g::Carrier::control);
    // Renumber as a flattened island would.
    doc.nodes[0].id = g::NodeId (1010000);
    // The edge must follow the new id, or it would refer to a node that is no longer in the
    // document.
    doc.edges[0].from.node = 1010000;
    g::ControlEngine engine;
    engine.graph = compileDoc (doc);
    engine.rebuild();
    ASSERT_EQ (engine.paramSourceIds().size(), 1u);
    EXPECT_EQ (engine.paramSourceIds()[0].value, 1010000);
    g::EvalState st;
    // Values are indexed by position in paramSourceIds, not by node id: id 1010000 reads entry 0
    // of this one-element vector.
    st.paramSources = { 0.625f };
    const auto& sinks = engine.evaluate (st);
    ASSERT_EQ (sinks.size(), 1u);
    EXPECT_FLOAT_EQ (sinks[0].value, 0.625f);
}
