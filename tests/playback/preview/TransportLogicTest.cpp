/*
 * Checks the transport's arithmetic on plain values, without sinks or threads: shuttle steps,
 * count-in, tempo choice, sample offsets and the plan of a block. The BlockPlan tests fill a
 * BlockInput, call planPreviewBlock and, for the loop, feed nextPlayhead back as the next block's
 * playhead and last beat. The second argument of planPreviewBlock stands for a rebuilt snapshot.
 */
#include "playback/preview/TransportLogic.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Sonvale::preview;

TEST (ShuttleRate, ForwardDoublesToEightAndBackwardMirrors)
{
    double rate = 0.0;
    bool playing = false;
    std::vector<double> forward;
    for (int i = 0; i < 5; ++i)
    {
        // Only the first step meets a stopped transport, so only it may report a start; the rate
        // returned is fed into the next step until it stays at 8.
        const auto step = nextShuttleRate (rate, +1, playing);
        EXPECT_EQ (step.startsTransport, i == 0);
        rate = step.rate;
        playing = true;
        forward.push_back (rate);
    }
    EXPECT_EQ (forward, (std::vector<double> { 1, 2, 4, 8, 8 }));

    std::vector<double> backward;
    rate = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        rate = nextShuttleRate (rate, -1, true).rate;
        backward.push_back (rate);
    }
    EXPECT_EQ (backward, (std::vector<double> { -1, -2, -4, -8, -8 }));

    // Backward then forward turns round at 1 and re-collects the notes.
    const auto turn = nextShuttleRate (-4.0, +1, true);
    EXPECT_EQ (turn.rate, 1.0);
    EXPECT_TRUE (turn.resync);
    // A forward step of a playing transport at normal speed goes to 2; from 8 backward to -1.
    EXPECT_EQ (nextShuttleRate (0.0, +1, true).rate, 2.0);
    EXPECT_EQ (nextShuttleRate (8.0, -1, true).rate, -1.0);
    // A stopped transport starts from rate 0 whatever was stored.
    EXPECT_EQ (nextShuttleRate (4.0, +1, false).rate, 1.0);
}

TEST (CountIn, BarsOfTheSignatureInForceMoveTheStartBack)
{
    // Beats are quarter notes: two bars of 3/4 are 6 beats, and 8 - 6 = 2. A bar of 6/8 is 6 x 4 /
    // 8 = 3 beats, so the next line gives the same start.
    EXPECT_DOUBLE_EQ (8.0 - countInBeats (2, 3, 4), 2.0);
    EXPECT_DOUBLE_EQ (8.0 - countInBeats (2, 6, 8), 2.0);
    EXPECT_DOUBLE_EQ (countInBeats (1, 4, 4), 4.0);
    EXPECT_DOUBLE_EQ (countInBeats (0, 4, 4), 0.0);
    // 0 beats per bar is raised to 1 and a denominator of 64 lowered to 32, giving 0.125 beat.
    EXPECT_DOUBLE_EQ (countInBeats (1, 0, 64), 1.0 * 4.0 / 32.0); // clamped as the metronome clamps
}

TEST (PreviewTempo, FallsBackToPreviewTempoThenTo120)
{
    // The flag chooses between the second argument (true) and the third (false). A choice that is
    // zero, negative or NaN falls to the fourth argument, not to the other candidate, and 120 is
    // left when that is unusable too.
    EXPECT_EQ (resolvePreviewTempo (false, 90.0, 140.0, 100.0), 140.0);
    EXPECT_EQ (resolvePreviewTempo (true, 90.0, 140.0, 100.0), 90.0);
    EXPECT_EQ (resolvePreviewTempo (true, 0.0, 140.0, 100.0), 100.0);
    EXPECT_EQ (resolvePreviewTempo (false, 0.0, std::nan (""), 100.0), 100.0);
    EXPECT_EQ (resolvePreviewTempo (false, 0.0, -1.0, std::nan ("")), 120.0);
}

TEST (BlockOffsets, StartsClampAndEndsFallOneSampleEarly)
{
    // 120 bpm at 48 kHz: one beat is 24000 samples.
    EXPECT_EQ (startOffsetInBlock (4.0, 3.9, 120.0, 48000.0, 4800), 2400);
    // A start before the block is moved to its first sample, and one beyond it to its last, 4799.
    EXPECT_EQ (startOffsetInBlock (3.0, 3.9, 120.0, 48000.0, 4800), 0);
    EXPECT_EQ (startOffsetInBlock (9.0, 3.9, 120.0, 48000.0, 4800), 4799);
    // The one sample taken off an end must not make the offset negative.
    EXPECT_EQ (endOffsetInBlock (3.9, 3.9, 120.0, 48000.0, 4800), 0);
    EXPECT_EQ (endOffsetInBlock (3.9 + 10.0 / 24000.0, 3.9, 120.0, 48000.0, 4800), 9);
    // 1e12 beats would be 2.4e16 samples, so the result is held at the largest 32-bit value.
    EXPECT_EQ (rawSampleOffset (1.0e12, 0.0, 120.0, 48000.0), (int64_t) std::numeric_limits<int32_t>::max());
    // A tempo of 0 gives offset 0 instead of a division by zero.
    EXPECT_EQ (rawSampleOffset (1.0, 0.0, 0.0, 48000.0), 0);
}

