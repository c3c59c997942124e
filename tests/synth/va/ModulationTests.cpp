/*
 * Checks the modulation building blocks of a synth voice: an ADSR envelope, an LFO and the matrix
 * that routes their values to destinations. Envelopes and LFOs are configured first, then advanced
 * sample by sample or in batches, and their level, stage, phase or value is compared with
 * hand-worked numbers. A second group of tests sets two identical LFOs or voice states side by
 * side, moves one in the plainest way and the other by a shortcut, and demands bit-equal results.
 * Random inputs come from small generators with fixed seeds, so a failure repeats exactly, and the
 * trial and call numbers in the message locate it.
 */
#include "synth/va/Modulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdint>

namespace
{
// Times are in seconds and the sample rate is fixed at 48 kHz, so a time of 0.1 means 4800 steps.
// The default attack curve of 0 gives a straight line, while decay and release bend by default;
// tests that need exact halfway values pass zeros for those as well.
VA::ADSREnvelope makeEnvelope (float a, float d, float s, float r, float ac = 0.0f, float dc = -0.69f, float rc = -0.69f)
{
    VA::ADSREnvelope e;
    e.setSampleRate (48000.0);
    e.configure (a, d, s, r);
    e.setCurves (ac, dc, rc);
    return e;
}

// Drops the returned levels; callers read the level or stage afterwards.
void run (VA::ADSREnvelope& e, int steps)
{
    for (int i = 0; i < steps; ++i)
        e.process();
}
} // namespace

TEST (VAEnvelope, LinearAttackReachesHalfWayAtHalfTime)
{
    auto e = makeEnvelope (1.0f, 0.2f, 0.5f, 0.5f);
    e.noteOn();
    // 24000 steps at 48 kHz are 0.5 s, half of the 1 s attack, so a straight attack stands at 0.5.
    run (e, 24000);
    EXPECT_NEAR (e.getLevel(), 0.5f, 1e-3f);
    EXPECT_EQ (e.getStage(), VA::ADSREnvelope::Stage::Attack);
    int steps = 24000;
    // The bound of 49000 keeps an attack that never ends from hanging the test; in that case the
    // step count fails the check below.
    while (e.getStage() == VA::ADSREnvelope::Stage::Attack && steps < 49000)
    {
        e.process();
        ++steps;
    }
    EXPECT_NEAR (steps, 48000, 50); // single-precision accumulation
    EXPECT_EQ (e.getStage(), VA::ADSREnvelope::Stage::Decay);
    // Exact equality is intended: however the rounding errors add up on the way, the attack has to
    // finish on precisely 1, so the decay starts from a known level.
    EXPECT_EQ (e.getLevel(), 1.0f);
}

TEST (VAEnvelope, CurvedDecayAndCurveThreshold)
{
    // Default decay curve: about 90 % of the way after a third of the time.
    auto e = makeEnvelope (0.001f, 0.2f, 0.5f, 0.5f);
    e.noteOn();
    // The attack is left by watching the stage rather than by counting, because rounding may shift
    // its end by a step and the decay count below starts from here.
    while (e.getStage() == VA::ADSREnvelope::Stage::Attack)
        e.process();
    run (e, 3200); // a third of 0.2 s
    // Decay travels from 1 down to the sustain of 0.5, so dividing by 0.5 turns the drop into a
    // fraction of the whole way. A level of 0.55 gives 0.45 / 0.5 = 0.9.
    const float covered = (1.0f - e.getLevel()) / 0.5f;
    EXPECT_NEAR (covered, 0.90f, 0.01f);
    // 3200 + 6400 = 9600 steps, the whole 0.2 s decay, so the envelope must be in sustain by now
    // and exactly on its level.
    run (e, 6400);
    EXPECT_EQ (e.getStage(), VA::ADSREnvelope::Stage::Sustain);
    EXPECT_EQ (e.getLevel(), 0.5f);

    // Curve amounts of 0.004 and 0.006 bracket the threshold below which a segment is treated as
    // straight. One step is taken before asking, so that the attack segment is under way.
    auto flat = makeEnvelope (1.0f, 0.2f, 0.5f, 0.5f, 0.004f);
    flat.noteOn();
    flat.process();
    EXPECT_TRUE (flat.isLinear());
    auto bent = makeEnvelope (1.0f, 0.2f, 0.5f, 0.5f, 0.006f);
    bent.noteOn();
    bent.process();
    EXPECT_FALSE (bent.isLinear());
}

