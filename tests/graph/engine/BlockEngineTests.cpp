/*
 * Runs whole audio blocks through ZibroGraphEngine and compares the host output with values worked
 * out by hand. The usual path is a document compiled by compileDoc, prepare for rate and block
 * size, bind for the graph, then processBlock on a HostBlock. Control smoothing, feedback buffers
 * and node states live in the engine between blocks, so several tests depend on how many blocks
 * ran before and on whether bind was called in between.
 */
#include "EngineTestUtil.h"

#include "support/AllocationCounter.h"

#include <cmath>

using namespace enginetest;
using g::Carrier;

namespace
{
g::GraphDoc passthroughDoc()
{
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int out = addNode (doc, "audio.out");
    connect (doc, in, 0, out, 0, Carrier::audio);
    return doc;
}

// Gives every sample a non-zero value, so copied input cannot be mistaken for silence. Channels
// differ too: sample 0 is 1 on channel 0 and 1001 on channel 1. Values stay distinct across
// channels up to 1000 samples per channel and are exact in float, which allows comparison with ==.
void fillRamp (HostBlock& b)
{
    for (int c = 0; c < b.io.channels; ++c)
        for (int k = 0; k < b.io.samples; ++k)
            b.inCh (c)[k] = (float) (c * 1000 + k + 1);
}
} // namespace

TEST (BlockEngine, PassthroughAndRefusedBlocks)
{
    g::ZibroGraphEngine engine;
    engine.bind (compileDoc (passthroughDoc()));
    HostBlock b (2, 64);
    fillRamp (b);
    // The prefill of 5 shows that the engine writes zeros itself before prepare, rather than
    // leaving the host buffer untouched.
    std::fill (b.out.begin(), b.out.end(), 5.0f);
    engine.processBlock (b.io, {});
    for (float v : b.out)
        ASSERT_EQ (v, 0.0f) << "unprepared engine must stay silent";

    // Zero for rate and size falls back to 44100 Hz and 512 samples. The graph bound earlier stays
    // in use, so no second bind is needed after prepare.
    engine.prepare (0, 0);
    EXPECT_EQ (engine.getSampleRate(), 44100.0);
    EXPECT_EQ (engine.getBlockSize(), 512);
    engine.processBlock (b.io, {});
    EXPECT_EQ (b.out, b.in);

    // One sample more than the prepared 512, so the block is refused and stays silent. The
    // 64-sample block above shows that shorter blocks are accepted.
    HostBlock big (2, 513);
    fillRamp (big);
    engine.processBlock (big.io, {});
    for (float v : big.out)
        ASSERT_EQ (v, 0.0f);
}

TEST (BlockEngine, NoOutNodeIsSilent)
{
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int gain = addNode (doc, "audio.gain");
    connect (doc, in, 0, gain, 0, Carrier::audio);
    g::ZibroGraphEngine engine;
    engine.prepare (48000, 32);
    // The input reaches the gain, but without an audio.out node nothing carries it on to the host
    // channels.
    engine.bind (compileDoc (doc));
    HostBlock b (2, 32);
    fillRamp (b);
    engine.processBlock (b.io, {});
    for (float v : b.out)
        ASSERT_EQ (v, 0.0f);
}

TEST (BlockEngine, ControlSmoothingFollowsOnePole)
{
    // audio.in -> gain (gain param 0, control from a const) -> out; input 1.0.
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int c = addNode (doc, "test.const");
    const int gain = addNode (doc, "audio.gain");
    const int out = addNode (doc, "audio.out");
    setParam (doc, gain, "gain", 0.0);
    setParam (doc, c, "value", 0.0);
    connect (doc, in, 0, gain, 0, Carrier::audio);
    connect (doc, c, 0, gain, 1, Carrier::control);
    connect (doc, gain, 2, out, 0, Carrier::audio);

    g::ZibroGraphEngine engine;
    engine.prepare (44100, 64);
    engine.bind (compileDoc (doc));
    HostBlock b (1, 64);
    std::fill (b.in.begin(), b.in.end(), 1.0f);
    // This block settles the smoother at 0. Without it the jump below would fall into the first
    // block after bind, which starts at its target and shows no glide.
    engine.processBlock (b.io, {});
    EXPECT_EQ (b.outCh (0)[63], 0.0f);

    // The offset jumps to 1 in mid-play.
    ASSERT_EQ (engine.controlOffsets.size(), engine.getPlan().nodes.size());
    // controlOffsets runs parallel to the plan's nodes, so the gain's index is looked up by node
    // id. The inner index 0 is its first control input.
    for (size_t i = 0; i < engine.getPlan().nodes.size(); ++i)
        if (engine.getPlan().nodes[i].nodeId.value == gain)
            engine.controlOffsets[i][0] = 1.0f;
    engine.processBlock (b.io, {});
    const double coeff = engine.getSmoothingCoeff();
    EXPECT_NEAR (coeff, 1.0 - std::exp (-0.0045351473922902496), 1e-7);
    // Starting at 0 with target 1, y += coeff * (1 - y) gives 1 - (1 - coeff)^n after n samples.
    // With coeff about 0.004525 that is 0.0045 after 1 sample, 0.044 after 10 and 0.252 after 64.
    // The smoother steps before the first sample is written, so the result of n steps sits at
    // index n - 1.
    for (int n : { 1, 10, 64 })
        EXPECT_NEAR (b.outCh (0)[n - 1], 1.0 - std::pow (1.0 - coeff, n), 1e-5) << n;
}

