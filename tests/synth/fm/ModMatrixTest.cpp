// Keywords, LFO shapes and timing, slot sums, the hand-over of settings to
// the audio thread, and how the result reaches the FM voice manager.

#include "FmTestSupport.h"
#include "synth/fm/Dx7ModMatrix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Dx7Mod::Dx7ModMatrix;

// Pins the numbers behind the keywords, so renumbering a source or destination fails here. A
// keyword in the wrong case gives 0, the same number as none.
TEST (FmModMatrix, KeywordsAreExactAndCaseSensitive)
{
    EXPECT_EQ (Dx7ModMatrix::stringToDest ("volume"), 11);
    EXPECT_EQ (Dx7ModMatrix::stringToDest ("Volume"), 0);
    EXPECT_EQ (Dx7ModMatrix::stringToDest ("op3_level"), 5);
    EXPECT_EQ (Dx7ModMatrix::stringToDest ("none"), 0);
    EXPECT_EQ (Dx7ModMatrix::stringToSource ("lfo2"), 5);
    EXPECT_EQ (Dx7ModMatrix::stringToSource ("LFO2"), 0);
    EXPECT_EQ (Dx7ModMatrix::stringToSource ("aftertouch"), 3);
    EXPECT_EQ (Dx7ModMatrix::stringToLFOShape ("samplehold"), 4);
    EXPECT_EQ (Dx7ModMatrix::stringToLFOShape ("table"), 0);
    // The round trip makes sure that the two directions of each table agree for every number,
    // including 0.
    for (int d = 0; d <= 11; ++d)
        EXPECT_EQ (Dx7ModMatrix::stringToDest (Dx7ModMatrix::destToString (d)), d);
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ (Dx7ModMatrix::stringToSource (Dx7ModMatrix::sourceToString (s)), s);
    EXPECT_EQ (Dx7ModMatrix::sourceToString (0), "none");
}

TEST (FmModMatrix, SlotsScaleAndSum)
{
    Dx7ModMatrix m;
    Dx7Mod::LFOParams square;
    // The square wave stands at 1 on the first evaluation, so each output shows its amount times
    // the destination's scale.
    square.shape = Dx7Mod::shapeSquare;
    m.setLFOParams (0, square);
    m.setSlot (0, { Dx7Mod::srcLfo1, Dx7Mod::dstOp3Level, 0.5f });
    m.setSlot (1, { Dx7Mod::srcLfo1, Dx7Mod::dstPan, 0.3f });
    m.setSlot (2, { Dx7Mod::srcLfo1, Dx7Mod::dstPan, 0.4f });
    m.setSlot (3, { Dx7Mod::srcLfo1, 12, 1.0f });             // unknown destination adds nothing
    m.setSlot (4, { 6, Dx7Mod::dstVolume, 1.0f });             // unknown source skips the slot
    m.setSlot (5, { Dx7Mod::srcLfo1, Dx7Mod::dstFilterCutoff, 0.25f });
    const auto out = m.evaluate();
    // Operator 3 is index 2. An amount of 0.5 gives 49.5 and the cutoff's 0.25 gives 2000, so full
    // modulation is worth 99 level steps and 8000 in cutoff.
    EXPECT_FLOAT_EQ (out.opLevel[2], 49.5f);
    EXPECT_NEAR (out.pan, 0.7f, 1e-6f);
    EXPECT_EQ (out.volume, 0.0f);
    EXPECT_FLOAT_EQ (out.cutoff, 2000.0f);
    EXPECT_EQ (m.lastResult().pan, out.pan);
}

TEST (FmModMatrix, LfoParamsAreClampedButReportedAsSet)
{
    Dx7ModMatrix m;
    m.setLFOParams (0, { 0.0f, 3, false, 0.0f });
    m.setLFOParams (2, { 5.0f, 1, false, 2.0f }); // no such LFO
    // The getter returns the zeros as they were set, while the running LFO below shows the limits
    // it really uses, 0.01 for the rate and 0.0625 for the division.
    const auto reported = m.getLFOParams (0);
    EXPECT_EQ (reported.rate, 0.0f);
    EXPECT_EQ (reported.syncDivision, 0.0f);
    m.setSlot (0, { Dx7Mod::srcLfo1, Dx7Mod::dstVolume, 1.0f });
    m.evaluate();
    EXPECT_FLOAT_EQ (m.lfoState (0).rate, 0.01f);
    EXPECT_FLOAT_EQ (m.lfoState (0).syncDivision, 0.0625f);
    EXPECT_EQ (m.lfoState (0).shape, 3);
    // One evaluation covers 64 samples, and 44100 is the rate in force when none has been set.
    EXPECT_NEAR (m.lfoState (0).phase, 64 * 0.01 / 44100.0, 1e-12);
}