TEST (BlockPlan, LoopWrapIsAResetAndJumpsAreDetected)
{
    BlockInput in;
    in.bpm = 120.0;
    in.sampleRate = 48000.0;
    in.numSamples = 2400; // 0.1 beat
    in.loop = chooseLoopRegion (true, 0.0, 8.0, false, 0.0, 0.0);
    in.playheadBeat = 7.95;
    // Exactly one block behind the playhead, so the first plan is plain playing and not a jump.
    in.lastBlockBeat = 7.85;
    in.lastBlockPlaying = true;

    const auto first = planPreviewBlock (in, false);
    EXPECT_FALSE (first.reset);
    EXPECT_DOUBLE_EQ (first.pos, 7.95);
    // The block is cut at the loop end instead of running to 8.05; the wrap is left to the next
    // block, which finds the playhead on the loop end.
    EXPECT_DOUBLE_EQ (first.end, 8.0);
    EXPECT_DOUBLE_EQ (first.nextPlayhead, 8.0);

    in.lastBlockBeat = first.nextPlayhead;
    in.playheadBeat = first.nextPlayhead;
    const auto wrap = planPreviewBlock (in, false);
    EXPECT_TRUE (wrap.wrapped);
    EXPECT_TRUE (wrap.reset);
    EXPECT_TRUE (wrap.collectSounding);
    EXPECT_DOUBLE_EQ (wrap.pos, 0.0);
    EXPECT_NEAR (wrap.end, 0.1, 1e-12);

    // Without a loop: back by more than 0.1 beat, or forward by more than 1.5 blocks, is a jump.
    in.loop = {};
    in.lastBlockBeat = 4.0;
    // 0.15 beat back is a jump, while 0.05 back at 3.95 is tolerated. Forward, the limit is 1.5 x
    // 0.1 = 0.15 beat, so 4.16 is a jump and 4.1 is not.
    in.playheadBeat = 3.85;
    EXPECT_TRUE (planPreviewBlock (in, false).jumped);
    in.playheadBeat = 3.95;
    EXPECT_FALSE (planPreviewBlock (in, false).jumped);
    in.playheadBeat = 4.16;
    EXPECT_TRUE (planPreviewBlock (in, false).jumped);
    in.playheadBeat = 4.1;
    const auto plain = planPreviewBlock (in, false);
    EXPECT_FALSE (plain.reset);
    EXPECT_FALSE (plain.collectSounding);
    // A rebuilt snapshot collects again even where the same input needs no reset.
    EXPECT_TRUE (planPreviewBlock (in, true).collectSounding);

    // A host loop serves when the transport's own loop is off.
    EXPECT_TRUE (chooseLoopRegion (false, 0, 8, true, 2, 4).active);
    // A region that starts and ends at 5 is empty and does not count as a loop, so the host's is
    // taken although the transport's own is on.
    EXPECT_EQ (chooseLoopRegion (true, 5, 5, true, 2, 4).start, 2.0);
}

TEST (BlockPlan, ShuttleRatesScaleTheBlockAndReverseMovesBackNeverBelowZero)
{
    BlockInput in;
    in.bpm = 120.0;
    in.sampleRate = 48000.0;
    in.numSamples = 4800; // 0.2 beat
    in.playheadBeat = 1.0;
    in.lastBlockBeat = 1.0;
    in.lastBlockPlaying = true;
    in.shuttleRate = 4.0;
    // 0.2 beat at four times the speed is 0.8, added to 1.0.
    EXPECT_NEAR (planPreviewBlock (in, false).end, 1.8, 1e-12);

    in.shuttleRate = -2.0;
    const auto back = planPreviewBlock (in, false);
    EXPECT_TRUE (back.reverse);
    EXPECT_TRUE (back.reset);
    EXPECT_FALSE (back.collectSounding);
    // The span is empty, so no note start can fall into a reverse block; only nextPlayhead moves,
    // by 0.2 x 2 = 0.4 beat.
    EXPECT_DOUBLE_EQ (back.end, back.pos);
    EXPECT_NEAR (back.nextPlayhead, 0.6, 1e-12);

    in.playheadBeat = 0.1;
    // 0.1 - 0.4 would be negative and is held at 0.
    EXPECT_EQ (planPreviewBlock (in, false).nextPlayhead, 0.0);
}