TEST (BlockEngine, FirstBlockAfterBindStartsAtTarget)
{
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int c = addNode (doc, "test.const");
    const int gain = addNode (doc, "audio.gain");
    const int out = addNode (doc, "audio.out");
    setParam (doc, gain, "gain", 0.0);
    setParam (doc, c, "value", 0.5);
    connect (doc, in, 0, gain, 0, Carrier::audio);
    connect (doc, c, 0, gain, 1, Carrier::control);
    connect (doc, gain, 2, out, 0, Carrier::audio);
    g::ZibroGraphEngine engine;
    engine.prepare (44100, 16);
    engine.bind (compileDoc (doc));
    HostBlock b (1, 16);
    std::fill (b.in.begin(), b.in.end(), 1.0f);
    engine.processBlock (b.io, {});
    // A smoother that started from 0 would give only about 0.5 * 0.0045 = 0.0023 in the first
    // sample.
    EXPECT_FLOAT_EQ (b.outCh (0)[0], 0.5f);
}

TEST (BlockEngine, FeedbackDeliversPreviousBlockAndSilenceAfterRebind)
{
    // in -> mixer.in1, mixer.out -> out, and in's buffer fed back into mixer.in2 with gain 1.
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int mix = addNode (doc, "audio.mixer");
    const int out = addNode (doc, "audio.out");
    setParam (doc, mix, "gain1", 0.0);
    setParam (doc, mix, "gain2", 1.0);
    connect (doc, in, 0, mix, 0, Carrier::audio);
    // The same output feeds the mixer twice: muted by gain1 over the plain edge and at full level
    // over the feedback edge. Whatever is heard therefore came through the feedback path.
    connect (doc, in, 0, mix, 1, Carrier::audio, true);
    connect (doc, mix, 4, out, 0, Carrier::audio);

    g::ZibroGraphEngine engine;
    engine.prepare (44100, 8);
    engine.bind (compileDoc (doc));
    HostBlock b (2, 8);
    // Block 0 has no predecessor, so silence is expected for it.
    std::vector<float> previous (b.in.size(), 0.0f);
    for (int block = 0; block < 3; ++block)
    {
        // The inputs run 0..15, 100..115 and 200..215, so a block delivered too early or too late
        // cannot match.
        for (size_t i = 0; i < b.in.size(); ++i)
            b.in[i] = (float) (block * 100 + (int) i);
        engine.processBlock (b.io, {});
        EXPECT_EQ (b.out, previous) << "block " << block;
        previous = b.in;
    }

    // A rebind of an edited graph: its feedback reader starts from silence.
    auto edited = doc;
    setParam (edited, mix, "gain3", 0.5);
    engine.bind (compileDoc (edited));
    // The input still holds 200..215 from the last block. Hearing those values here would mean
    // that the old feedback buffer survived the bind.
    engine.processBlock (b.io, {});
    for (float v : b.out)
        ASSERT_EQ (v, 0.0f);
}

TEST (BlockEngine, SkippedNodeOutputIsCleared)
{
    // A node of a kind without a factory sits where a buffer was used before.
    auto spec = g::NodeRegistry::meta ("test.nofactory", "No factory", Carrier::audio,
                                       { { Carrier::audio, g::PortDirection::out, 2, "out" } }, {});
    // The spec alone lets the kind compile and receive a port and a buffer, but no node object
    // exists to fill that buffer.
    g::NodeRegistry::instance().registerKind (spec);

    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int gain = addNode (doc, "audio.gain");
    const int dead = addNode (doc, "test.nofactory");
    const int out = addNode (doc, "audio.out");
    // This separate branch puts ramp values into scratch buffers. If the output of dead is given
    // one of them, the old contents would reach audio.out unless the engine clears the buffer for
    // the skipped node.
    connect (doc, in, 0, gain, 0, Carrier::audio);
    connect (doc, dead, 0, out, 0, Carrier::audio);
    g::ZibroGraphEngine engine;
    engine.prepare (44100, 16);
    engine.bind (compileDoc (doc));
    HostBlock b (2, 16);
    fillRamp (b);
    engine.processBlock (b.io, {});
    for (float v : b.out)
        ASSERT_EQ (v, 0.0f);
}

