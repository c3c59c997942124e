// The FM core's four-sample paths against their plain forms, bit for bit:
// the phase offset, the saturating output add and the sine lookup on four
// lanes, and the block renderer (which keeps the operators' frequencies while
// the pitch holds) against the one that steps every operator a sample at a
// time and finds the frequencies on every chunk; and notes rendered side by
// side against the same notes one after another.

#include "FmTestSupport.h"

#include "synth/fm/core/Dx7Note.h"
#include "synth/fm/core/FmAlgorithms.h"
#include "synth/fm/core/FmLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace fmtest;

// Each lane function is called on four values at once, and its scalar overload on the same values
// one at a time. The scalar result is the reference, so a change to either form has to be made in
// both.
TEST (FmLanes, IntegerStepsMatchTheirScalarForms)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> wide (-40.0f, 40.0f), unit (-1.0f, 1.0f);
    // Whole and half cycles, the last float below a whole, and sizes where
    // every float is whole.
    std::vector<float> cycles { 0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, std::nextafter (1.0f, 0.0f),
                                -std::nextafter (1.0f, 0.0f), std::nextafter (0.5f, 1.0f), 3.75f, -3.25f,
                                8388607.5f, -8388607.5f, 8388608.0f, 1.0e9f, -1.0e9f, 1.0e-30f };
    // Even turns draw up to 40 cycles either way, odd turns stay within a thousandth of a cycle of
    // zero, so both the dropping of whole cycles and the smallest fractions are exercised.
    for (int i = 0; i < 4000; ++i)
        cycles.push_back (i % 2 == 0 ? wide (rng) : unit (rng) * 1.0e-3f);
    // The loop below loads four floats at a time, so the count has to be a multiple of four. Here
    // 17 listed values and 4000 drawn ones make 4017, and three fillers bring that to 4020.
    while (cycles.size() % 4 != 0)
        cycles.push_back (0.25f);
    for (std::size_t i = 0; i < cycles.size(); i += 4)
    {
        const fmcore::Words lanes = fmcore::phaseOffsets (fmcore::loadLanes (cycles.data() + i));
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (lanes[k], fmcore::phaseOffset (cycles[i + (std::size_t) k])) << cycles[i + (std::size_t) k];
    }

    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    std::uniform_int_distribution<std::int32_t> anyInt (lo, hi);
    // 2147483520 is the largest float below 2^31 and 2147483648 the first one outside int32, while
    // -2147483648 still fits. The two 0.99 values are there for the rounding direction, since a
    // conversion by truncation turns both into zero.
    const float edges[] = { 0.0f, 1.0f, -1.0f, 2147483520.0f, -2147483648.0f, 2147483648.0f, 4.0e9f, -4.0e9f, 0.99f, -0.99f, 1.5e9f };
    for (int i = 0; i < 4000; ++i)
    {
        alignas (16) std::int32_t lanes[4], single[4];
        alignas (16) float m[4];
        for (int k = 0; k < 4; ++k)
        {
            const int pick = (int) (rng() % 4);
            // One lane in four starts within seven of an int32 limit, so nearly every addend
            // pushes it over on one side. With a start of hi - 3, for example, an addend of 4
            // already passes the top.
            lanes[k] = single[k] = pick == 0 ? (rng() % 2 == 0 ? hi - (std::int32_t) (rng() % 8) : lo + (std::int32_t) (rng() % 8)) : anyInt (rng);
            // The drawn addends reach 40 * 6.0e7 = 2.4e9, a little past the int32 range, so some
            // of them exceed the limits before anything is added.
            m[k] = pick == 1 ? edges[rng() % std::size (edges)] : wide (rng) * 6.0e7f;
        }
        fmcore::addSaturating (lanes, fmcore::loadLanes (m));
        // The array single began with the same values as lanes, so after four scalar adds the two
        // must agree in all 16 bytes.
        for (int k = 0; k < 4; ++k)
            fmcore::addSaturating (single + k, m[k]);
        ASSERT_EQ (std::memcmp (lanes, single, sizeof lanes), 0) << i;

        // The same values as phase units, beyond the int32 range too.
        const fmcore::Words units = fmcore::phaseUnits (fmcore::loadLanes (m));
        // The expected value goes through int64 because converting a negative or too large float
        // straight to uint32 is undefined. The first cast truncates toward zero and the second
        // wraps modulo 2^32, so -1.0 becomes 0xFFFFFFFF and 4.0e9 stays 4000000000.
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (units[k], (std::uint32_t) (std::int64_t) m[k]) << m[k];
    }

    // Phase units far beyond the int32 range (a loud modulator deviates by
    // up to 2^34), beside tiny and in-range lanes.
    const float farEdges[] = { 2147483648.0f, -2147483904.0f, 4294967296.0f, -4294967296.0f, 6442450944.0f, 1.7179869e10f,
                               -1.7179869e10f, 1.0e-20f, -3.5f, 0.0f, 4294967040.0f, 1.0e15f, -1.0e18f };
    // The range reaches just past 2^34, which is 17179869184, so a value can span several turns of
    // the 32-bit phase in either direction.
    std::uniform_real_distribution<float> far (-1.8e10f, 1.8e10f);
    for (int i = 0; i < 8000; ++i)
    {
        alignas (16) float m[4];
        for (int k = 0; k < 4; ++k)
        {
            const int pick = (int) (rng() % 4);
            // The kind of value is picked for each lane on its own, so one vector often holds far
            // and small lanes together. A shortcut chosen for the whole vector from one lane would
            // show up here.
            m[k] = pick == 0 ? farEdges[rng() % std::size (farEdges)] : pick == 1 ? wide (rng) : far (rng);
        }
        const fmcore::Words units = fmcore::phaseUnits (fmcore::loadLanes (m));
        // Even -1.0e18 fits in int64, so the reference stays defined for the whole list. The value
        // 6442450944 is 1.5 * 2^32, so its whole turn drops out and 0x80000000 is left.
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (units[k], (std::uint32_t) (std::int64_t) m[k]) << m[k];
    }

    const auto& sine = fmcore::SineTable::get();
    for (int i = 0; i < 4000; ++i)
    {
        // Two lanes are random and the third sits on the first or the last phase, where a lookup
        // has to wrap. The fourth climbs in steps of 2^20, and since i stays below 4096 it covers
        // nearly the whole 32-bit range without repeating.
        const fmcore::Words phases = { (std::uint32_t) rng(), (std::uint32_t) rng(), i % 2 == 0 ? 0u : 0xFFFFFFFFu, (std::uint32_t) i << 20 };
        const fmcore::Lanes lanes = sine.lookup (phases);
        for (int k = 0; k < 4; ++k)
        {
            const float single = sine.lookup (phases[k]);
            // Comparing bytes is stricter than comparing floats, because 0.0f == -0.0f holds while
            // their bits differ.
            ASSERT_EQ (std::memcmp (&lanes[k], &single, sizeof single), 0) << phases[k];
        }
    }
}

