/*
 * Exercises control evaluation, in which values flow from source nodes through slots to the sinks
 * that evaluate returns. The order of use is fixed: assign graph, call rebuild to lay out nodes
 * and slots, then evaluate with an EvalState, after which valueOf reads a port's last result.
 * Other tests call the parameter and sink-target readers directly; these turn XML attributes into
 * usable numbers and must cope with missing or malformed ones.
 */
#include "EngineTestUtil.h"

#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>

using namespace enginetest;
using g::Carrier;

namespace
{
struct SinkCase
{
    float depth;
    float input;
    float expected;
};

// Evaluates a constant wired to one sink. The result -99 marks a wrong number of sinks; sink
// values are clamped to 0..1, so it cannot pass for a real one.
float sinkValue (float depth, float input)
{
    g::GraphDoc doc;
    const int c = addNode (doc, "test.const");
    const int s = addNode (doc, "control.paramsink");
    setParam (doc, c, "value", input);
    setParam (doc, s, "depth", depth);
    connect (doc, c, 0, s, 0, Carrier::control);
    g::ControlEngine engine;
    engine.graph = compileDoc (doc);
    engine.rebuild();
    const auto& sinks = engine.evaluate ({});
    return sinks.size() == 1 ? sinks[0].value : -99.0f;
}
} // namespace