TEST (FmModMatrix, UnusedLfosDoNotMove)
{
    Dx7ModMatrix m;
    // One slot has a source but no destination, the other a destination but no source. Neither
    // counts as active, so both phases must stay at zero.
    m.setSlot (0, { Dx7Mod::srcLfo1, 0, 1.0f });
    m.setSlot (1, { 0, Dx7Mod::dstPan, 1.0f });
    const auto out = m.evaluate();
    EXPECT_EQ (out.pan, 0.0f);
    EXPECT_EQ (m.lfoState (0).phase, 0.0);
    EXPECT_EQ (m.lfoState (1).phase, 0.0);
    EXPECT_FALSE (m.hasActiveSlot());
}

TEST (FmModMatrix, LfoTiming)
{
    // Sample-and-hold at 2 Hz, 48 kHz: a new value every 375th evaluation.
    Dx7ModMatrix sh;
    sh.setSampleRate (48000.0);
    sh.setLFOParams (1, { 2.0f, Dx7Mod::shapeSampleHold, false, 1.0f });
    sh.setSlot (0, { Dx7Mod::srcLfo2, Dx7Mod::dstVolume, 1.0f });
    std::vector<int> changes;
    float last = sh.evaluate().volume;
    for (int i = 1; i <= 1200; ++i)
    {
        const float now = sh.evaluate().volume;
        if (now != last)
            changes.push_back (i);
        last = now;
    }
    ASSERT_GE (changes.size(), 3u);
    // 48000 / 64 is 750 evaluations a second, so 375 for each cycle at 2 Hz. Only the distances
    // between changes are checked, which leaves the position of the first one open.
    EXPECT_EQ (changes[1] - changes[0], 375);
    EXPECT_EQ (changes[2] - changes[1], 375);
    EXPECT_GE (last, -1.0f);
    EXPECT_LE (last, 1.0f);

    // Synced at 90 BPM over 4 beats: one cycle per 2.667 s.
    Dx7ModMatrix synced;
    synced.setSampleRate (48000.0);
    synced.setTempo (90.0f);
    synced.setLFOParams (0, { 1.0f, Dx7Mod::shapeSaw, true, 4.0f });
    synced.setSlot (0, { Dx7Mod::srcLfo1, Dx7Mod::dstVolume, 1.0f });
    const int evaluations = static_cast<int> (2.0 * 48000.0 / 64.0); // 2 s
    for (int i = 0; i < evaluations; ++i)
        synced.evaluate();
    // The cycle lasts 4 * 60 / 90 = 2.667 s, so 2 s, or 1500 evaluations, end at phase 0.75. The
    // tolerance allows for rounding that builds up over the steps.
    EXPECT_NEAR (synced.lfoState (0).phase, 2.0 / (4.0 * 60.0 / 90.0), 1e-6);

    // Shapes at a quarter cycle.
    struct Case { int shape; float value; };
    for (const Case c : { Case { 0, 1.0f }, Case { 1, 1.0f }, Case { 2, 0.5f }, Case { 3, 1.0f } })
    {
        // The state is used without a matrix here, so the phase can be set by hand instead of
        // being reached by many evaluations.
        Dx7Mod::LfoState lfo;
        lfo.shape = c.shape;
        lfo.phase = 0.25;
        EXPECT_NEAR (lfo.step(), c.value, 1e-6f) << "shape " << c.shape;
    }
}

TEST (FmModMatrix, OutputGainAndPanFollowTheFormula)
{
    Dx7Mod::ModOutputs m;
    EXPECT_EQ (Dx7Mod::outputGain (m), 1.0f);
    m.volume = 0.5f;
    m.opLevel[0] = 49.5f;
    m.feedback = -3.5f;
    EXPECT_FLOAT_EQ (Dx7Mod::outputGain (m), 1.5f);
    // The gain is 1 with nothing modulated and is held between 0 and 2, so a volume of 5 or -5
    // lands on a limit.
    m.volume = 5.0f;
    EXPECT_EQ (Dx7Mod::outputGain (m), 2.0f);
    m.volume = -5.0f;
    EXPECT_EQ (Dx7Mod::outputGain (m), 0.0f);
    float l = 0.0f, r = 0.0f;
    // Panning only turns down the far side: 0.25 to the right leaves the right at 1 and lowers the
    // left to 0.75. The -3 below acts like -1 and silences the right.
    m.pan = 0.25f;
    Dx7Mod::panGains (m, l, r);
    EXPECT_FLOAT_EQ (l, 0.75f);
    EXPECT_FLOAT_EQ (r, 1.0f);
    m.pan = -3.0f;
    Dx7Mod::panGains (m, l, r);
    EXPECT_FLOAT_EQ (l, 1.0f);
    EXPECT_FLOAT_EQ (r, 0.0f);
}

