/*
 * Drives single audio nodes through processAudio, without a graph around them, and compares the
 * samples with known results. NodeRig owns the buffers, the parameters, the node's state and the
 * context; a test fills inputs and control rows, calls run and reads the outputs. State stays in
 * the store between runs, so a second run continues from the first, which the phase and release
 * checks use.
 */
#include "EngineTestUtil.h"

#include "graph/NodeStateStore.h"

#include <cmath>

using namespace enginetest;

namespace
{
// Runs one node directly with planar buffers of `channels` x n samples.
struct NodeRig
{
    int n;
    int channels;
    // Inputs and outputs hold the channels one after another, n samples each; a control row holds
    // n samples for all channels together.
    std::vector<std::vector<float>> ins, outs, rows;
    // These point into the vectors above. Assigning the same number of samples keeps the storage,
    // as with raw.ins[0] = { 1, 2, 3, 4 } at n = 4; growing a buffer would leave the pointer
    // dangling.
    std::vector<const float*> inPtrs, rowPtrs;
    std::vector<float*> outPtrs;
    std::vector<float> params;
    g::NodeStateStore store;
    std::unique_ptr<g::GridNode> node;
    g::ProcessContext ctx;

    NodeRig (std::unique_ptr<g::GridNode> nd, int samples, int numIns, int numOuts, int numRows, double sr = 44100.0,
             int ch = 2)
        : n (samples), channels (ch), node (std::move (nd))
    {
        ins.assign ((size_t) numIns, std::vector<float> ((size_t) (ch * n), 0.0f));
        outs.assign ((size_t) numOuts, std::vector<float> ((size_t) (ch * n), 0.0f));
        rows.assign ((size_t) numRows, std::vector<float> ((size_t) n, 0.0f));
        for (auto& v : ins)
            inPtrs.push_back (v.data());
        for (auto& v : outs)
            outPtrs.push_back (v.data());
        for (auto& v : rows)
            rowPtrs.push_back (v.data());
        store.setVoiceCount (1);
        // Nodes without state return null here and get no entry in the store.
        if (auto s = node->createState())
        {
            node->prepareState (*s, sr, n);
            // Voice 0 and node id 1 must match ctx.nodeId below and the find calls in the tests.
            store.put (0, g::NodeId (1), std::move (s));
        }
        ctx.sampleRate = sr;
        ctx.numChannels = ch;
        // Channel c starts at c * n, so with 8 samples the right channel begins at index 8.
        ctx.channelStride = n;
        ctx.stateStore = &store;
        ctx.nodeId = 1;
    }

    void run()
    {
        ctx.numSamples = n;
        // Pointers and counts are set again on each run, since tests change parameters and control
        // rows in between. An empty list is passed as null with count 0.
        ctx.params = params.empty() ? nullptr : params.data();
        ctx.numParams = (int) params.size();
        ctx.audioIn = inPtrs.empty() ? nullptr : inPtrs.data();
        ctx.numAudioIn = (int) inPtrs.size();
        ctx.audioOut = outPtrs.empty() ? nullptr : outPtrs.data();
        ctx.numAudioOut = (int) outPtrs.size();
        ctx.controlBuffers = rowPtrs.empty() ? nullptr : rowPtrs.data();
        ctx.numControlBuffers = (int) rowPtrs.size();
        node->processAudio (ctx);
    }
};

template <typename T>
std::unique_ptr<g::GridNode> make() { return std::make_unique<T>(); }
} // namespace

TEST (AudioNodes, SineAtQuarterRate)
{
    NodeRig rig (make<g::OscillatorNode>(), 8, 0, 1, 2);
    // 11025 Hz at 44100 Hz advances a quarter cycle per sample, which gives 0, 1, 0, -1. Both
    // control rows are 0, and a pitch of 0 leaves the parameter in charge.
    rig.params = { 11025.0f, 0.0f, 1.0f };
    rig.run();
    const float expected[] = { 0, 1, 0, -1, 0, 1, 0, -1 };
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_NEAR (rig.outs[0][(size_t) k], expected[k], 1e-6) << k;
        EXPECT_NEAR (rig.outs[0][(size_t) (8 + k)], expected[k], 1e-6) << "right " << k;
    }
}