// Two notes get the same patch, key, controllers and events, and differ only in plainRender. They
// live through 90 chunks, so a difference in envelope, phase or feedback state that is silent at
// first can still surface in a later chunk.
TEST (FmLanes, BlockRenderMatchesThePerSampleRender)
{
    std::mt19937 rng (17);
    // The bound is included, so r (99) gives 0 to 99. All draws come from the one seeded
    // generator, so adding, removing or reordering a call changes every patch after it.
    auto r = [&rng] (int top) { return static_cast<std::uint8_t> (std::uniform_int_distribution<int> (0, top) (rng)); };
    auto tuning = std::make_shared<fmcore::TuningState>();
    tuning->setSampleRate (48000.0);
    int loops = 0;
    for (int trial = 0; trial < 160; ++trial)
    {
        Voice voice = initVoice();
        for (int op = 1; op <= 6; ++op)
        {
            // Stepping the offset by i relies on the four rates, and likewise the four levels,
            // lying next to each other in the operator's bytes.
            for (int i = 0; i < 4; ++i)
            {
                opByte (voice, op, v::egRate1 + i) = r (99);
                opByte (voice, op, v::egLevel1 + i) = r (99);
            }
            // Some operators silent, some loud enough to reach the clamp.
            opByte (voice, op, v::outputLevel) = r (3) == 0 ? 0 : static_cast<std::uint8_t> (60 + r (39));
            opByte (voice, op, v::freqCoarse) = r (31);
            opByte (voice, op, v::freqFine) = r (99);
            opByte (voice, op, v::detune) = r (14);
            opByte (voice, op, v::oscMode) = r (5) == 0 ? 1 : 0;
            opByte (voice, op, v::ampModSens) = r (3);
        }
        voice[v::algorithm] = r (31);
        voice[v::feedback] = r (7);
        if (trial % 4 == 0) // the loops across operators, 4 and 6
        {
            // The algorithm byte counts from zero, so 3 and 5 select algorithms 4 and 6. Feedback
            // is drawn from 1 to 7, because at zero the trial would not count as a loop below.
            voice[v::algorithm] = trial % 8 == 0 ? 3 : 5;
            voice[v::feedback] = static_cast<std::uint8_t> (1 + r (6));
        }
        voice[v::pitchEgLevel1] = r (99);
        const fmcore::Algorithm& alg = fmcore::algorithm (voice[v::algorithm]);
        if (alg.feedbackSource != alg.feedbackTarget && voice[v::feedback] != 0)
            ++loops;

        fmcore::Controllers controllers;
        fmcore::Dx7Note block (tuning), plain (tuning);
        // This flag is the only difference between the twins, and it has to be set before the
        // first compute call so that both histories start together.
        plain.plainRender = true;
        // Keys run from 24 to 114 and velocities from 1 to 127, so velocity zero does not occur.
        const int key = 24 + r (90), velocity = 1 + r (126);
        block.init (voice.data(), key, velocity, controllers);
        plain.init (voice.data(), key, velocity, controllers);
        // Several notes summed into one buffer, as the voice manager does, so
        // the saturating add is reached.
        std::int32_t a[fmcore::Dx7Note::kChunk] {}, b[fmcore::Dx7Note::kChunk] {};
        for (int chunk = 0; chunk < 90; ++chunk)
        {
            // The release comes two thirds of the way through, which leaves 30 chunks to compare
            // the release stage.
            if (chunk == 60)
            {
                block.keyup();
                plain.keyup();
            }
            if (chunk % 10 == 3)
            {
                // The remainder is cast to a signed type before 200000 is taken off; in unsigned
                // arithmetic the lower half of the range would wrap to huge values. The offset
                // runs from -200000 to 199999.
                const auto offset = (std::int32_t) (rng() % 400000) - 200000;
                block.setPitchOffset (offset);
                plain.setPitchOffset (offset);
            }
            if (chunk % 7 == 5) // a steady pitch in between keeps the frequencies
                controllers.pitchBend = (int) (rng() % 16384);
            const float lfo = (float) (chunk % 17) / 16.0f;
            // Both buffers are cleared on the same chunks, so chunks 3, 4 and 5 pile up before
            // chunk 6 starts again from zero. Clearing only one of them would make the comparison
            // fail at once.
            if (chunk % 3 == 0)
                std::fill (std::begin (a), std::end (a), 0), std::fill (std::begin (b), std::end (b), 0);
            block.compute (a, lfo, 1.0f, controllers);
            plain.compute (b, lfo, 1.0f, controllers);
            ASSERT_EQ (std::memcmp (a, b, sizeof a), 0) << "trial " << trial << " algorithm " << (int) voice[v::algorithm] + 1
                                                        << " chunk " << chunk;
        }
    }
    // The forced trials, one in four of 160, give exactly 40 loops, and random patches can only
    // add more. The check fails if algorithm 4 or 6 no longer reports a feedback path between two
    // different operators.
    EXPECT_GE (loops, 40);
}