TEST (FmModMatrixConcurrency, WritersHandOverWholeSlotsWhileTheAudioThreadEvaluates)
{
    // The writer flips slot 0 between two routings with different amounts;
    // the audio side must only ever see one routing whole, never a torn slot
    // (the destination of one with the amount of the other).
    Dx7ModMatrix m;
    m.setLFOParams (0, { 1.0f, Dx7Mod::shapeSquare, false, 1.0f });
    std::atomic<bool> stop { false };
    std::atomic<int> writes { 0 };
    std::thread writer ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            if ((i & 1) != 0)
                m.setSlot (0, { Dx7Mod::srcLfo1, Dx7Mod::dstPan, 0.125f });
            else
                m.setSlot (0, { Dx7Mod::srcLfo1, Dx7Mod::dstVolume, 0.25f });
            writes.fetch_add (1);
        }
    });
    // Waits for the first write, so the evaluations do not start before the writer thread is
    // running.
    while (writes.load() == 0)
        std::this_thread::yield();
    int torn = 0, seen = 0;
    // Runs for at least 5000 evaluations and until 2000 writes are done, so a slow writer still
    // gets its overlap. Failures are counted and checked after the join, because leaving the test
    // early would destroy a running thread and end the program.
    for (int i = 0; i < 5000 || writes.load() < 2000; ++i)
    {
        const auto out = m.evaluate();
        // The square wave swings between plus and minus the amount, so the sign is dropped. The
        // amounts 0.125 and 0.25 are exact in binary, which allows the comparisons with == below.
        const float pan = out.pan < 0.0f ? -out.pan : out.pan;
        const float volume = out.volume < 0.0f ? -out.volume : out.volume;
        const bool panRouting = pan == 0.125f && volume == 0.0f;
        const bool volumeRouting = volume == 0.25f && pan == 0.0f;
        const bool empty = pan == 0.0f && volume == 0.0f;
        if (! panRouting && ! volumeRouting && ! empty)
            ++torn;
        if (! empty)
            ++seen;
    }
    // The writer loops until it sees this flag, so it must be set before the join.
    stop = true;
    writer.join();
    EXPECT_EQ (torn, 0);
    // Empty results are accepted as not torn, so this check keeps the test from passing when no
    // routing ever arrived.
    EXPECT_GT (seen, 0);
}

TEST (FmModMatrix, VoiceManagerHoldsTheLatestResult)
{
    // The matrix is declared before the manager that gets its address, so it is destroyed after
    // it.
    Dx7ModMatrix matrix;
    matrix.setLFOParams (0, { 1.0f, Dx7Mod::shapeSquare, false, 1.0f });
    matrix.setSlot (0, { Dx7Mod::srcLfo1, Dx7Mod::dstVolume, -0.5f });
    Dx7VoiceManager m;
    fmtest::prepare (m, fmtest::initVoice());
    m.setModMatrix (&matrix);
    std::vector<float> out (256, 0.0f);
    m.processBlockStereo (out.data(), out.data(), 128);
    EXPECT_EQ (m.getModulationOutputs().volume, 0.0f); // stereo never evaluates
    m.processBlock (out.data(), 128, false);
    EXPECT_EQ (m.getModulationOutputs().volume, 0.0f);
    // Only the last argument differs from the call before, and it alone turns the evaluation on.
    // The square wave's first value of 1 times the amount gives -0.5.
    m.processBlock (out.data(), 128, true);
    EXPECT_FLOAT_EQ (m.getModulationOutputs().volume, -0.5f);
    // With the slots gone, the next modulated block must bring the volume back to 0 and not keep
    // the -0.5 from before.
    matrix.clearSlots();
    m.processBlock (out.data(), 128, true);
    EXPECT_EQ (m.getModulationOutputs().volume, 0.0f);
}