TEST (VAEnvelope, RetriggerReleaseAndSustainChanges)
{
    // noteOff during the attack at 0.3 falls from 0.3.
    auto e = makeEnvelope (1.0f, 0.2f, 0.5f, 0.1f, 0.0f, 0.0f, 0.0f);
    e.noteOn();
    // 14400 / 48000 = 0.3 of the 1 s attack.
    run (e, 14400);
    EXPECT_NEAR (e.getLevel(), 0.3f, 1e-3f);
    e.noteOff();
    EXPECT_EQ (e.getStage(), VA::ADSREnvelope::Stage::Release);
    // Release lasts 0.1 s, or 4800 steps, from wherever the level was. One step therefore drops
    // about 0.3 / 4800 = 0.00006, which stays above 0.299; a release that started from the sustain
    // level or from 1 would miss this window.
    const float first = e.process();
    EXPECT_LT (first, 0.3f);
    EXPECT_GT (first, 0.299f);
    // Half of the release steps leave half of the starting level, 0.15, because the release curve
    // is 0 here.
    run (e, 2400);
    EXPECT_NEAR (e.getLevel(), 0.15f, 1e-3f);
    // noteOn while releasing rises from the present level.
    const float level = e.getLevel();
    e.noteOn();
    EXPECT_GT (e.process(), level);
    // A second noteOff changes nothing while releasing or done.
    e.noteOff();
    // 100 steps are far fewer than the 4800 of the release, so the envelope is still falling when
    // the second noteOff arrives.
    run (e, 100);
    const float releasing = e.getLevel();
    e.noteOff();
    EXPECT_EQ (e.getStage(), VA::ADSREnvelope::Stage::Release);
    EXPECT_LT (e.process(), releasing);
    // Ten times the release length, which is ample to reach Done.
    run (e, 48000);
    EXPECT_EQ (e.getStage(), VA::ADSREnvelope::Stage::Done);
    e.noteOff();
    EXPECT_EQ (e.getStage(), VA::ADSREnvelope::Stage::Done);
    EXPECT_EQ (e.process(), 0.0f);

    // A new sustain level applies at the next step.
    auto s = makeEnvelope (0.001f, 0.001f, 0.5f, 0.5f);
    s.noteOn();
    // Attack and decay take 48 steps each at 1 ms, so 200 steps are well into sustain. The stage
    // is asserted because the check after it means nothing in another stage.
    run (s, 200);
    ASSERT_EQ (s.getStage(), VA::ADSREnvelope::Stage::Sustain);
    s.configure (0.001f, 0.001f, 0.8f, 0.5f);
    EXPECT_EQ (s.process(), 0.8f);

    // Clamps.
    auto c = makeEnvelope (0.0f, -1.0f, 3.0f, 0.0f);
    EXPECT_EQ (c.getAttack(), 0.001f);
    EXPECT_EQ (c.getDecay(), 0.001f);
    EXPECT_EQ (c.getSustain(), 1.0f);
    EXPECT_EQ (c.getRelease(), 0.001f);
}