// Here both sides use the normal renderer, and only the call differs: computeGroup for all notes
// at once against compute for each note. The plain form is not involved, so this test says whether
// grouping changes anything, not whether the block form is right.
TEST (FmLanes, NotesSideBySideMatchOneByOne)
{
    std::mt19937 rng (29);
    auto r = [&rng] (int top) { return static_cast<std::uint8_t> (std::uniform_int_distribution<int> (0, top) (rng)); };
    auto tuning = std::make_shared<fmcore::TuningState>();
    tuning->setSampleRate (44100.0);
    auto randomVoice = [&] {
        Voice voice = initVoice();
        for (int op = 1; op <= 6; ++op)
        {
            for (int i = 0; i < 4; ++i)
            {
                opByte (voice, op, v::egRate1 + i) = r (99);
                opByte (voice, op, v::egLevel1 + i) = r (99);
            }
            opByte (voice, op, v::outputLevel) = r (4) == 0 ? 0 : static_cast<std::uint8_t> (60 + r (39));
            opByte (voice, op, v::freqCoarse) = r (31);
            opByte (voice, op, v::freqFine) = r (99);
            opByte (voice, op, v::ampModSens) = r (3);
        }
        voice[v::algorithm] = r (31);
        voice[v::feedback] = r (4) == 0 ? 0 : static_cast<std::uint8_t> (1 + r (6));
        return voice;
    };
    for (int trial = 0; trial < 60; ++trial)
    {
        // Mostly one voice for the group, as one engine plays; sometimes each
        // note its own.
        const int count = 1 + trial % fmcore::Dx7Note::kMaxGroup;
        // The group size steps through 1 to kMaxGroup from trial to trial, so a lone note and a
        // full group both come up, and the two switches here are crossed with the sizes.
        const bool ownVoices = trial % 5 == 4;
        const bool sharedBuffer = trial % 2 == 0;
        const Voice shared = randomVoice();
        fmcore::Controllers controllers;
        std::vector<std::unique_ptr<fmcore::Dx7Note>> grouped, single;
        for (int k = 0; k < count; ++k)
        {
            const Voice voice = ownVoices ? randomVoice() : shared;
            const int key = 30 + r (70), velocity = 1 + r (126);
            // Entry k of both lists must be the same note, since the loops below pair them by
            // index. The key and velocity are therefore drawn once, outside this loop.
            for (auto* notes : { &grouped, &single })
            {
                notes->push_back (std::make_unique<fmcore::Dx7Note> (tuning));
                notes->back()->init (voice.data(), key, velocity, controllers);
            }
        }
        // All rows start at zero, and rows that no note writes stay so on both sides. The whole
        // arrays can then be compared whatever the group size or buffer sharing.
        std::int32_t a[fmcore::Dx7Note::kMaxGroup][fmcore::Dx7Note::kChunk] {}, b[fmcore::Dx7Note::kMaxGroup][fmcore::Dx7Note::kChunk] {};
        for (int chunk = 0; chunk < 70; ++chunk)
        {
            if (chunk == 40)
                for (int k = 0; k < count; ++k)
                    grouped[k]->keyup(), single[k]->keyup();
            if (chunk % 9 == 2)
                controllers.pitchBend = (int) (rng() % 16384);
            if (chunk % 4 == 0)
                std::memset (a, 0, sizeof a), std::memset (b, 0, sizeof b);
            const float lfo = (float) (chunk % 13) / 12.0f;
            fmcore::Dx7Note* notes[fmcore::Dx7Note::kMaxGroup];
            std::int32_t* buffers[fmcore::Dx7Note::kMaxGroup];
            for (int k = 0; k < count; ++k)
            {
                notes[k] = grouped[k].get();
                // With a shared buffer every note adds into row 0. A saturating sum depends on
                // order: from the upper limit, +10 then -10 ends 10 below it, while -10 then +10
                // ends on it. The grouped adds must therefore give what adding in index order
                // gives.
                buffers[k] = a[sharedBuffer ? 0 : k];
            }
            fmcore::Dx7Note::computeGroup (notes, buffers, count, lfo, 1.0f, controllers);
            for (int k = 0; k < count; ++k)
                single[k]->compute (b[sharedBuffer ? 0 : k], lfo, 1.0f, controllers);
            ASSERT_EQ (std::memcmp (a, b, sizeof a), 0) << "trial " << trial << " chunk " << chunk;
        }
    }
}