TEST (AudioNodes, OscillatorPitchAndFm)
{
    NodeRig rig (make<g::OscillatorNode>(), 4, 0, 1, 2);
    rig.params = { 220.0f, 0.0f, 1.0f };
    std::fill (rig.rows[1].begin(), rig.rows[1].end(), 11025.0f); // pitch wins over the parameter
    rig.run();
    // At 11025 Hz sample 1 is the peak; at the parameter's 220 Hz it would be only about 0.03.
    EXPECT_NEAR (rig.outs[0][1], 1.0f, 1e-6);
    std::fill (rig.rows[0].begin(), rig.rows[0].end(), -1.0f); // fm -1 stops the phase
    const double before = static_cast<g::OscState*> (rig.store.find (0, g::NodeId (1)))->phase;
    rig.run();
    EXPECT_EQ (static_cast<g::OscState*> (rig.store.find (0, g::NodeId (1)))->phase, before);
}

TEST (AudioNodes, GainCases)
{
    NodeRig rig (make<g::GainNode>(), 4, 1, 1, 1);
    std::fill (rig.ins[0].begin(), rig.ins[0].end(), 0.5f);
    rig.params = { 4.0f };
    // Parameter 4 with a control of -5 has to end at gain 0. A negative gain would pass the signal
    // inverted.
    std::fill (rig.rows[0].begin(), rig.rows[0].end(), -5.0f);
    rig.run();
    for (float v : rig.outs[0])
        ASSERT_EQ (v, 0.0f);
    rig.params = { 1.0f };
    // Without row pointers the node receives no control input at all, and a gain of 1 must then
    // copy the input exactly.
    rig.rowPtrs.clear();
    rig.run();
    EXPECT_EQ (rig.outs[0], rig.ins[0]);
}

TEST (AudioNodes, EnvelopeReachesOneAfterAttack)
{
    NodeRig rig (make<g::EnvelopeNode>(), 441, 0, 1, 1);
    // An attack of 0.01 s at 44100 Hz lasts 441 samples, so index 440 is the first to reach
    // exactly 1.
    rig.params = { 0.01f, 0.1f, 0.7f, 0.2f };
    std::fill (rig.rows[0].begin(), rig.rows[0].end(), 1.0f);
    rig.run();
    EXPECT_LT (rig.outs[0][439], 1.0f);
    EXPECT_EQ (rig.outs[0][440], 1.0f);

    NodeRig half (make<g::EnvelopeNode>(), 4, 0, 1, 1);
    std::fill (half.rows[0].begin(), half.rows[0].end(), 0.5f); // exactly 0.5 is low
    half.run();
    for (float v : half.outs[0])
        ASSERT_EQ (v, 0.0f);
}

TEST (AudioNodes, DelayRepeatsAfterTwelveThousandSamples)
{
    NodeRig rig (make<g::DelayLineNode>(), 12001, 1, 1, 0, 48000.0, 1);
    // 0.25 s at 48000 Hz is 12000 samples, so the block needs 12001 for the repeat to land on its
    // last index. The last parameter at 1 removes the direct signal, which is why output 0 is
    // silent.
    rig.params = { 0.25f, 0.0f, 1.0f };
    rig.ins[0][0] = 1.0f;
    rig.run();
    for (int k = 0; k < 12000; ++k)
        ASSERT_EQ (rig.outs[0][(size_t) k], 0.0f) << k;
    EXPECT_FLOAT_EQ (rig.outs[0][12000], 1.0f);

    // Unprepared (no length): audio passes unchanged.
    NodeRig raw (make<g::DelayLineNode>(), 4, 1, 1, 0, 48000.0, 1);
    // Overrides the length that the rig's constructor had prepared.
    static_cast<g::DelayState*> (raw.store.find (0, g::NodeId (1)))->length = 0;
    raw.ins[0] = { 1, 2, 3, 4 };
    raw.run();
    EXPECT_EQ (raw.outs[0], raw.ins[0]);
}

