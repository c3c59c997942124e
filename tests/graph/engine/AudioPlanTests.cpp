/*
 * Checks how buildAudioPlan turns a compiled graph into an ordered list of audio nodes with
 * numbered buffers. The tests build small documents, compile them and read back which buffer an
 * audio input mixes into, which buffers feed it and which ones must outlive the block. Port
 * numbers given to connect count a node's audio and control ports together, while audioIns and
 * audioOuts in the plan are indexed among audio ports alone.
 */
#include "EngineTestUtil.h"

using namespace enginetest;
using g::Carrier;

namespace
{
// Lets a braced list appear inside EXPECT_EQ, whose template parameters cannot deduce a vector
// from it.
std::vector<int> v (std::initializer_list<int> l) { return l; }
} // namespace

TEST (AudioPlan, ChainReusesBuffers)
{
    g::GraphDoc doc;
    const int in = addNode (doc, "audio.in");
    const int gain = addNode (doc, "audio.gain");
    const int out = addNode (doc, "audio.out");
    connect (doc, in, 0, gain, 0, Carrier::audio);
    connect (doc, gain, 2, out, 0, Carrier::audio);
    const auto plan = g::buildAudioPlan (*compileDoc (doc));
    ASSERT_TRUE (plan.valid);
    ASSERT_EQ (plan.nodes.size(), 3u);
    EXPECT_EQ (plan.nodes[0].audioOuts[0].buffer, 0);
    EXPECT_EQ (plan.nodes[1].audioIns[0].buffer, 1);
    EXPECT_EQ (plan.nodes[1].audioIns[0].sources, v ({ 0 }));
    EXPECT_EQ (plan.nodes[1].audioOuts[0].buffer, 2);
    EXPECT_EQ (plan.nodes[1].controlIns.size(), 1u);
    // Buffer 0 was last read when the gain mixed its input, so it is free again here: the chain 0
    // -> 1 -> 2 -> 0 needs three buffers instead of four.
    EXPECT_EQ (plan.nodes[2].audioIns[0].buffer, 0);
    EXPECT_EQ (plan.nodes[2].audioIns[0].sources, v ({ 2 }));
    EXPECT_EQ (plan.bufferCount, 3);
    EXPECT_EQ (plan.persistent, (std::vector<bool> { false, false, false }));
}

TEST (AudioPlan, FeedbackBufferIsPersistentAndNumberedFirst)
{
    g::GraphDoc doc;
    const int a = addNode (doc, "audio.gain");
    const int b = addNode (doc, "audio.gain");
    connect (doc, a, 2, b, 0, Carrier::audio);
    connect (doc, b, 2, a, 0, Carrier::audio, true);
    const auto plan = g::buildAudioPlan (*compileDoc (doc));
    ASSERT_EQ (plan.nodes.size(), 2u);
    EXPECT_EQ (plan.nodes[0].nodeId.value, a);
    EXPECT_EQ (plan.nodes[0].audioIns[0].buffer, 1);
    // a runs before b, so buffer 0 still holds b's output from the previous block when a reads it.
    EXPECT_EQ (plan.nodes[0].audioIns[0].feedbackSources, v ({ 0 }));
    EXPECT_EQ (plan.nodes[0].audioOuts[0].buffer, 2);
    EXPECT_EQ (plan.nodes[1].audioIns[0].buffer, 1);
    EXPECT_EQ (plan.nodes[1].audioIns[0].sources, v ({ 2 }));
    // The persistent buffer is numbered ahead of the scratch ones and is not reused: a write by
    // another port would destroy the signal that a reads in the next block.
    EXPECT_EQ (plan.nodes[1].audioOuts[0].buffer, 0);
    EXPECT_TRUE (plan.nodes[1].audioOuts[0].persistent);
    EXPECT_EQ (plan.bufferCount, 3);
    EXPECT_EQ (plan.persistent, (std::vector<bool> { true, false, false }));
}

TEST (AudioPlan, DuplicateEdgesCountOncePlainAndFeedbackBoth)
{
    g::GraphDoc doc;
    const int a = addNode (doc, "audio.in");
    const int b = addNode (doc, "audio.out");
    connect (doc, a, 0, b, 0, Carrier::audio);
    connect (doc, a, 0, b, 0, Carrier::audio);
    connect (doc, a, 0, b, 0, Carrier::audio, true);
    const auto plan = g::buildAudioPlan (*compileDoc (doc));
    ASSERT_EQ (plan.nodes.size(), 2u);
    // The two plain edges collapse into one source, so the signal is not doubled. The feedback
    // edge between the same ports stays separate, because it delivers the previous block.
    EXPECT_EQ (plan.nodes[1].audioIns[0].sources.size(), 1u);
    EXPECT_EQ (plan.nodes[1].audioIns[0].feedbackSources.size(), 1u);
}

TEST (AudioPlan, FanOutKeepsBufferUntilLastReader)
{
    g::GraphDoc doc;
    const int src = addNode (doc, "audio.in");
    const int r1 = addNode (doc, "audio.gain");
    const int r2 = addNode (doc, "audio.gain");
    connect (doc, src, 0, r1, 0, Carrier::audio);
    connect (doc, src, 0, r2, 0, Carrier::audio);
    const auto plan = g::buildAudioPlan (*compileDoc (doc));
    ASSERT_EQ (plan.nodes.size(), 3u);
    // The readers sit at positions 1 and 2, so this buffer may be released only after the later
    // one, whichever gain that is.
    const int srcBuf = plan.nodes[0].audioOuts[0].buffer;
    // Neither the first reader's output nor the second reader's input may take it.
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ (plan.nodes[i].audioIns[0].sources, v ({ srcBuf }));
        EXPECT_NE (plan.nodes[i].audioIns[0].buffer, srcBuf);
        EXPECT_NE (plan.nodes[i].audioOuts[0].buffer, srcBuf);
    }
}

TEST (AudioPlan, NotRunnableAndControlOnly)
{
    g::GraphDoc doc;
    addNode (doc, "test.const");
    addNode (doc, "control.paramsink");
    const auto plan = g::buildAudioPlan (*compileDoc (doc));
    // A graph with control nodes alone gives a valid but empty plan. Only the valid flag tells it
    // from the refused plan below, as nodes is empty in both.
    EXPECT_TRUE (plan.valid);
    EXPECT_TRUE (plan.nodes.empty());
    EXPECT_EQ (plan.bufferCount, 0);

    // compileDoc returns a pointer to const, so the flag is cleared on a copy.
    g::CompiledGraph broken = *compileDoc (doc);
    broken.runnable = false;
    const auto none = g::buildAudioPlan (broken);
    EXPECT_FALSE (none.valid);
    EXPECT_TRUE (none.nodes.empty());
}