// Loops across operators (algorithms 4 and 6) rendered side by side, mixed
// with notes of other algorithms, no feedback or their own voices, against
// the same notes rendered by the plain per-sample form one after another.
TEST (FmLanes, LoopsAcrossOperatorsSideBySideMatchThePlainRender)
{
    std::mt19937 rng (41);
    auto r = [&rng] (int top) { return static_cast<std::uint8_t> (std::uniform_int_distribution<int> (0, top) (rng)); };
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    auto randomVoice = [&] (int algorithm) {
        Voice voice = initVoice();
        for (int op = 1; op <= 6; ++op)
        {
            for (int i = 0; i < 4; ++i)
            {
                opByte (voice, op, v::egRate1 + i) = r (99);
                opByte (voice, op, v::egLevel1 + i) = r (99);
            }
            // Silent operators, and loud ones whose phase deviation leaves
            // the int32 range.
            opByte (voice, op, v::outputLevel) = r (4) == 0 ? 0 : static_cast<std::uint8_t> (60 + r (39));
            opByte (voice, op, v::velocitySens) = r (7);
            opByte (voice, op, v::freqCoarse) = r (31);
            opByte (voice, op, v::freqFine) = r (99);
            opByte (voice, op, v::detune) = r (14);
            opByte (voice, op, v::oscMode) = r (6) == 0 ? 1 : 0;
            opByte (voice, op, v::ampModSens) = r (3);
        }
        voice[v::algorithm] = static_cast<std::uint8_t> (algorithm);
        voice[v::feedback] = r (6) == 0 ? 0 : static_cast<std::uint8_t> (1 + r (6));
        voice[v::oscKeySync] = r (1);
        voice[v::pitchEgLevel1] = r (99);
        voice[v::lfoAmpDepth] = r (99);
        return voice;
    };
    // Counts the chunks in which at least two notes of the group could run their loops together,
    // so the test can prove that it reached that case.
    int laneChunks = 0;
    for (int trial = 0; trial < 120; ++trial)
    {
        // Each trial gets its own tuning state because the sample rate changes between trials, and
        // all notes of a trial share it.
        auto tuning = std::make_shared<fmcore::TuningState>();
        tuning->setSampleRate (rates[rng() % std::size (rates)]);
        const int count = 1 + (int) (rng() % fmcore::Dx7Note::kMaxGroup);
        const bool sharedBuffer = trial % 2 == 0;
        const int loopAlgorithm = trial % 2 == 0 ? 3 : 5;
        const Voice shared = randomVoice (loopAlgorithm);
        fmcore::Controllers controllers;
        std::vector<std::unique_ptr<fmcore::Dx7Note>> grouped, plain;
        int loopsTogether = 0;
        for (int k = 0; k < count; ++k)
        {
            // Mostly the engine's one voice; sometimes the other loop, another
            // algorithm or a voice of its own.
            const int pick = (int) (rng() % 8);
            // The loop algorithms are 3 and 5, so 8 - loopAlgorithm gives the other one. Five
            // picks in eight fall through to the shared voice, which keeps groups with several
            // equal loops common.
            const Voice voice = pick == 0 ? randomVoice (8 - loopAlgorithm) : pick == 1 ? randomVoice (r (31)) : pick == 2 ? randomVoice (loopAlgorithm) : shared;
            // Only notes on the trial's own loop algorithm with feedback turned on are counted.
            // Voices do not change after init, so the number holds for all 80 chunks.
            loopsTogether += voice[v::algorithm] == loopAlgorithm && voice[v::feedback] != 0 ? 1 : 0;
            const int key = 20 + r (90), velocity = 1 + r (126);
            for (auto* notes : { &grouped, &plain })
            {
                notes->push_back (std::make_unique<fmcore::Dx7Note> (tuning));
                notes->back()->init (voice.data(), key, velocity, controllers);
            }
            // Only the twin just added to plain is switched, after init and before it renders
            // anything.
            plain.back()->plainRender = true;
        }
        std::int32_t a[fmcore::Dx7Note::kMaxGroup][fmcore::Dx7Note::kChunk] {}, b[fmcore::Dx7Note::kMaxGroup][fmcore::Dx7Note::kChunk] {};
        // The release falls on a random chunk from 10 to 59, so at least 20 chunks of every trial
        // are rendered after it.
        const int releaseAt = 10 + (int) (rng() % 50);
        for (int chunk = 0; chunk < 80; ++chunk)
        {
            if (chunk == releaseAt)
                for (int k = 0; k < count; ++k)
                    grouped[k]->keyup(), plain[k]->keyup();
            if (chunk % 9 == 2)
                controllers.pitchBend = (int) (rng() % 16384);
            if (chunk % 11 == 6)
                for (int k = 0; k < count; ++k)
                {
                    // A new offset is drawn for each note, so the pitches within a group move
                    // apart, while both twins of a note get the same one.
                    const auto offset = (std::int32_t) (rng() % 400000) - 200000;
                    grouped[k]->setPitchOffset (offset);
                    plain[k]->setPitchOffset (offset);
                }
            if (chunk % 4 == 0)
                std::memset (a, 0, sizeof a), std::memset (b, 0, sizeof b);
            const float lfo = (float) (chunk % 13) / 12.0f;
            fmcore::Dx7Note* notes[fmcore::Dx7Note::kMaxGroup];
            std::int32_t* buffers[fmcore::Dx7Note::kMaxGroup];
            for (int k = 0; k < count; ++k)
            {
                notes[k] = grouped[k].get();
                buffers[k] = a[sharedBuffer ? 0 : k];
            }
            fmcore::Dx7Note::computeGroup (notes, buffers, count, lfo, 1.0f, controllers);
            for (int k = 0; k < count; ++k)
                plain[k]->compute (b[sharedBuffer ? 0 : k], lfo, 1.0f, controllers);
            laneChunks += loopsTogether >= 2 ? 1 : 0;
            ASSERT_EQ (std::memcmp (a, b, sizeof a), 0) << "trial " << trial << " chunk " << chunk;
        }
    }
    // The trials have 120 * 80 = 9600 chunks in all, and 2000 of them means 25 whole trials with
    // two or more matching loops. If changed draws make such groups rare, this fails instead of
    // letting the test pass without covering them.
    EXPECT_GE (laneChunks, 2000);
}
