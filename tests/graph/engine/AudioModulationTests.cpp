// The session graph's block evaluation: parameter sources read their target,
// the engine runs on the block's observations, and the audio sinks form the
// modulation list.
#include "EngineTestUtil.h"

#include "graph/engine/AudioModulation.h"
#include "support/AllocationCounter.h"

#include <map>
#include <tuple>

using namespace enginetest;
using g::Carrier;

namespace
{
// Builds the payload for a source, where it names the parameter to read, or for a sink, where it
// names the parameter to drive. Fields that a target does not need stay at -1.
std::shared_ptr<juce::XmlElement> audioTarget (int laneType, int subParam, int trackId, int effectIndex = -1,
                                               int nodeId = -1, int portIndex = -1)
{
    auto e = std::make_shared<juce::XmlElement> ("NodeParams");
    e->setAttribute ("sinkKind", "audio");
    e->setAttribute ("laneType", laneType);
    e->setAttribute ("subParam", subParam);
    e->setAttribute ("trackId", trackId);
    e->setAttribute ("effectIndex", effectIndex);
    e->setAttribute ("nodeId", nodeId);
    e->setAttribute ("portIndex", portIndex);
    return e;
}

// A target outside the audio side. As a source it must cause no host read, and as a sink it must
// not appear in the modulation list.
std::shared_ptr<juce::XmlElement> videoTarget()
{
    auto e = std::make_shared<juce::XmlElement> ("NodeParams");
    e->setAttribute ("sinkKind", "video");
    e->setAttribute ("destination", "opacity");
    return e;
}

// The default depth of -2 lies outside the -1 to 1 used here and means that no depth attribute is
// written. An id that is not in the document changes nothing.
void setPayload (g::GraphDoc& doc, int node, std::shared_ptr<juce::XmlElement> payload, double depth = -2.0)
{
    for (auto& n : doc.nodes)
        if (n.id.value == node)
        {
            // Written through the shared pointer, so the caller's element receives the attribute
            // too.
            if (depth > -2.0)
                payload->setAttribute ("depth", depth);
            // The pointer is empty after this move, so node ids must be unique within the
            // document: a second match would have no payload left to store.
            n.payload = std::move (payload);
        }
}

using Key = std::tuple<int, int, int, int>;
// An ordered key for the map of host values. The graph node id is not part of it, which is why the
// first test compares nodeId separately.
Key keyOf (const g::SinkTarget& t) { return { t.laneType, t.subParam, t.trackId, t.effectIndex }; }
} // namespace