TEST (AudioNodes, SvfCeilingAndStability)
{
    // At the 19845 Hz ceiling vs. a request of 20000: identical output.
    auto runWith = [] (float cutoff) {
        // A new rig for each call, so no filter state carries over between the compared runs.
        NodeRig rig (make<g::SvfNode>(), 64, 1, 1, 2, 44100.0, 1);
        rig.params = { cutoff, 1.0f, 0.0f };
        rig.ins[0][0] = 1.0f;
        rig.run();
        return rig.outs[0];
    };
    EXPECT_EQ (runWith (20000.0f), runWith (19845.0f));
    // Below the ceiling the cutoff must still matter; otherwise the equality above would prove
    // nothing.
    EXPECT_NE (runWith (20000.0f), runWith (19000.0f));
}

TEST (AudioNodes, MixerAndShaperAndTap)
{
    NodeRig mix (make<g::MixerNode>(), 2, 4, 1, 0, 44100.0, 1);
    for (int i = 0; i < 4; ++i)
        std::fill (mix.ins[(size_t) i].begin(), mix.ins[(size_t) i].end(), (float) (i + 1));
    // The inputs are constant 1, 2, 3 and 4, and only the first is open, so any leak from the
    // others would raise the result above 1.
    mix.params = { 1.0f, 0.0f, 0.0f, 0.0f };
    mix.run();
    EXPECT_EQ (mix.outs[0], (std::vector<float> { 1.0f, 1.0f }));

    NodeRig shaper (make<g::ShaperNode>(), 2, 1, 1, 0, 44100.0, 1);
    shaper.ins[0] = { 3.0f, -0.5f };
    shaper.params = { 1.0f, 1.0f };
    shaper.run();
    EXPECT_EQ (shaper.outs[0], (std::vector<float> { 1.0f, -0.5f }));

    NodeRig tap (make<g::TrackTapNode>(), 2, 0, 1, 0, 44100.0, 1);
    // Filled beforehand to show that the node writes silence itself and does not rely on a cleared
    // buffer.
    tap.outs[0] = { 7.0f, 7.0f };
    tap.params = { -1.0f };
    tap.run();
    EXPECT_EQ (tap.outs[0], (std::vector<float> { 0.0f, 0.0f }));
}

TEST (AudioNodes, EnvelopeReleasesFromReachedLevel)
{
    NodeRig rig (make<g::EnvelopeNode>(), 100, 0, 1, 1, 44100.0, 1);
    rig.params = { 0.01f, 0.1f, 0.7f, 0.2f };
    std::fill (rig.rows[0].begin(), rig.rows[0].end(), 1.0f);
    rig.run();
    auto* st = static_cast<g::EnvState*> (rig.store.find (0, g::NodeId (1)));
    // Copied now, because the next run changes the level behind st. It is about 100/441 of the
    // full height.
    const float reached = st->level;
    EXPECT_EQ (st->stage, 1);
    std::fill (rig.rows[0].begin(), rig.rows[0].end(), 0.0f); // gate drops during the attack
    rig.run();
    EXPECT_EQ (st->stage, 4);
    EXPECT_EQ (st->startLevel, reached);
    // A release of 0.2 s at 44100 Hz takes 8820 samples, and the first one is already a step down
    // from the level reached, not from 1 or the sustain level.
    EXPECT_NEAR (rig.outs[0][0], reached - reached / 8820.0f, 1e-6);
}

TEST (AudioNodes, DelayFeedbackStaysAtCeiling)
{
    // Feedback 0.99 plus a positive control: the second repeat is exactly 0.99 of the first.
    NodeRig rig (make<g::DelayLineNode>(), 501, 1, 1, 2, 1000.0, 1);
    // At 1000 Hz the delay is 250 samples, so the repeats fall on 250 and 500. Feedback 0.99 with
    // a control of 0.5 would exceed 1 and make the repeats grow, so it has to be held at 0.99.
    rig.params = { 0.25f, 0.99f, 1.0f };
    std::fill (rig.rows[1].begin(), rig.rows[1].end(), 0.5f);
    rig.ins[0][0] = 1.0f;
    rig.run();
    EXPECT_FLOAT_EQ (rig.outs[0][250], 1.0f);
    EXPECT_FLOAT_EQ (rig.outs[0][500], 0.99f);
}
