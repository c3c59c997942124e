/*
 * Checks how the hosted instrument and effect nodes talk to a plug-in backend, with a fake that
 * logs the events it is offered. InstRig keeps one node and its note list across runs, so each run
 * shows the events caused by the change since the block before. A backend may refuse a block by
 * returning false; the tests pin down what the node then outputs and offers next time. The
 * remaining tests cover effect bypass in a whole engine and the plug-in settings written to XML
 * and read back.
 */
#include "EngineTestUtil.h"

#include "support/AllocationCounter.h"

#include <cmath>

using namespace enginetest;

namespace
{
// Records what a plug-in would be asked to do; renders a constant.
class FakeBackend final : public g::IHostedPluginBackend
{
public:
    bool ready = true;
    std::vector<std::vector<g::HostedMidiEvent>> blocks;
    int processCalls = 0;

    bool process (const float* const* in, float* const* out, std::int32_t channels, std::int32_t n) noexcept override
    {
        ++processCalls;
        if (! ready)
            return false;
        // Doubles the input, so processed audio can be told from a plain copy; a missing input
        // channel counts as silence and a missing output channel is skipped.
        for (int c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                for (int k = 0; k < n; ++k)
                    out[c][k] = (in[c] != nullptr ? in[c][k] : 0.0f) * 2.0f;
        return true;
    }

    bool processInstrument (float* const* out, std::int32_t channels, std::int32_t n, const g::HostedMidiEvent* events,
                            std::int32_t count) noexcept override
    {
        // Logged before the ready check, so a refused block can be inspected too.
        blocks.emplace_back (events, events + count);
        if (! ready)
            return false;
        for (int c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                std::fill (out[c], out[c] + n, 0.25f);
        return true;
    }

    std::int32_t latencySamples() const noexcept override { return 0; }
};

// One output of two channels, four samples each, laid end to end in out. It starts at 9, so
// silence has to be written by the node to be seen. outPtr points into this object's own vector,
// so a copied rig would still write to the first one.
struct InstRig
{
    std::vector<float> out = std::vector<float> (8, 9.0f);
    float* outPtr = out.data();
    g::HostedInstrumentNode node;
    g::EvalState st;

    void run()
    {
        g::ProcessContext ctx;
        ctx.numSamples = 4;
        ctx.channelStride = 4;
        ctx.numChannels = 2;
        ctx.audioOut = &outPtr;
        ctx.numAudioOut = 1;
        ctx.evalState = &st;
        node.processAudio (ctx);
    }
};

// Equal temperament around note 69 at 440 Hz; semis shifts the pitch without changing the note
// number.
double freqOf (int midi, double semis) { return 440.0 * std::exp2 ((midi - 69 + semis) / 12.0); }
} // namespace

TEST (HostedNodes, BendValues)
{
    // The bend covers two semitones each way around 8192, so one semitone is 4096 steps. Just over
    // +2 would give 16384 and is held at 16383; -3 would give -4096 and is held at 1. A frequency
    // of 0 gives no bend.
    EXPECT_EQ (g::detail::bendFor (freqOf (60, 0.0), 60), 8192);
    EXPECT_EQ (g::detail::bendFor (freqOf (60, 2.0001), 60), 16383);
    EXPECT_EQ (g::detail::bendFor (freqOf (60, -3.0), 60), 1);
    EXPECT_EQ (g::detail::bendFor (0.0, 60), 8192);
}

TEST (HostedNodes, InstrumentEventSequences)
{
    FakeBackend backend;
    InstRig rig;
    rig.node.setBackend (&backend);
    // Two notes are held but one is played: 64, whose fourth value is the larger. It sounds one
    // semitone above its number, hence the bend of 8192 + 4096.
    rig.st.notes = { { 1, 60, 0.5f, 1.0, freqOf (60, 0.0) }, { 1, 64, 0.8f, 2.0, freqOf (64, 1.0) } };
    rig.run();
    ASSERT_EQ (backend.blocks.size(), 1u);
    const auto& first = backend.blocks[0];
    ASSERT_EQ (first.size(), 2u);
    // Type 2 is a bend, 0 a note-on and 1 a note-off. The bend comes before the note-on so that
    // the note starts at its right pitch.
    EXPECT_EQ (first[0].type, 2);
    EXPECT_EQ (first[0].value, 8192 + 4096);
    EXPECT_EQ (first[1].type, 0);
    EXPECT_EQ (first[1].note, 64);
    EXPECT_FLOAT_EQ (first[1].velocity, 0.8f);
    EXPECT_EQ (rig.out[0], 0.25f);

    rig.run(); // same note: nothing
    // The backend is still called for a held note, since it has audio to render, but with no
    // events.
    EXPECT_TRUE (backend.blocks[1].empty());

    rig.st.notes.pop_back(); // the later note ends: off, then the other with its bend
    rig.run();
    const auto& third = backend.blocks[2];
    ASSERT_EQ (third.size(), 3u);
    EXPECT_EQ (third[0].type, 1);
    EXPECT_EQ (third[0].note, 64);
    EXPECT_EQ (third[1].type, 2);
    EXPECT_EQ (third[1].value, 8192);
    EXPECT_EQ (third[2].note, 60);
    for (const auto& e : third)
        EXPECT_EQ (e.channel, 1);
}

TEST (HostedNodes, RetryAfterFalseAndSilenceWithoutBackend)
{
    FakeBackend backend;
    backend.ready = false;
    InstRig rig;
    rig.node.setBackend (&backend);
    rig.st.notes = { { 1, 62, 1.0f, 0.0, 0.0 } };
    rig.run();
    rig.run();
    ASSERT_EQ (backend.blocks.size(), 2u);
    EXPECT_EQ (backend.blocks[0].size(), 2u);
    EXPECT_EQ (backend.blocks[1].size(), 2u) << "a refused block offers its events again";
    // The buffer began at 9, so a refused block must be overwritten with silence.
    for (float v : rig.out)
        ASSERT_EQ (v, 0.0f);
    backend.ready = true;
    rig.run();
    rig.run();
    // Block 2 was accepted and used up the pending events, so block 3 has none.
    EXPECT_TRUE (backend.blocks[3].empty());
    EXPECT_EQ (rig.node.lastNote, 62);

    InstRig lonely;
    lonely.run();
    for (float v : lonely.out)
        ASSERT_EQ (v, 0.0f);
}

TEST (HostedNodes, EffectBypassWithoutBackendThroughEngine)
{
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int fx = addNode (doc, "fx.hosted");
    const int out = addNode (doc, "audio.out");
    connect (doc, in, 0, fx, 0, g::Carrier::audio);
    // Ports of fx.hosted are numbered across both directions: 0 takes the audio in and 1 gives it
    // out.
    connect (doc, fx, 1, out, 0, g::Carrier::audio);
    g::ZibroGraphEngine engine;
    engine.prepare (44100, 16);
    engine.bind (compileDoc (doc));
    HostBlock b (2, 16);
    // A ramp makes each sample different, so swapped channels or a shifted block would fail the
    // comparison.
    for (size_t i = 0; i < b.in.size(); ++i)
        b.in[i] = (float) i;
    engine.processBlock (b.io, {});
    EXPECT_EQ (b.out, b.in);

    // With a ready backend attached to the bound node object.
    FakeBackend backend;
    g::HostedPluginNode node;
    node.setBackend (&backend);
    std::vector<float> inBuf (32, 1.0f), outBuf (32, 0.0f);
    const float* ip = inBuf.data();
    float* op = outBuf.data();
    g::ProcessContext ctx;
    ctx.numSamples = 16;
    ctx.channelStride = 16;
    ctx.numChannels = 2;
    ctx.audioIn = &ip;
    ctx.numAudioIn = 1;
    ctx.audioOut = &op;
    ctx.numAudioOut = 1;
    // Starts after the buffers are made, so their allocations are not counted against the node.
    zibrotest::ScopedAllocationCounter counter;
    node.processAudio (ctx);
    EXPECT_EQ (counter.allocations(), 0u);
    // Index 31 is the last sample of the second channel: 1 doubled to 2.
    EXPECT_EQ (outBuf[31], 2.0f);
}

TEST (HostedNodes, PayloadRoundTrip)
{
    g::hostedplugin::Config c;
    // An empty state adds no State child, and a missing payload reads as a default config.
    EXPECT_EQ (g::hostedplugin::toPayload (c)->getChildByName ("State"), nullptr);
    EXPECT_EQ (g::hostedplugin::fromPayload (g::hostedplugin::toPayload (c).get()), c);
    EXPECT_EQ (g::hostedplugin::fromPayload (nullptr), c);

    // A fixed seed keeps the cases repeatable. State sizes run from 0 to 299 bytes, so an empty
    // state may come up as well.
    juce::Random rng (7);
    for (int i = 0; i < 20; ++i)
    {
        g::hostedplugin::Config r;
        r.pluginId = "id" + juce::String (rng.nextInt());
        r.format = "VST3";
        r.pluginPath = "/usr/lib/vst3/x\xc3\xa9.vst3";
        r.descIndex = rng.nextInt (100) - 50;
        r.displayName = "Name <&> \"" + juce::String (i);
        r.latency = rng.nextInt (4096);
        r.state.setSize ((size_t) rng.nextInt (300));
        rng.fillBitsRandomly (r.state.getData(), r.state.getSize());
        const auto xml = g::hostedplugin::toPayload (r);
        // Goes through text rather than the element in memory, so escaping of the markup
        // characters in the name is tested too.
        const auto reparsed = juce::parseXML (xml->toString());
        ASSERT_NE (reparsed, nullptr);
        EXPECT_EQ (g::hostedplugin::fromPayload (reparsed.get()), r) << i;
    }
    EXPECT_FALSE (g::isHostedPluginKind ("audio.osc"));
    EXPECT_FALSE (g::isHostedPluginKind ("FX.hosted"));
    EXPECT_TRUE (g::isHostedPluginKind ("inst.hosted"));
}