TEST (AudioModulation, ParameterSourcesDriveTheirSinks)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<juce::XmlElement> source;
        // What the host callback returns for the source's own target.
        float hostValue;
        std::shared_ptr<juce::XmlElement> sink;
        double depth;
        bool sinkListed;
        // The host value limited to 1, times the depth, and not below 0: 0.6 at depth 0.5 gives
        // 0.3, 3.0 gives 1.0, and 0.7 at depth -1 gives 0.
        float expected;
        // How often one evaluate call may ask the host. A source is read once even when its sink
        // is not listed.
        int reads;
    };
    const Case cases[] = {
        { "volume drives a built-in effect", audioTarget (0, 0, 3), 0.8f, audioTarget (8, 2, 5, 1), 1.0, true, 0.8f, 1 },
        { "pan at half depth drives a hosted effect", audioTarget (1, 0, 3), 0.6f, audioTarget (6, 4, 5, 0), 0.5, true, 0.3f, 1 },
        { "an envelope value drives a graph port", audioTarget (7, 1, 2), 0.25f, audioTarget (10, 0, 2, -1, 7, 1), 1.0, true, 0.25f, 1 },
        { "a plug-in value drives the mute", audioTarget (6, 3, 1, 0), 0.9f, audioTarget (11, 0, 1), 1.0, true, 0.9f, 1 },
        { "a read above 1 is clamped by the source", audioTarget (0, 0, 3), 3.0f, audioTarget (0, 0, 4), 1.0, true, 1.0f, 1 },
        { "negative depth gives 0", audioTarget (0, 0, 3), 0.7f, audioTarget (0, 0, 4), -1.0, true, 0.0f, 1 },
        { "a video-target source reads nothing", videoTarget(), 0.9f, audioTarget (0, 0, 4), 1.0, true, 0.0f, 0 },
        { "a video sink stays out of the list", audioTarget (0, 0, 3), 0.9f, videoTarget(), 1.0, false, 0.0f, 1 },
    };

    for (const auto& c : cases)
    {
        g::GraphDoc doc;
        const int src = addNode (doc, "control.param.source");
        const int sink = addNode (doc, "control.paramsink");
        connect (doc, src, 0, sink, 0, Carrier::control);
        setPayload (doc, src, c.source);
        setPayload (doc, sink, c.sink, c.depth);

        g::AudioModulation modulation;
        // The order is prepare with the compiled plan, then for each block beginBlock followed by
        // evaluate.
        modulation.prepare (compileDoc (doc));
        ASSERT_TRUE (modulation.runnable()) << c.what;
        int reads = 0;
        // Holds just the source's target. A read of any other target yields -1, which cannot
        // produce the positive values expected below.
        std::map<Key, float> host { { keyOf (g::detail::resolveSinkTarget (doc.nodes[0])), c.hostValue } };
        modulation.beginBlock (120.0, 0.0);
        const auto& list = modulation.evaluate ([&] (const g::SinkTarget& t) {
            ++reads;
            return host.count (keyOf (t)) ? host[keyOf (t)] : -1.0f;
        });
        EXPECT_EQ (reads, c.reads) << c.what;
        if (! c.sinkListed)
        {
            EXPECT_TRUE (list.empty()) << c.what;
            continue;
        }
        ASSERT_EQ (list.size(), 1u) << c.what;
        EXPECT_EQ (list[0].sink.value, sink) << c.what;
        EXPECT_EQ (keyOf (list[0].target), keyOf (g::detail::resolveSinkTarget (doc.nodes[1]))) << c.what;
        EXPECT_EQ (list[0].target.nodeId, g::detail::resolveSinkTarget (doc.nodes[1]).nodeId) << c.what;
        EXPECT_NEAR (list[0].value, c.expected, 1e-6f) << c.what;
    }
}