TEST (ControlEngine, SinkClampsDepthTimesInput)
{
    // The product is clamped, not the input: 0.5 * 1.6 gives 0.8, whereas clamping 1.6 to 1 first
    // would give 0.5. A depth of -1 gives -0.3, which ends at 0, and 1 * 4 ends at 1.
    const SinkCase cases[] = { { 0.5f, 1.6f, 0.8f }, { -1.0f, 0.3f, 0.0f }, { 1.0f, 4.0f, 1.0f }, { 1.0f, 0.25f, 0.25f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (sinkValue (c.depth, c.input), c.expected) << c.depth << " x " << c.input;
}

TEST (ControlEngine, DoubleWiringSumsAndUnwiredSinkIsListed)
{
    g::GraphDoc doc;
    const int c = addNode (doc, "test.const");
    const int s = addNode (doc, "control.paramsink");
    const int lonely = addNode (doc, "control.paramsink");
    setParam (doc, c, "value", 0.2);
    connect (doc, c, 0, s, 0, Carrier::control);
    connect (doc, c, 0, s, 0, Carrier::control);

    g::ControlEngine engine;
    engine.graph = compileDoc (doc);
    engine.rebuild();
    const auto& sinks = engine.evaluate ({});
    ASSERT_EQ (sinks.size(), 2u);
    // Parallel control edges add up, 0.2 + 0.2 = 0.4, unlike duplicate audio edges, which count
    // once. The unwired sink is still listed, with 0. Matching by node id keeps the check
    // independent of the order of the sinks.
    for (const auto& v : sinks)
        EXPECT_FLOAT_EQ (v.value, v.node.value == s ? 0.4f : 0.0f);
    EXPECT_NE (s, lonely);
}

TEST (ControlEngine, FeedbackAndAudioOnlySourcesCarryNothing)
{
    g::GraphDoc doc;
    const int a = addNode (doc, "test.const");
    const int sum = addNode (doc, "test.sum");
    const int osc = addNode (doc, "audio.in");
    setParam (doc, a, "value", 3.0);
    connect (doc, a, 0, sum, 0, Carrier::control, true);
    g::ControlEngine engine;
    engine.graph = compileDoc (doc);
    engine.rebuild();
    engine.evaluate ({});
    EXPECT_EQ (engine.compiledNodes().size(), 2u);
    // The source holds 3, but a control edge marked as feedback delivers nothing, so the sum stays
    // 0. Port 2 is the sum's output, after its two inputs.
    EXPECT_FLOAT_EQ (engine.valueOf ({ sum, 2 }), 0.0f);
    EXPECT_FLOAT_EQ (engine.valueOf ({ a, 0 }), 3.0f);
    // Port 0 of audio.in carries audio, so it has no control slot, which -1 reports, and the node
    // is not among the two compiled ones.
    EXPECT_EQ (engine.slotFor ({ osc, 0 }), -1);
}

TEST (ControlEngine, NotRunnableYieldsNothingAndKeepsSlots)
{
    g::GraphDoc doc;
    const int a = addNode (doc, "test.const");
    setParam (doc, a, "value", 2.0);
    g::ControlEngine engine;
    engine.graph = compileDoc (doc);
    engine.rebuild();
    engine.evaluate ({});
    auto broken = std::make_shared<g::CompiledGraph> (*engine.graph);
    broken->runnable = false;
    // The graph is swapped without a rebuild, so the old slots remain: evaluate returns no sinks,
    // while valueOf still reports the 2.0 computed before.
    engine.graph = broken;
    EXPECT_TRUE (engine.evaluate ({}).empty());
    EXPECT_FLOAT_EQ (engine.valueOf ({ a, 0 }), 2.0f);
}

TEST (ControlEngine, ResolveParamsDefaultsAndClamps)
{
    const auto* spec = g::NodeRegistry::instance().find ("audio.osc");
    ASSERT_NE (spec, nullptr);
    g::Node n;
    n.kind = "audio.osc";
    EXPECT_EQ (g::detail::resolveParams (spec, n), (std::vector<float> { 220.0f, 0.0f, 0.5f }));
    auto e = std::make_shared<juce::XmlElement> ("NodeParams");
    // Infinity counts as no value and falls back to the default 220. Finite values out of range go
    // to the nearest bound instead: wave 7 becomes 2 and level -3 becomes 0.
    e->setAttribute ("freq", "inf");
    e->setAttribute ("wave", 7.0);
    e->setAttribute ("level", -3.0);
    n.payload = e;
    EXPECT_EQ (g::detail::resolveParams (spec, n), (std::vector<float> { 220.0f, 2.0f, 0.0f }));
    EXPECT_TRUE (g::detail::resolveParams (nullptr, n).empty());
}

TEST (ControlEngine, SinkTargets)
{
    g::Node n;
    auto e = std::make_shared<juce::XmlElement> ("NodeParams");
    e->setAttribute ("sinkKind", "video");
    e->setAttribute ("destination", "opacity");
    n.payload = e;
    auto t = g::detail::resolveSinkTarget (n);
    EXPECT_TRUE (t.isVideo);
    EXPECT_EQ (t.curve, "Linear");
    EXPECT_EQ (t.mode, "Add");
    EXPECT_EQ (t.smoothing, 0.0f);
    EXPECT_EQ (t.destination, "opacity");
    // An id that the payload does not give reads as -1.
    EXPECT_EQ (t.trackId, -1);

    auto a = std::make_shared<juce::XmlElement> ("NodeParams");
    a->setAttribute ("trackId", 4);
    a->setAttribute ("laneType", 3);
    n.payload = a;
    t = g::detail::resolveSinkTarget (n);
    EXPECT_FALSE (t.isVideo);
    EXPECT_EQ (t.trackId, 4);
    EXPECT_EQ (t.laneType, 3);
    EXPECT_EQ (t.nodeId, -1);
}

TEST (ControlEngine, EvaluateDoesNotAllocate)
{
    g::GraphDoc doc;
    const int a = addNode (doc, "test.const");
    const int sum = addNode (doc, "test.sum");
    const int s = addNode (doc, "control.paramsink");
    connect (doc, a, 0, sum, 0, Carrier::control);
    connect (doc, a, 0, sum, 1, Carrier::control);
    connect (doc, sum, 2, s, 0, Carrier::control);
    auto e = std::make_shared<juce::XmlElement> ("NodeParams");
    e->setAttribute ("sinkKind", "video");
    // A std::string copy of this text needs the heap, so one made in each evaluation would be
    // counted.
    e->setAttribute ("destination", "a long destination name that will not fit in a small string");
    // The sink was added last, so it is the node at the back.
    doc.nodes.back().payload = e;
    g::ControlEngine engine;
    engine.graph = compileDoc (doc);
    engine.rebuild();
    g::EvalState st;
    // The first evaluation runs outside the count, which leaves out storage that is set up once
    // and then reused.
    engine.evaluate (st);
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 10; ++i)
        engine.evaluate (st);
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (ControlEngine, HostileParamAndSmoothingTextReadsAsDefaultOrValue)
{
    const auto* spec = g::NodeRegistry::instance().find ("audio.osc");
    ASSERT_NE (spec, nullptr);
    struct Case
    {
        const char* text;
        float freq;      // default 220, clamped to 20..20000
        float smoothing; // default 0
    } cases[] = {
        { "1e99999999999", 220.0f, 0.0f }, // exponent beyond int: undefined in JUCE's reader
        { "-1e99999999999", 220.0f, 0.0f },
        { "1e300", 220.0f, 0.0f },         // a double beyond float
        { "abc", 220.0f, 0.0f },
        { "440", 440.0f, 440.0f },
        { "0.25", 20.0f, 0.25f },
    };
    // Each text goes through both readers. Unreadable or oversized numbers must give the default
    // and not a range bound: 1e300 yields 220 rather than 20000. Smoothing has no lower bound of
    // 20, so 0.25 is kept there while the frequency is raised to 20.
    for (const auto& c : cases)
    {
        g::Node n;
        n.kind = "audio.osc";
        auto e = std::make_shared<juce::XmlElement> ("NodeParams");
        e->setAttribute ("freq", c.text);
        e->setAttribute ("smoothing", c.text);
        e->setAttribute ("sinkKind", "video");
        n.payload = e;
        EXPECT_EQ (g::detail::resolveParams (spec, n).front(), c.freq) << c.text;
        EXPECT_EQ (g::detail::resolveSinkTarget (n).smoothing, c.smoothing) << c.text;
    }
}