TEST (VALfo, ShapesRatesAndSync)
{
    struct Case
    {
        VA::LFOShape shape;
        // A step returns the value at the present phase and then moves on, so these are the values
        // at phases 0 and 0.25. The saw falls from 1, giving 0.5 after a quarter cycle; the square
        // is still in its high half.
        float first, second; // values of the first two steps at 1 Hz, 4 samples per cycle
    };
    const Case cases[] = {
        { VA::LFOShape::Sine, 0.0f, 1.0f },
        { VA::LFOShape::Triangle, 0.0f, 1.0f },
        { VA::LFOShape::Saw, 1.0f, 0.5f },
        { VA::LFOShape::Square, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        VA::LFO lfo;
        lfo.setSampleRate (4.0);
        lfo.setRate (1.0f);
        lfo.setShape (c.shape);
        EXPECT_NEAR (lfo.process(), c.first, 1e-6f) << static_cast<int> (c.shape);
        EXPECT_NEAR (lfo.process(), c.second, 1e-6f) << static_cast<int> (c.shape);
    }

    // Synced: one cycle per syncDiv beats at 120 BPM; tiny divisions clamp to 1/16 beat.
    VA::LFOParams p;
    p.bpmSync = true;
    p.syncDiv = 1.0f;
    VA::LFO synced;
    synced.setSampleRate (1000.0);
    VA::configureLfo (synced, p);
    // 120 BPM is 2 beats per second, and one beat per cycle makes 2 Hz. 250 steps at 1000 Hz last
    // 0.25 s, which is half a cycle.
    synced.processSteps (250);
    EXPECT_NEAR (synced.getPhase(), 0.5, 1e-9); // 2 Hz
    p.syncDiv = 0.01f;
    VA::LFO fast;
    fast.setSampleRate (1000.0);
    VA::configureLfo (fast, p);
    // The division is raised from 0.01 to 0.0625 beat, so the rate is 2 / 0.0625 = 32 Hz and 10 ms
    // cover 0.32 of a cycle. Without the clamp it would be 200 Hz.
    fast.processSteps (10);
    EXPECT_NEAR (fast.getPhase(), 0.32, 1e-6); // 32 Hz
    p.bpmSync = false;
    p.rate = 0.0f;
    VA::LFO slow;
    slow.setSampleRate (1000.0);
    VA::configureLfo (slow, p);
    slow.processSteps (1000);
    EXPECT_NEAR (slow.getPhase(), 0.01, 1e-6); // 0.01 Hz floor
}

TEST (VALfo, SampleAndHoldDraws)
{
    VA::LFO lfo;
    lfo.setSampleRate (8.0);
    // A step of 1/8 adds up without rounding, so the wrap falls exactly after the eighth step and
    // the draw can be pinned to one call.
    lfo.setRate (1.0f); // eight steps per cycle, exact in binary
    lfo.setShape (VA::LFOShape::SampleHold);
    const float a = lfo.process();
    EXPECT_NE (a, 0.0f);
    for (int i = 1; i < 8; ++i)
        ASSERT_EQ (lfo.process(), a);
    const float b = lfo.process(); // first step of the next cycle
    EXPECT_NE (b, a);
    EXPECT_EQ (lfo.process(), b);

    // Key-triggered note-on restarts the phase and draws again at the next step.
    lfo.noteOn();
    // The restart shows in the phase at once, but the new draw is made only by the step that
    // follows.
    EXPECT_EQ (lfo.getPhase(), 0.0);
    EXPECT_NE (lfo.process(), b);

    // Global: at most one draw per block, however many cycles it spans.
    VA::LFO global;
    global.setSampleRate (8.0);
    global.setRate (1.0f);
    global.setShape (VA::LFOShape::SampleHold);
    // A fresh LFO draws the same sequence as the first one, which lets these values be compared
    // with a and b.
    const float g1 = global.advanceBy (3);
    EXPECT_EQ (g1, a);
    EXPECT_EQ (global.advanceBy (3), g1);
    // Six steps are done, so 25 more end at step 31 and cross the wraps at 8, 16 and 24. The
    // result still has to be the second draw, b, not the fourth.
    const float g2 = global.advanceBy (25);
    EXPECT_EQ (g2, b);
}

TEST (VALfo, BatchedStepsMatchSingleSteps)
{
    for (int shape = 0; shape <= 6; ++shape)
    {
        VA::LFOParams p;
        p.shape = static_cast<VA::LFOShape> (shape);
        p.rate = 37.0f;
        // The points are set for all shapes alike, so that the loop needs no special case for the
        // one that reads them.
        p.numPoints = 3;
        p.pointX[0] = 0.0f, p.pointX[1] = 0.4f, p.pointX[2] = 1.0f;
        p.pointY[0] = -1.0f, p.pointY[1] = 0.8f, p.pointY[2] = 0.2f;
        VA::LFO a, b;
        // The list holds pointers, so the loop configures the two LFOs themselves and not copies.
        for (auto* l : { &a, &b })
        {
            l->setSampleRate (48000.0);
            VA::configureLfo (*l, p);
        }
        for (int block = 0; block < 300; ++block)
        {
            float single = 0.0f;
            // Only the last of the 32 values is kept, as that is what a batch returns. Comparison
            // is exact, since a batch that differed by one rounding would drift away over many
            // blocks.
            for (int i = 0; i < 32; ++i)
                single = a.process();
            ASSERT_EQ (b.processSteps (32), single) << "shape " << shape;
            ASSERT_EQ (a.getPhase(), b.getPhase());
        }
    }
}

// Long batches walk the phase in jumps; it must land on the same bits as
// single steps for any rate: random rates and sample rates, batch lengths
// that cross wraps, slow rates whose phase creeps through many binades.
TEST (VALfo, LongBatchesMatchSingleSteps)
{
    std::uint32_t seed = 3;
    const auto next = [&seed] (std::uint32_t n) {
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before taking the remainder. The result lies in 0 to n - 1.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int trial = 0; trial < 60; ++trial)
    {
        const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0 };
        const double sampleRate = rates[trial % 4];
        // Every third trial is slow, from 0.01 to about 1 Hz; the rest range from 0.1 to about
        // 1110 Hz, where a long batch wraps many times.
        const float hz = trial % 3 == 0 ? 0.01f + 0.001f * static_cast<float> (next (1000))
                                        : 0.1f + 0.37f * static_cast<float> (next (3000));
        VA::LFO single, batched;
        for (auto* l : { &single, &batched })
        {
            l->setSampleRate (sampleRate);
            l->setRate (hz);
            l->setShape (static_cast<VA::LFOShape> (trial % 4));
        }
        for (int call = 0; call < 300; ++call)
        {
            // At least one step, and up to 4000 on every fifth call, so short and long batches
            // alternate from the same running phase.
            const int n = 1 + static_cast<int> (next (call % 5 == 0 ? 4000 : 200));
            float value = 0.0f;
            for (int i = 0; i < n; ++i)
                value = single.process();
            ASSERT_EQ (batched.processSteps (n), value) << "trial " << trial << " call " << call;
            ASSERT_EQ (batched.getPhase(), single.getPhase()) << "trial " << trial << " call " << call;
        }
    }
}