TEST (AudioModulation, BlockStateObservationsAndAGraphWithoutSources)
{
    g::GraphDoc doc;
    // A constant in place of a parameter source, so the callback has nothing to read and the sink
    // must still receive its value.
    const int k = addNode (doc, "test.const");
    setParam (doc, k, "value", 0.4);
    const int sink = addNode (doc, "control.paramsink");
    connect (doc, k, 0, sink, 0, Carrier::control);
    setPayload (doc, sink, audioTarget (0, 0, 1));

    g::AudioModulation modulation;
    // The reserved sizes are hard limits: with room for two notes, the third addNote below is
    // dropped and the list does not grow during a block.
    modulation.prepare (compileDoc (doc), 2, 2);
    EXPECT_TRUE (modulation.paramSources().empty());

    modulation.beginBlock (0.0, 8.5); // no tempo: 120
    modulation.addNote (1, 69, 127.0f, 8.0, 440.0);
    modulation.addNote (2, 60, 300.0f, 8.25, 261.6);
    modulation.addNote (3, 62, 64.0f, 8.25, 293.7); // beyond the reserved room: not observed
    modulation.addLink (5, 3.0, 0.0);               // master harmonic 0 counts as 1
    modulation.addLink (6, 5.0, 4.0);

    int reads = 0;
    // Started after the observations are in, so the count covers evaluate alone.
    zibrotest::ScopedAllocationCounter counter;
    const auto& list = modulation.evaluate ([&] (const g::SinkTarget&) { return (float) ++reads; });
    EXPECT_EQ (counter.allocations(), 0u);
    // The callback would have returned 1 or more; a count of 0 together with the value 0.4 shows
    // that the constant alone drives the sink.
    EXPECT_EQ (reads, 0);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_NEAR (list[0].value, 0.4f, 1e-6f);

    const auto& st = modulation.evalState();
    EXPECT_EQ (st.bpm, 120.0);
    EXPECT_EQ (st.beat, 8.5);
    ASSERT_EQ (st.notes.size(), 2u);
    // Velocity is scaled by 127: 127 gives 1.0, and 300 is limited first and gives the same.
    EXPECT_FLOAT_EQ (st.notes[0].velocity, 1.0f);
    EXPECT_FLOAT_EQ (st.notes[1].velocity, 1.0f); // clamped to 127
    EXPECT_EQ (st.notes[1].trackId, 2);
    ASSERT_EQ (st.links.size(), 2u);
    EXPECT_EQ (st.links[0].denominator, 1.0);
    EXPECT_EQ (st.links[1].denominator, 4.0);

    // A new block starts empty. Notes and the modulation list of the previous block are dropped
    // while the prepared plan stays, so observations have to be added again for each block.
    modulation.beginBlock (90.0, 9.0);
    EXPECT_EQ (modulation.evalState().bpm, 90.0);
    EXPECT_TRUE (modulation.evalState().notes.empty());
    EXPECT_TRUE (modulation.modulations().empty());

    // Sounding means start <= beat < end, and not muted.
    EXPECT_TRUE (g::AudioModulation::soundsAt (8.0, 1.0, false, 8.0));
    EXPECT_FALSE (g::AudioModulation::soundsAt (8.0, 1.0, false, 9.0));
    EXPECT_FALSE (g::AudioModulation::soundsAt (8.0, 1.0, true, 8.5));

    // No plan, or one that does not run: nothing is read or listed.
    g::AudioModulation empty;
    // A null plan is accepted, and the usual block calls still work on it. The shared read counter
    // stays at 0, so the callback was not run.
    empty.prepare (nullptr);
    empty.beginBlock (120.0, 0.0);
    EXPECT_TRUE (empty.evaluate ([&] (const g::SinkTarget&) { return (float) ++reads; }).empty());
    EXPECT_EQ (reads, 0);
}

TEST (AudioModulation, SourcesOfFlattenedIslandsUseDenseSlots)
{
    g::GraphDoc doc;
    const int a = addNode (doc, "control.param.source");
    const int b = addNode (doc, "control.param.source");
    const int sa = addNode (doc, "control.paramsink");
    const int sb = addNode (doc, "control.paramsink");
    connect (doc, a, 0, sa, 0, Carrier::control);
    connect (doc, b, 0, sb, 0, Carrier::control);
    setPayload (doc, a, audioTarget (0, 0, 1));
    setPayload (doc, b, audioTarget (1, 0, 2));
    setPayload (doc, sa, audioTarget (8, 0, 1, 0));
    setPayload (doc, sb, audioTarget (8, 1, 1, 0));
    // Island ids are large: the values are kept per source, not per node id.
    doc.nodes[0].id = g::NodeId (2020000);
    // The edge names its source by id and has to follow the renamed node, or it would point at a
    // node that no longer exists.
    doc.edges[0].from.node = 2020000;

    g::AudioModulation modulation;
    modulation.prepare (compileDoc (doc));
    // Two sources need two slots, whatever their ids; an array indexed by node id would need more
    // than two million.
    ASSERT_EQ (modulation.paramSources().size(), 2u);
    modulation.beginBlock (120.0, 0.0);
    // Tells the sources apart by lane: the one renamed to 2020000 reads 0.2, the other 0.7.
    const auto& list = modulation.evaluate ([] (const g::SinkTarget& t) { return t.laneType == 0 ? 0.2f : 0.7f; });
    ASSERT_EQ (list.size(), 2u);
    // Matched by subParam and not by position, so the order of the list is left open. Swapped
    // slots would show as 0.7 at subParam 0.
    for (const auto& e : list)
        EXPECT_NEAR (e.value, e.target.subParam == 0 ? 0.2f : 0.7f, 1e-6f);
}