TEST (BlockEngine, OscillatorPhaseSurvivesRebindKindChangeResets)
{
    g::GraphDoc doc;
    const int osc = addNode (doc, "audio.osc");
    const int out = addNode (doc, "audio.out");
    setParam (doc, osc, "freq", 1000.0);
    setParam (doc, osc, "level", 1.0);
    connect (doc, osc, 1, out, 0, Carrier::audio);

    // reference is not bound again and shows what an uninterrupted oscillator plays.
    g::ZibroGraphEngine reference, engine;
    for (auto* e : { &reference, &engine })
    {
        e->prepare (44100, 32);
        e->bind (compileDoc (doc));
    }
    HostBlock r (1, 32), b (1, 32);
    reference.processBlock (r.io, {});
    engine.processBlock (b.io, {});

    // Only a connection changes: a second, unconnected output node.
    auto edited = doc;
    addNode (edited, "audio.out");
    engine.bind (compileDoc (edited));
    reference.processBlock (r.io, {});
    engine.processBlock (b.io, {});
    // The first block covers 32 * 1000 / 44100, about 0.726 of a cycle, so a phase reset by bind
    // would start at another point of the wave than reference does.
    EXPECT_EQ (b.out, r.out);
    EXPECT_NE (b.outCh (0)[0], 0.0f);

    // Same id, another kind: a fresh state.
    auto changed = edited;
    for (auto& n : changed.nodes)
        if (n.id.value == osc)
            n.kind = "audio.env";
    engine.bind (compileDoc (changed));
    // A matching id is not enough to keep a state: after the kind change this id must yield an
    // EnvState, not the oscillator's state.
    auto* st = engine.getStates().find (0, g::NodeId (osc));
    ASSERT_NE (st, nullptr);
    EXPECT_NE (dynamic_cast<g::EnvState*> (st), nullptr);
}

TEST (BlockEngine, ProcessBlockDoesNotAllocate)
{
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int c = addNode (doc, "test.const");
    const int osc = addNode (doc, "audio.osc");
    const int svf = addNode (doc, "audio.svf");
    const int del = addNode (doc, "audio.delay");
    const int mix = addNode (doc, "audio.mixer");
    const int out = addNode (doc, "audio.out");
    connect (doc, c, 0, osc, 0, Carrier::control);
    connect (doc, osc, 1, svf, 0, Carrier::audio);
    connect (doc, c, 0, svf, 1, Carrier::control);
    connect (doc, svf, 3, del, 0, Carrier::audio);
    connect (doc, del, 3, mix, 0, Carrier::audio);
    connect (doc, in, 0, mix, 1, Carrier::audio);
    // The loop delay -> mixer -> delay is closed by a feedback edge, which brings a persistent
    // buffer into the measured path.
    connect (doc, mix, 4, del, 0, Carrier::audio, true);
    connect (doc, mix, 4, out, 0, Carrier::audio);
    g::ZibroGraphEngine engine;
    engine.prepare (48000, 128);
    engine.bind (compileDoc (doc));
    HostBlock b (2, 128);
    g::EvalState st;
    // One block runs before counting starts, so set-up done on first use is left out. The twenty
    // blocks after it must not touch the heap, where a call can stall an audio thread.
    engine.processBlock (b.io, st);
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        engine.processBlock (b.io, st);
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (BlockEngine, RawBlockIOAuxBounds)
{
    const std::int32_t ids[] = { 3, 4 };
    // ch itself converts to a non-null pointer, so a null result below comes from the check of the
    // index and not from the table's contents.
    const float* ch[] = { nullptr, nullptr };
    const float* const* aux[] = { ch, ch };
    g::RawBlockIO io;
    io.auxTrackIds = ids;
    io.auxChannels = aux;
    io.numAux = 2;
    EXPECT_EQ (io.auxTrackId (1), 4);
    EXPECT_EQ (io.auxTrackId (5), -1);
    EXPECT_EQ (io.auxInputChannels (5), nullptr);
    EXPECT_EQ (io.auxInputChannels (-1), nullptr);
}

TEST (BlockEngine, LaterAudioOutWins)
{
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int gain = addNode (doc, "audio.gain");
    const int first = addNode (doc, "audio.out");
    const int second = addNode (doc, "audio.out");
    setParam (doc, gain, "gain", 2.0);
    connect (doc, in, 0, first, 0, Carrier::audio);
    connect (doc, in, 0, gain, 0, Carrier::audio);
    connect (doc, gain, 2, second, 0, Carrier::audio);
    const auto compiled = compileDoc (doc);
    g::ZibroGraphEngine engine;
    engine.prepare (44100, 8);
    engine.bind (compiled);
    HostBlock b (2, 8);
    fillRamp (b);
    engine.processBlock (b.io, {});
    // Both outputs write the same host channels, and their order is decided by compile, so it is
    // read back here. The later node replaces the earlier one: the result is the input times 2 or
    // times 1, not the sum of both, which would be times 3.
    const int last = compiled->order.back().value;
    ASSERT_TRUE (last == first || last == second);
    const float factor = last == second ? 2.0f : 1.0f;
    for (size_t i = 0; i < b.in.size(); ++i)
        ASSERT_EQ (b.out[i], b.in[i] * factor) << i;
}