// An LFO whose value no one reads moves on as the read one does: every
// shape, sample-and-hold's draws included, then read again.
TEST (VALfo, SkippedStepsLeaveTheSameState)
{
    std::uint32_t seed = 11;
    const auto next = [&seed] (std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const float x[] = { 0.2f, 0.7f }, y[] = { 0.9f, -0.4f };
    for (int trial = 0; trial < 36; ++trial)
    {
        VA::LFO read, skipped;
        const float hz = 0.05f + 0.5f * static_cast<float> (next (200));
        for (auto* l : { &read, &skipped })
        {
            l->setSampleRate (trial % 2 == 0 ? 48000.0 : 44100.0);
            l->setRate (hz);
            l->setShape (static_cast<VA::LFOShape> (trial % 6));
            l->setCustomShape (x, y, 2);
        }
        for (int call = 0; call < 200; ++call)
        {
            // Zero is a possible length here, so both calls must also agree on what an empty batch
            // does.
            const int n = static_cast<int> (next (call % 7 == 0 ? 3000 : 64));
            read.processSteps (n);
            skipped.skipSteps (n);
            ASSERT_EQ (read.getPhase(), skipped.getPhase()) << "trial " << trial << " call " << call;
            // The extra step exposes state the phase doesn't show: a sample-and-hold that missed
            // or added a draw while skipped would give another value here.
            ASSERT_EQ (read.process(), skipped.process()) << "trial " << trial << " call " << call;
        }
    }
}

// Unread steps wait for the next read and are then walked at once: long runs
// of them, broken by every kind of read or change (values, phase, rate,
// tempo and sync, shape, sample rate, key restarts), land where single steps
// do, for slow, fast, zero and beyond-a-quarter-cycle rates.
TEST (VALfo, StepsLeftForLaterMatchSingleSteps)
{
    std::uint32_t seed = 29;
    const auto next = [&seed] (std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const float rates[] = { 0.01f, 0.37f, 5.0f, 61.0f, 900.0f, 13000.0f, 30000.0f };
    for (int trial = 0; trial < 40; ++trial)
    {
        VA::LFO plain, later;
        // Tempo 120, division 1 and no sync mirror the settings of a new LFO. These locals follow
        // later changes so that the expected step can be worked out independently.
        float hz = rates[next (std::size (rates))], tempo = 120.0f, division = 1.0f;
        bool sync = false;
        double sampleRate = trial % 2 == 0 ? 48000.0 : 44100.0;
        for (auto* l : { &plain, &later })
        {
            l->setSampleRate (sampleRate);
            l->setRate (hz);
            l->setShape (static_cast<VA::LFOShape> (trial % 4));
            l->setKeyTriggered (trial % 3 != 0);
        }
        for (int call = 0; call < 400; ++call)
        {
            const int n = static_cast<int> (next (call % 9 == 0 ? 5000 : 40));
            // Values 8 to 15 match no branch, so in about half of the calls nothing is changed and
            // skipped steps can pile up over several calls.
            const int pick = static_cast<int> (next (16));
            // A skip of zero is expected to move one step, hence the minimum of 1 on the
            // single-step side.
            for (int i = 0; i < std::max (n, 1); ++i)
                plain.process();
            later.skipSteps (n);
            if (pick == 0)
            {
                // One step moves the phase by the settings' step per sample.
                const double before = later.getPhase();
                ASSERT_EQ (plain.process(), later.process()) << "trial " << trial << " call " << call;
                // The division is done in single precision and widened before dividing by the
                // sample rate; the exact comparison depends on that order. At 120 BPM and division
                // 0.5 it gives 120 / 30 = 4 Hz. Divisions here are at least 0.25, so the lower
                // clamp doesn't come into play.
                const double step = static_cast<double> (sync ? tempo / (60.0f * division) : hz) / sampleRate;
                // Steps that would wrap are left out, because the phase then is no longer the
                // plain sum.
                if (before + step < 1.0)
                {
                    ASSERT_EQ (later.getPhase(), before + step) << "trial " << trial << " call " << call;
                }
            }
            else if (pick == 1)
            {
                float value = 0.0f;
                for (int i = 0; i < 32; ++i)
                    value = plain.process();
                ASSERT_EQ (value, later.processSteps (32)) << "trial " << trial << " call " << call;
            }
            else if (pick == 2)
                ASSERT_EQ (plain.advanceBy (64), later.advanceBy (64)) << "trial " << trial << " call " << call;
            else if (pick == 3)
                plain.noteOn(), later.noteOn();
            else if (pick == 4)
            {
                hz = rates[next (std::size (rates))];
                // The steps skipped before this line belong to the old rate. If they were walked
                // at the new one, the phase would part from the plain LFO; the same holds for
                // tempo, sync, division and sample rate.
                plain.setRate (hz), later.setRate (hz);
            }
            else if (pick == 5)
            {
                sync = next (2) == 0;
                // A quarter of these draws give tempo 0, for which a synced LFO must stand still.
                tempo = next (4) == 0 ? 0.0f : 60.0f + static_cast<float> (next (120));
                division = 0.25f * static_cast<float> (1 + next (8));
                // The three in any order, each alone changing the step.
                const int order = static_cast<int> (next (6));
                for (auto* l : { &plain, &later })
                    for (int k = 0; k < 3; ++k)
                        switch ((order + (order % 2 == 0 ? k : 3 - k)) % 3)
                        {
                            case 0: l->setBPMSync (sync); break;
                            case 1: l->setTempo (tempo); break;
                            default: l->setSyncDivision (division); break;
                        }
            }
            else if (pick == 6)
            {
                const auto shape = static_cast<VA::LFOShape> (next (6));
                plain.setShape (shape), later.setShape (shape);
            }
            else if (pick == 7)
            {
                sampleRate = next (2) == 0 ? 96000.0 : 22050.0;
                plain.setSampleRate (sampleRate), later.setSampleRate (sampleRate);
            }
            // The phase is not compared on every call, since asking for it would settle the owed
            // steps and the long runs would never build up.
            if (call % 5 == 0 || pick < 8)
            {
                ASSERT_EQ (plain.getPhase(), later.getPhase()) << "trial " << trial << " call " << call;
            }
        }
        ASSERT_EQ (plain.process(), later.process()) << "trial " << trial;
    }
}

// The matrix leaves out the values of voice LFOs no active slot reads; a
// slot that starts reading one later gets what it would have all along.
TEST (VAModMatrix, UnreadLfosKeepTheirPlace)
{
    VA::ModulationParams params;
    params.lfos[0].shape = VA::LFOShape::SampleHold;
    params.lfos[0].rate = 7.0f;
    params.lfos[1].rate = 3.3f;
    params.lfos[2].global = false;
    params.lfos[2].shape = VA::LFOShape::Saw;
    VA::VoiceModState always, later;
    for (auto* s : { &always, &later })
    {
        VA::configureVoiceModulation (*s, params, 48000.0);
        // Both voices get the same seed, so their sample-and-hold draws can be compared.
        s->noteOn (60, 100, 5u);
    }
    VA::ModMatrix reading, idle;
    for (int j = 0; j < 3; ++j)
        reading.slots[j] = { static_cast<VA::ModSource> (static_cast<int> (VA::ModSource::LFO1) + j),
                             j == 0 ? VA::ModDest::Pan : VA::ModDest::Amplitude, 0.3f + 0.2f * static_cast<float> (j) };
    idle.slots[0] = { VA::ModSource::LFO2, VA::ModDest::None, 1.0f }; // inactive: no destination
    const VA::GlobalLfoValues globals;
    // Copied after noteOn, so that these references start from the same phase and draw state as
    // the voice and then run without the matrix.
    VA::LFO plain[3] { always.lfos[0], always.lfos[1], always.lfos[2] };
    for (int step = 0; step < 400; ++step)
    {
        reading.evaluate (always, globals);
        (step < 250 ? idle : reading).evaluate (later, globals);
        for (int j = 0; j < 3; ++j)
        {
            const float value = plain[j].processSteps (VA::ModMatrix::CONTROL_STEP);
            // Only the fully read voice is checked in the first 250 steps; the idle one's stored
            // values need not be current then.
            ASSERT_EQ (always.lfoValues[j], value) << "step " << step;
            if (step >= 250)
            {
                ASSERT_EQ (later.lfoValues[j], value) << "step " << step;
            }
        }
        // Phases have to agree throughout, even while the values are not computed, and also for
        // the fourth LFO, which neither matrix reads.
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ (always.lfos[j].getPhase(), later.lfos[j].getPhase()) << "step " << step;
        if (step >= 250)
        {
            for (int d = 0; d < VA::ModOutputs::NUM_DESTINATIONS; ++d)
                ASSERT_EQ (always.outputs.values[d], later.outputs.values[d]) << "step " << step;
        }
    }
}

TEST (VALfo, CustomShapes)
{
    VA::LFO one;
    const float x1[] = { 0.3f }, y1[] = { 0.5f };
    one.setCustomShape (x1, y1, 1);
    // A single point gives a constant, before, at and after its position.
    for (double phi : { 0.0, 0.2, 0.3, 0.77, 1.0 })
        EXPECT_FLOAT_EQ (one.evalCustom (phi), 0.5f);

    VA::LFO ramp;
    const float x2[] = { 0.0f, 1.0f }, y2[] = { -1.0f, 1.0f };
    ramp.setCustomShape (x2, y2, 2);
    for (double phi : { 0.0, 0.25, 0.5, 0.9, 1.0 })
        EXPECT_NEAR (ramp.evalCustom (phi), -1.0 + 2.0 * phi, 1e-5);
    // Phases outside 0 to 1 take the value of the nearer end instead of wrapping round.
    EXPECT_FLOAT_EQ (ramp.evalCustom (-0.5), -1.0f);
    EXPECT_FLOAT_EQ (ramp.evalCustom (1.5), 1.0f);

    VA::LFO none;
    // With a count of zero the arrays are not to be used, and the shape is silent.
    none.setCustomShape (x2, y2, 0);
    EXPECT_EQ (none.evalCustom (0.5), 0.0f);

    // Out-of-range values are clamped; coincident points jump.
    VA::LFO step;
    // Two points at 0.5 leave no width to interpolate over. The probes at 0.2 and 0.8 sit on
    // either side of the jump, and the second also shows 3 clamped to 1.
    const float x3[] = { 0.0f, 0.5f, 0.5f, 1.0f }, y3[] = { 0.0f, 0.0f, 3.0f, 3.0f };
    step.setCustomShape (x3, y3, 4);
    EXPECT_FLOAT_EQ (step.evalCustom (0.2), 0.0f);
    EXPECT_FLOAT_EQ (step.evalCustom (0.8), 1.0f);
}

TEST (VAModMatrix, SlotsScaleAndAccumulate)
{
    VA::ModulationParams params;
    params.lfos[0].global = false;
    VA::VoiceModState state;
    VA::configureVoiceModulation (state, params, 48000.0);
    state.noteOn (72, 127, 5);
    EXPECT_FLOAT_EQ (state.getSourceValue (VA::ModSource::Velocity), 1.0f);
    EXPECT_FLOAT_EQ (state.getSourceValue (VA::ModSource::Note), 0.2f);
    // The note's seed, 5, goes through one generator step and is read as a signed fraction of
    // 2^31: 1022226848 / 2147483648 is about 0.476.
    const std::uint32_t r = 5u * 1664525u + 1013904223u;
    EXPECT_FLOAT_EQ (state.getSourceValue (VA::ModSource::Random), static_cast<float> (static_cast<std::int32_t> (r) / 2147483648.0));
    // A source number beyond the known ones reads as 0.
    EXPECT_EQ (state.getSourceValue (static_cast<VA::ModSource> (40)), 0.0f);

    VA::ModMatrix m;
    // Two slots with the same source and destination add up: 0.5 + 0.7 = 1.2 times the LFO.
    m.slots[0] = { VA::ModSource::LFO1, VA::ModDest::Pan, 0.5f };
    m.slots[1] = { VA::ModSource::LFO1, VA::ModDest::Pan, 0.7f };
    m.slots[2] = { VA::ModSource::Env2, VA::ModDest::Filt1Cut, 0.5f };
    m.slots[3] = { VA::ModSource::Velocity, VA::ModDest::Osc1Pitch, 0.5f };
    m.slots[4] = { VA::ModSource::Velocity, VA::ModDest::LFO2Rate, 0.5f };
    m.slots[5] = { VA::ModSource::Velocity, static_cast<VA::ModDest> (18), 1.0f };
    // An amount of 1 without a source must add nothing, which shows in Amplitude ending at the
    // -0.25 of the next slot alone.
    m.slots[6] = { VA::ModSource::None, VA::ModDest::Amplitude, 1.0f };
    m.slots[7] = { VA::ModSource::Velocity, VA::ModDest::Amplitude, -0.25f };

    // Envelope 2 at its peak: attack 10 ms = 480 samples = 15 control steps.
    VA::GlobalLfoValues globals;
    for (int i = 0; i < 15; ++i)
        m.evaluate (state, globals);
    const float env2 = state.envelopes[1].getLevel();
    const float lfo1 = state.getSourceValue (VA::ModSource::LFO1);
    EXPECT_NEAR (env2, 1.0f, 0.02f);
    EXPECT_NEAR (state.outputs.get (VA::ModDest::Pan), 1.2f * lfo1, 1e-6f);
    // Amounts are scaled by the range of their destination: 0.5 becomes 4000 for the cutoff, 12
    // for the pitch and 5 for the LFO rate.
    EXPECT_NEAR (state.outputs.get (VA::ModDest::Filt1Cut), env2 * 4000.0f, 1e-2f);
    EXPECT_FLOAT_EQ (state.outputs.get (VA::ModDest::Osc1Pitch), 12.0f);
    EXPECT_FLOAT_EQ (state.outputs.get (VA::ModDest::LFO2Rate), 5.0f);
    EXPECT_FLOAT_EQ (state.outputs.get (VA::ModDest::Amplitude), -0.25f);
    // Envelope 1 is not advanced by the matrix.
    EXPECT_EQ (state.envelopes[0].getLevel(), 0.0f);

    // Global LFO values replace the voice's own.
    globals.global[0] = true;
    globals.values[0] = 0.25f;
    m.evaluate (state, globals);
    // 1.2 * 0.25 = 0.3, whatever the voice's own LFO holds at this step.
    EXPECT_NEAR (state.outputs.get (VA::ModDest::Pan), 0.3f, 1e-6f);

    // Slots from index 1 on are emptied, amounts included, and slot 0 is kept.
    m.clearFrom (1);
    EXPECT_TRUE (m.slots[0].isActive());
    EXPECT_FALSE (m.slots[1].isActive());
    EXPECT_EQ (m.slots[2].amount, 0.0f);
    EXPECT_STREQ (VA::modDestLabel (VA::ModDest::Filt1Cut), "Filt1 Cut");
    EXPECT_STREQ (VA::modSourceLabel (VA::ModSource::ModWheel), "Mod Wheel");
}
