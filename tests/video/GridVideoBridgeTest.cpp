// The video routings a compiled graph expresses, on small graph fixtures:
// direct and curved sources, the curve thresholds, sinks that cannot be
// expressed and the warnings they give, which edges count, and the payload
// values taken as they stand.

#include "video/GridVideoBridge.h"

#include <gtest/gtest.h>

namespace
{
namespace grid = Sonvale::grid;

// Builds a graph document by hand, node by node and edge by edge. The helpers hand back raw
// integer node ids, so a test can wire nodes together and later match a diagnostic to the node it
// names.
struct Fixture
{
    grid::GraphDoc doc;

    // Appends a node and returns its id. Sources pass withInput = false and get only an out port;
    // the other nodes get in first and out second, an order sink() depends on.
    int add (const char* kind, std::initializer_list<std::pair<const char*, juce::var>> attributes = {}, bool withInput = true)
    {
        grid::Node n;
        n.id = grid::NodeId (doc.nextNodeId++);
        n.kind = kind;
        if (withInput)
            n.ports.push_back ({ grid::Carrier::control, grid::PortDirection::in, 1, "in" });
        n.ports.push_back ({ grid::Carrier::control, grid::PortDirection::out, 1, "out" });
        // Without attributes the payload pointer stays null, so such a node also shows what the
        // bridge does when there is no element to read.
        if (attributes.size() > 0)
        {
            // Values are stored as attribute text through toString(), so the number 0.5 and the
            // string "1e300" both reach the bridge as text that it has to parse.
            auto e = std::make_shared<juce::XmlElement> (grid::nodeParamsTag);
            for (const auto& [name, value] : attributes)
                e->setAttribute (name, value.toString());
            n.payload = e;
        }
        doc.nodes.push_back (n);
        return n.id.value;
    }
    // Builds on add() and then edits doc.nodes.back(), which is still the node just appended. Any
    // node added between these steps would be changed in its place.
    int sink (const char* destination, std::initializer_list<std::pair<const char*, juce::var>> more = {})
    {
        const int id = add ("control.paramsink", { { "sinkKind", "video" }, { "destination", destination } });
        // The extra attributes go on a copy of the element, which then replaces the payload. An
        // attribute in more that repeats a name overwrites the value set above.
        auto e = std::make_shared<juce::XmlElement> (*doc.nodes.back().payload);
        for (const auto& [name, value] : more)
            e->setAttribute (name, value.toString());
        doc.nodes.back().payload = e;
        doc.nodes.back().ports.pop_back(); // a sink has only its input
        return id;
    }
    // Edges are kept in call order. The tests on which edge counts rely on this, so the order of
    // edge() calls is part of a test's input.
    void edge (int from, int to, bool feedback = false)
    {
        grid::Edge e;
        e.id = doc.nextEdgeId++;
        e.from = { from, 1 };
        e.to = { to, 0 };
        e.carrier = grid::Carrier::control;
        e.isFeedback = feedback;
        doc.edges.push_back (e);
    }
    // Every node in document order, as a plan would schedule a chain.
    grid::CompiledGraph plan() const
    {
        // The plan holds its own copy of the document. Nodes or edges added to the fixture
        // afterwards do not show up in a plan already taken.
        grid::CompiledGraph g;
        g.doc = std::make_shared<const grid::GraphDoc> (doc);
        for (const auto& n : doc.nodes)
            g.order.push_back (n.id);
        return g;
    }
};

TEST (GridVideoRoutings, ADirectClockBecomesOneLinearRouting)
{
    Fixture f;
    const int clock = f.add ("control.clock.phase", {}, false);
    f.edge (clock, f.sink ("clip1/opacity"));
    std::vector<grid::Diagnostic> diagnostics;
    const auto routings = Sonvale::gridVideoRoutings (f.plan(), diagnostics);
    // ASSERT rather than EXPECT, since routings[0] below would read past the end of an empty
    // vector.
    ASSERT_EQ (routings.size(), 1u);
    const auto& r = routings[0];
    EXPECT_EQ (r.id, 0);
    EXPECT_EQ (r.sourceType, Sonvale::videomod::clockBeatPhase);
    // The clock carries no track attribute, and -1 is what the routing holds in that case.
    EXPECT_EQ (r.sourceTrackId, -1);
    EXPECT_EQ (r.destination, "clip1/opacity");
    EXPECT_EQ (r.depth, 1.0f);
    EXPECT_EQ (r.curve, Sonvale::videomod::linear);
    EXPECT_EQ (r.smoothing, 0.0f);
    EXPECT_EQ (r.mode, Sonvale::videomod::add);
    EXPECT_TRUE (r.enabled);
    EXPECT_TRUE (r.derivedFromGraph);
    // The sink gives no envelope or LFO settings, so these fields are compared with a
    // default-constructed routing and not with literals. The test keeps holding if those defaults
    // change.
    const Sonvale::VideoModRouting defaults;
    EXPECT_EQ (r.adsrAttack, defaults.adsrAttack);
    EXPECT_EQ (r.lfoRateHz, defaults.lfoRateHz);
    EXPECT_TRUE (diagnostics.empty());
}

TEST (GridVideoRoutings, TheCurveNodeChoosesTheCurve)
{
    struct Case
    {
        // An initializer_list does not own its elements. Their backing arrays live as long as
        // cases because the array is brace-initialised as an aggregate; a Case filled through a
        // constructor or a function would be left with a dangling list.
        std::initializer_list<std::pair<const char*, juce::var>> payload;
        int32_t curve;
    };
    using namespace Sonvale::videomod;
    // The rows bracket the thresholds: amount 0.1 is still linear and 0.5 is not, with the sign
    // choosing between exponential and logarithmic. Shape 0.8 wins over an amount of 0.5, while
    // shape 0.5 alone does not yet give the S curve.
    const Case cases[] = {
        { { { "amount", 0.5 } }, exponential },   { { { "amount", -0.5 } }, logarithmic },
        { { { "amount", 0.1 } }, linear },        { { { "amount", -0.1 } }, linear },
        { { { "amount", 0.5 }, { "shape", 0.8 } }, sCurve },
        { { { "amount", 0.0 }, { "shape", 0.5 } }, linear }, { {}, linear },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        const int pitch = f.add ("score.note.pitch", {}, false);
        const int curve = f.add ("control.curve", c.payload);
        // The sink is fed by the curve node, not by the pitch. The bridge has to step through the
        // curve to its own input, which is why sourceType is expected to be notePitch.
        f.edge (pitch, curve);
        f.edge (curve, f.sink ("clip1/x"));
        std::vector<grid::Diagnostic> diagnostics;
        const auto routings = Sonvale::gridVideoRoutings (f.plan(), diagnostics);
        ASSERT_EQ (routings.size(), 1u);
        EXPECT_EQ (routings[0].curve, c.curve) << c.curve;
        EXPECT_EQ (routings[0].sourceType, notePitch);
    }
}

TEST (GridVideoRoutings, SinksThatCannotBeExpressedAreWarnedOnTheSink)
{
    Fixture f;
    const int unfed = f.sink ("a");
    // This curve has an amount but no incoming edge, so the walk back from sink b ends at the
    // curve and gives a message of its own.
    const int curve = f.add ("control.curve", { { "amount", 0.5 } });
    const int curved = f.sink ("b");
    f.edge (curve, curved);
    const int lfo = f.add ("control.lfo", {}, false);
    const int byLfo = f.sink ("c");
    f.edge (lfo, byLfo);
    const int clock = f.add ("control.clock.phase", {}, false);
    const int byFeedback = f.sink ("d");
    // The only edge into sink d is a feedback edge. It is passed over, so d gets the same message
    // as sink a, which has no edge at all.
    f.edge (clock, byFeedback, true);
    f.sink (""); // an empty destination is skipped without a word
    // Fed by the same LFO that makes sink c fail, yet expected to give no warning, because a sink
    // of another kind is left out before its source is judged.
    const int audio = f.add ("control.paramsink", { { "sinkKind", "audio" } });
    f.edge (lfo, audio);

    // Starts with one entry to show that warnings are appended and the caller's list is not
    // cleared: 1 kept + 4 new = 5.
    std::vector<grid::Diagnostic> diagnostics { { grid::Severity::info, 0, "kept", -1, -1 } };
    EXPECT_TRUE (Sonvale::gridVideoRoutings (f.plan(), diagnostics).empty());
    ASSERT_EQ (diagnostics.size(), 5u);
    EXPECT_EQ (diagnostics[0].message, "kept");
    // Warnings come in the order the plan schedules the sinks, here the order in which they were
    // added.
    const std::pair<int, const char*> expected[] = {
        { unfed, "Video routing not expressible (no source feeds this sink): a" },
        { curved, "Video routing not expressible (curve has no source): b" },
        { byLfo, "Video routing not expressible (source is not a single mappable signal): c" },
        { byFeedback, "Video routing not expressible (no source feeds this sink): d" },
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto& d = diagnostics[(size_t) i + 1];
        EXPECT_EQ (d.node, expected[i].first);
        EXPECT_EQ (d.message, expected[i].second);
        EXPECT_EQ (d.severity, grid::Severity::warning);
        EXPECT_EQ (d.code, 9);
        EXPECT_EQ (d.edge, -1);
    }

    std::vector<grid::Diagnostic> empty;
    // The sink with the empty destination gave no warning above, so the placeholder text is
    // checked by calling the helper directly.
    Sonvale::gridvideo_detail::pushNotExpressible (empty, 3, {}, "why");
    EXPECT_EQ (empty[0].message, "Video routing not expressible (why): <no destination>");
}

TEST (GridVideoRoutings, OnlyTheFirstNonFeedbackEdgeCounts)
{
    Fixture f;
    // A fractional track is cut, not rounded: 2.7 becomes track 2.
    const int velocity = f.add ("score.note.velocity", { { "track", 2.7 } }, false);
    const int ratio = f.add ("score.link.ratio", {}, false);
    const int lfo = f.add ("control.lfo", {}, false);
    const int first = f.sink ("clip1/a", { { "depth", 3.0 }, { "smoothing", 0.25 }, { "mode", "Multiply" } });
    // Three edges reach this sink in the order lfo (feedback), velocity, ratio. The first is
    // skipped, velocity is taken, and ratio is dropped without a warning.
    f.edge (lfo, first, true);
    f.edge (velocity, first);
    f.edge (ratio, first);
    const int second = f.sink ("clip1/b");
    f.edge (ratio, second);
    // An LFO as the source would make the sink inexpressible, but as a second edge it is not
    // looked at, so diagnostics stays empty.
    f.edge (lfo, second);

    std::vector<grid::Diagnostic> diagnostics;
    const auto routings = Sonvale::gridVideoRoutings (f.plan(), diagnostics);
    ASSERT_EQ (routings.size(), 2u);
    EXPECT_EQ (routings[0].sourceType, Sonvale::videomod::noteVelocity);
    EXPECT_EQ (routings[0].sourceTrackId, 2);
    EXPECT_EQ (routings[0].depth, 3.0f); // not clamped here
    EXPECT_EQ (routings[0].smoothing, 0.25f);
    EXPECT_EQ (routings[0].mode, Sonvale::videomod::multiply);
    EXPECT_EQ (routings[1].sourceType, Sonvale::videomod::harmLinkRatio);
    EXPECT_EQ (routings[1].sourceTrackId, -1);
    EXPECT_TRUE (diagnostics.empty());
    (void) second;
}

TEST (GridVideoRoutings, RoutingsFollowTheScheduleAndNeedADocument)
{
    Fixture f;
    const int clock = f.add ("control.clock.phase", {}, false);
    const int a = f.sink ("first"), b = f.sink ("second");
    f.edge (clock, a);
    f.edge (clock, b);
    auto plan = f.plan();
    // The schedule becomes clock, second, first while the document still lists first before
    // second. The result then shows that the routings follow plan.order.
    std::swap (plan.order[1], plan.order[2]);
    plan.order.push_back (grid::NodeId (99)); // an id without a node is skipped
    std::vector<grid::Diagnostic> diagnostics;
    const auto routings = Sonvale::gridVideoRoutings (plan, diagnostics);
    ASSERT_EQ (routings.size(), 2u);
    EXPECT_EQ (routings[0].destination, "second");

    // Without a document there is nothing to look the ids up in. The result is empty and no
    // diagnostic is given.
    plan.doc = nullptr;
    EXPECT_TRUE (Sonvale::gridVideoRoutings (plan, diagnostics).empty());
    EXPECT_TRUE (diagnostics.empty());
}

TEST (GridVideoRoutings, PayloadNumbersBeyondFloatKeepTheirDefaults)
{
    Fixture f;
    // 1e300 fits a double but neither an int nor a float, and a plain conversion to int would be
    // undefined. The track falls back to -1 and the depth to 1.
    const int pitch = f.add ("score.note.pitch", { { "track", "1e300" } }, false);
    f.edge (pitch, f.sink ("x", { { "depth", "1e300" }, { "smoothing", "nan" } }));
    std::vector<grid::Diagnostic> diagnostics;
    const auto routings = Sonvale::gridVideoRoutings (f.plan(), diagnostics);
    ASSERT_EQ (routings.size(), 1u);
    EXPECT_EQ (routings[0].sourceTrackId, -1);
    EXPECT_EQ (routings[0].depth, 1.0f);
    EXPECT_EQ (routings[0].smoothing, 0.0f);
}

// Names match with their exact case. Any other text gives linear or add and no error, so "replace"
// in lower case quietly means add.
TEST (VideoModRoutingNames, CurveAndModeNamesMapExactly)
{
    using namespace Sonvale::videomod;
    EXPECT_EQ (curveCodeOf ("Exp"), exponential);
    EXPECT_EQ (curveCodeOf ("Log"), logarithmic);
    EXPECT_EQ (curveCodeOf ("SCurve"), sCurve);
    EXPECT_EQ (curveCodeOf ("exp"), linear);
    EXPECT_EQ (curveCodeOf ("Wobble"), linear);
    EXPECT_EQ (modeCodeOf ("Multiply"), multiply);
    EXPECT_EQ (modeCodeOf ("Replace"), replace);
    EXPECT_EQ (modeCodeOf ("Add"), add);
    EXPECT_EQ (modeCodeOf ("replace"), add);
}
} // namespace
