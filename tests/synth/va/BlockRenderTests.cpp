// The block forms (a run of samples at once) give bit for bit what the
// per-sample forms give, and leave the same state behind.

#include "synth/va/Lanes.h"
#include "synth/va/Modulation.h"
#include "synth/va/Oscillators.h"
#include "synth/va/VAFilters.h"
#include "synth/va/VAVoiceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Compares the stored bytes instead of using ==, so 0.0 and -0.0 count as different and two NaNs
// with the same pattern count as equal. A block form that reorders its arithmetic fails here even
// when the error is far too small to hear.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// Odd run lengths cross the 32-sample chunks inside the block forms.
constexpr int runs[] = { 1, 7, 32, 33, 100 };

// A small linear congruential generator whose state wraps at 32 bits. The sequence depends only on
// the seed, so a failing trial comes back the same on the next run.
struct Random
{
    std::uint32_t state;
    // Returns 0 to n - 1 and advances the state once. n must be positive, since the remainder
    // divides by it.
    int below (int n)
    {
        state = state * 1664525u + 1013904223u;
        // The lowest bits of a generator with a power-of-two modulus repeat after a few steps, the
        // very lowest after two. Dropping eight of them keeps small ranges such as below (2) from
        // simply alternating.
        return static_cast<int> ((state >> 8) % static_cast<std::uint32_t> (n));
    }
    // Gives multiples of 2^-20 from 0 up to but not including 1; a draw of 524288, for instance,
    // becomes 0.5.
    double unit() { return below (1 << 20) / static_cast<double> (1 << 20); }
};

// Three sections with equal settings play the same 173 samples (1 + 7 + 32 + 33 + 100): one sample
// by sample, one in left/right blocks, one in mid/side blocks. Nothing is reset between runs, so a
// block that leaves wrong state behind shows up in the run after it.
TEST (VABlockRender, OscillatorSectionBlockMatchesSamples)
{
    struct Case
    {
        VA::Waveform w1, w2;
        int unison;
        double mix;
        int sub, noise;
    };
    const Case cases[] = {
        { VA::Waveform::Saw, VA::Waveform::Square, 1, 0.0, 0, 0 },
        { VA::Waveform::Pulse, VA::Waveform::Triangle, 5, 0.5, 1, 1 },
        { VA::Waveform::Triangle, VA::Waveform::Sine, 16, 1.0, 2, 2 },
        { VA::Waveform::Sine, VA::Waveform::Saw, 3, 0.0005, 4, 0 },
        { VA::Waveform::Wavetable, VA::Waveform::Wavetable, 4, 0.3, 3, 1 },
        { static_cast<VA::Waveform> (9), VA::Waveform::Pulse, 2, 0.7, 0, 2 }, // unknown waveform: silent
        // One oscillator alone: the mid/side form runs as one pass.
        { VA::Waveform::Wavetable, VA::Waveform::Saw, 1, 0.0, 0, 0 },
        { VA::Waveform::Triangle, VA::Waveform::Saw, 1, 0.001, 0, 0 },
    };
    // The sections are handed the bank's address, so it is declared outside the loop and outlives
    // them. It is prepared for the same 48 kHz the sections run at.
    VA::WavetableBank bank;
    bank.init (48000.0);
    for (const auto& c : cases)
    {
        VA::OscParams p;
        p.waveform1 = c.w1;
        p.waveform2 = c.w2;
        p.unisonVoices = c.unison;
        p.oscMix = c.mix;
        p.subOscMode = c.sub;
        p.noiseType = c.noise;
        p.pulseWidth1 = 0.3;
        p.wavetableIndex2 = 1;
        VA::OscillatorSection bySample, byBlock, byMidSide;
        // Each section gets the same calls in the same order with the reset last, so a later
        // difference can only come from the rendering form.
        for (auto* s : { &bySample, &byBlock, &byMidSide })
        {
            s->setSampleRate (48000.0);
            s->setWavetableBank (&bank);
            s->setParams (p);
            s->setFrequency (1234.5);
            s->reset();
        }
        for (const int n : runs)
        {
            std::vector<double> l (n), r (n), mid (n), side (n);
            byBlock.processBlock (l.data(), r.data(), n);
            byMidSide.processMidSide (mid.data(), side.data(), n);
            for (int i = 0; i < n; ++i)
            {
                double el = 0.0, er = 0.0;
                bySample.process (el, er);
                ASSERT_TRUE (sameBits (l[i], el) && sameBits (r[i], er)) << static_cast<int> (c.w1) << " sample " << i;
                // Mid is half the sum and side half the difference: left 0.75 and right 0.25 give
                // 0.5 and 0.25. Since the bits must agree, the mid/side form has to round as if it
                // had made left and right first.
                ASSERT_TRUE (sameBits (mid[i], (el + er) * 0.5) && sameBits (side[i], (el - er) * 0.5))
                    << static_cast<int> (c.w1) << " sample " << i;
            }
        }
        // Equal samples don't prove equal state: the silent waveform in the first oscillator
        // produces no output that could reveal a wrong phase. So the phase of each unison voice in
        // the first stack is compared after the last run.
        for (int k = 0; k < c.unison; ++k)
            EXPECT_TRUE (sameBits (byBlock.getStack (0).getOscillator (k).getPhase(), bySample.getStack (0).getOscillator (k).getPhase()));
    }
}

// Covers the 27 combinations of three routings and three models per slot. Settings stay fixed
// within a combination while the filter state carries over from run to run.
TEST (VABlockRender, FilterSectionBlockMatchesSamples)
{
    for (int routing = 0; routing < 3; ++routing)
        for (int type1 = 0; type1 < 3; ++type1)
            for (int type2 = 0; type2 < 3; ++type2)
            {
                VA::FilterParams p;
                p.filterRouting = routing;
                p.filterType1 = type1;
                p.filterType2 = type2;
                // The modes follow from the loop indices instead of adding another loop. The first
                // slot goes through values 0 to 3 (routing 2 with model 2 wraps round to 0), the
                // second through 1 to 3.
                p.filterMode1 = static_cast<VA::FilterMode> ((type1 + routing) % 4);
                p.filterMode2 = static_cast<VA::FilterMode> ((type2 + 1) % 4);
                p.resonance1 = 0.8;
                p.drive1 = 0.6;
                p.cutoff2 = 700.0;
                VA::FilterSection bySample, byBlock;
                for (auto* f : { &bySample, &byBlock })
                {
                    f->setSampleRate (48000.0);
                    f->setParams (p);
                }
                // Starting from the same seed for each combination gives them identical input, so
                // a failure in one can be compared directly with a pass in another.
                uint32_t seed = 7;
                for (const int n : runs)
                {
                    std::vector<double> x (n);
                    for (auto& v : x)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        // The seed's bits are read as a signed number and divided by 2^30. The
                        // result goes well past 1 in both directions, so the saturating part of
                        // the filters is exercised along with the linear part.
                        v = static_cast<double> (static_cast<int32_t> (seed)) / 1073741824.0; // about -2..2
                    }
                    // The block form overwrites its buffer, so it works on a copy and x keeps the
                    // input for the per-sample section.
                    auto y = x;
                    byBlock.processBlock (y.data(), n);
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (y[i], bySample.process (x[i]))) << routing << type1 << type2 << " sample " << i;
                }
            }
}

// Oscillator sections side by side against each on its own: mostly lone
// saws (the lanes), among other shapes; pitches from sub-audio to above the
// sample rate, so step edges and wraps land in every lane; pitch moves
// between runs; with the widest vectors this processor has and with two lanes.
TEST (VABlockRender, OscillatorGroupMatchesSeparateSections)
{
    // The lane limit is set through a free function and would carry over into later tests. A
    // destructor puts it back even when a failed ASSERT returns from the middle of the test.
    struct RestoreLanes
    {
        ~RestoreLanes() { VA::limitSideBySideLanes (4); }
    } restore;
    Random rnd { 17 };
    for (int trial = 0; trial < 40; ++trial)
    {
        VA::limitSideBySideLanes (trial % 2 == 0 ? 4 : 2);
        // Over four trials each lane limit meets both sizes: trials 0 and 1 use up to 9 sections,
        // trials 2 and 3 up to 21, while the limit alternates 4, 2, 4, 2. Counts that don't divide
        // by the lane width leave some sections over.
        const int count = 1 + rnd.below (trial % 4 < 2 ? 9 : 21);
        std::vector<VA::OscillatorSection> grouped (static_cast<size_t> (count)), alone (static_cast<size_t> (count));
        for (int k = 0; k < count; ++k)
        {
            VA::OscParams p;
            // About one section in four departs from the plain saw, so the lone saws are
            // interrupted at random places. For the others the && tests below stop early, which
            // leaves one voice, no mix and no sub oscillator.
            const bool odd = rnd.below (4) == 0;
            p.waveform1 = odd ? static_cast<VA::Waveform> (rnd.below (5)) : VA::Waveform::Saw;
            p.unisonVoices = odd && rnd.below (2) == 0 ? 2 + rnd.below (3) : 1;
            p.oscMix = odd && rnd.below (2) == 0 ? rnd.unit() : 0.0;
            p.subOscMode = odd && rnd.below (3) == 0 ? 1 + rnd.below (4) : 0;
            for (auto* o : { &grouped[(size_t) k], &alone[(size_t) k] })
            {
                o->setSampleRate (48000.0);
                o->setParams (p);
                o->reset();
            }
        }
        for (const int n : runs)
        {
            for (int k = 0; k < count; ++k)
            {
                // One pitch in ten lies between 48 and 144 kHz, where the phase passes one to
                // three whole cycles per sample, and one in ten between 0.5 and 10.5 Hz. The rest
                // multiply two draws, which favours low notes: 0.5 and 0.5 give 5030 Hz.
                const int kind = rnd.below (10);
                const double hz = kind == 0 ? 48000.0 * (1.0 + 2.0 * rnd.unit()) : kind == 1 ? 0.5 + 10.0 * rnd.unit()
                                                                                             : 30.0 + 20000.0 * rnd.unit() * rnd.unit();
                grouped[(size_t) k].setFrequency (hz);
                alone[(size_t) k].setFrequency (hz);
            }
            std::vector<std::vector<double>> mid (static_cast<size_t> (count), std::vector<double> (static_cast<size_t> (n)));
            // These are copies, so each section has separate buffers for the grouped result and
            // for the expected one.
            auto side = mid, expectedMid = mid, expectedSide = mid;
            // The group call takes parallel arrays: entry k of sections, mids and sides belongs to
            // the same section. The pointers lead into vectors that keep their size during the
            // call.
            std::vector<VA::OscillatorSection*> sections;
            std::vector<double*> mids, sides;
            for (int k = 0; k < count; ++k)
            {
                sections.push_back (&grouped[(size_t) k]);
                mids.push_back (mid[(size_t) k].data());
                sides.push_back (side[(size_t) k].data());
                // The lone section makes the reference. It shares no state with its grouped twin,
                // so it doesn't matter which of the two renders first.
                alone[(size_t) k].processMidSide (expectedMid[(size_t) k].data(), expectedSide[(size_t) k].data(), n);
            }
            VA::OscillatorSection::processMidSideGroup (sections.data(), mids.data(), sides.data(), count, n);
            for (int k = 0; k < count; ++k)
            {
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (mid[(size_t) k][(size_t) i], expectedMid[(size_t) k][(size_t) i])
                                 && sameBits (side[(size_t) k][(size_t) i], expectedSide[(size_t) k][(size_t) i]))
                        << "trial " << trial << " section " << k << " of " << count << " sample " << i << " lanes "
                        << VA::sideBySideLanes();
                // Checked after each run, so a phase that drifts is reported in the run that
                // caused it and not only once the samples differ.
                ASSERT_TRUE (sameBits (grouped[(size_t) k].getStack (0).getOscillator (0).getPhase(),
                                       alone[(size_t) k].getStack (0).getOscillator (0).getPhase()))
                    << "trial " << trial << " section " << k;
            }
        }
    }
}

// Sections side by side against each on its own: random models, modes,
// routings and drive (so groups of one shape form among others, up to more
// than sixteen), inputs that reach the saturation; with the widest vectors
// this processor has and with two lanes.
TEST (VABlockRender, FilterGroupMatchesSeparateSections)
{
    struct RestoreLanes
    {
        ~RestoreLanes() { VA::limitSideBySideLanes (4); }
    } restore;
    // The 120 trials cycle through lane limit (by 2), group size (by 4) and uniform shape (by 3),
    // so each pairing of these comes round every 12 trials.
    Random rnd { 99 };
    for (int trial = 0; trial < 120; ++trial)
    {
        VA::limitSideBySideLanes (trial % 2 == 0 ? 4 : 2);
        const int count = 1 + rnd.below (trial % 4 < 2 ? 9 : 21);
        std::vector<VA::FilterSection> grouped (static_cast<size_t> (count)), alone (static_cast<size_t> (count));
        for (int k = 0; k < count; ++k)
        {
            VA::FilterParams p;
            // Mostly one shape, so that groups form; every third trial all
            // one shape and mode, so that groups fill every lane.
            const bool uniform = trial % 3 == 2;
            const bool odd = ! uniform && rnd.below (3) == 0;
            // In uniform trials routing and mode step with trial / 3: trial 2 has routing 0 and
            // mode 0, trial 5 routing 1 and mode 1. In the mixed trials the common routing is 0 or
            // 1, and routing 2 comes only from the odd sections.
            p.filterRouting = odd ? rnd.below (3) : uniform ? trial / 3 % 2 : trial % 3;
            // The common model is 0 or 2, changing by groups of three trials: 2 in trials 3 to 5,
            // 0 in 6 to 11. Model 1 appears only in odd sections, where it breaks up the groups
            // around it.
            p.filterType1 = odd ? rnd.below (3) : (trial / 3) % 3 == 1 ? 2 : 0;
            p.filterType2 = uniform ? 0 : rnd.below (2) * 2;
            p.filterMode1 = static_cast<VA::FilterMode> (uniform ? trial / 3 % 4 : rnd.below (3) == 0 ? rnd.below (4) : 0);
            // The second slot's mode, cutoffs, resonances and drive stay random even in uniform
            // trials. Only the first slot's shape and the models are held equal there.
            p.filterMode2 = static_cast<VA::FilterMode> (rnd.below (4));
            p.cutoff1 = 50.0 + 15000.0 * rnd.unit() * rnd.unit();
            p.cutoff2 = 50.0 + 15000.0 * rnd.unit();
            p.resonance1 = rnd.unit();
            p.resonance2 = rnd.unit();
            p.drive1 = ! uniform && rnd.below (3) == 0 ? rnd.unit() : 0.0;
            p.drive2 = rnd.below (3) == 0 ? rnd.unit() : 0.0;
            for (auto* f : { &grouped[(size_t) k], &alone[(size_t) k] })
            {
                f->setSampleRate (48000.0);
                f->setParams (p);
            }
        }
        for (const int n : runs)
        {
            std::vector<std::vector<double>> x (static_cast<size_t> (count), std::vector<double> (static_cast<size_t> (n)));
            for (auto& lane : x)
                for (auto& v : lane)
                    v = 4.0 * rnd.unit() - 2.0;
            // The copy has to be taken before the lone sections run, because they work in place
            // and turn x from the input into the expected output.
            auto y = x;
            std::vector<VA::FilterSection*> sections;
            std::vector<double*> io;
            for (int k = 0; k < count; ++k)
            {
                sections.push_back (&grouped[(size_t) k]);
                io.push_back (y[(size_t) k].data());
                alone[(size_t) k].processBlock (x[(size_t) k].data(), n);
            }
            VA::FilterSection::processGroup (sections.data(), io.data(), count, n);
            for (int k = 0; k < count; ++k)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (y[(size_t) k][(size_t) i], x[(size_t) k][(size_t) i]))
                        << "trial " << trial << " section " << k << " of " << count << " sample " << i << " lanes "
                        << VA::sideBySideLanes();
        }
    }
}

// Renders one patch with voices side by side and voice by voice, random
// notes (at offsets, several per block, some above half the sample rate or
// at it and beyond), releases, odd block lengths; every output float must
// match.
void expectSideBySideMatches (const VA::OscParams& osc, const VA::FilterParams& filt, const VA::ModulationParams& mod,
                              VAVoiceMode mode, std::uint32_t seed, bool panned = false)
{
    // Two managers receive identical settings and events. They are owned through unique_ptr, so
    // they are freed even if a failed ASSERT returns early; such a failure ends only this call,
    // and the calling test goes on to its next patch.
    VAVoiceManager* m[2];
    std::unique_ptr<VAVoiceManager> owned[2];
    for (int w = 0; w < 2; ++w)
    {
        owned[w] = std::make_unique<VAVoiceManager>();
        m[w] = owned[w].get();
        m[w]->init (48000.0);
        m[w]->setOscParams (osc);
        m[w]->setFilterParams (filt);
        m[w]->setModulationParams (mod);
        // These two slots keep cutoff and pitch moving, so the voices are compared while their
        // coefficients change and not only at fixed settings.
        m[w]->modMatrix.slots[0] = { VA::ModSource::LFO1, VA::ModDest::Filt1Cut, 0.2f };
        m[w]->modMatrix.slots[1] = { VA::ModSource::Env3, VA::ModDest::Osc1Pitch, 0.05f };
        if (panned) // voices off centre have a side signal
            m[w]->modMatrix.slots[2] = { VA::ModSource::Random, VA::ModDest::Pan, 1.6f };
        m[w]->voiceMode = mode;
    }
    // Manager 1 is the reference. Manager 0 keeps its default, which renders side by side.
    m[1]->renderSideBySide = false;

    Random events { seed };
    std::vector<float> out[2][2];
    for (int block = 0; block < 120; ++block)
    {
        // The random numbers for a block are drawn once, ahead of the loop over the managers.
        // Drawing them inside it would hand the two managers different notes.
        const int n = events.below (3) == 0 ? 1 + events.below (200) : 128;
        const int ons = events.below (4);
        // The offset is 0 or a position from 0 to n - 1, so the note starts within this block.
        // Keys run from 36 to 83 and velocity starts at 1.
        const int key = 36 + events.below (48), offset = events.below (2) * events.below (n), velocity = 1 + events.below (127);
        const int off = 36 + events.below (48);
        const int high = events.below (16);
        for (int w = 0; w < 2; ++w)
        {
            for (int e = 0; e < ons; ++e)
            {
                // Only the first note of a block starts late; the ones stacked above it in steps
                // of five keys start with the block. The pitch is equal temperament around key 69
                // at 440 Hz, so key 81 gives 880 Hz.
                m[w]->pendingStartOffset = e == 0 ? offset : 0;
                m[w]->noteOnInternal (key + 5 * e, velocity, 440.0 * std::pow (2.0, (key + 5 * e - 69) / 12.0));
            }
            // Cleared so that the very high note below starts with the block and doesn't inherit
            // the first note's offset.
            m[w]->pendingStartOffset = 0;
            if (high < 2) // heard by no one, or past the rate
                m[w]->noteOnInternal (key, velocity, high == 0 ? 30000.0 : 50000.0);
            // The released key is drawn separately from the played ones, so some releases hit a
            // sounding note and others find nothing to release.
            m[w]->noteOff (off);
            // The buffers start at a nonzero value so that adding to them and overwriting them
            // give different results. With zeros, a path that did one where the other did the
            // opposite would go unnoticed.
            for (auto& channel : out[w])
                channel.assign (static_cast<size_t> (n), 0.25f);
            m[w]->processBlock (out[w][0].data(), out[w][1].data(), n);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBits (out[0][c][(size_t) i], out[1][c][(size_t) i]))
                    << "seed " << seed << " block " << block << " sample " << i;
    }
}

// The manager renders voices side by side; voice by voice must give the
// same bits: random patches, polyphony and voice modes, notes starting inside
// blocks, releases that end voices mid-step, odd block lengths.
TEST (VABlockRender, VoicesSideBySideMatchVoiceByVoice)
{
    Random rnd { 5 };
    for (int patch = 0; patch < 16; ++patch)
    {
        VA::OscParams osc;
        osc.waveform1 = static_cast<VA::Waveform> (rnd.below (6));
        osc.unisonVoices = rnd.below (3) == 0 ? 1 + rnd.below (4) : 1;
        osc.oscMix = rnd.below (2) * rnd.unit();
        osc.subOscMode = rnd.below (4) == 0 ? rnd.below (5) : 0;
        osc.noiseType = rnd.below (4) == 0 ? rnd.below (3) : 0;
        VA::FilterParams filt;
        filt.filterRouting = rnd.below (3) == 0 ? rnd.below (3) : 0;
        filt.filterType1 = rnd.below (3) == 0 ? rnd.below (3) : 0;
        filt.filterType2 = rnd.below (3);
        filt.filterMode1 = static_cast<VA::FilterMode> (rnd.below (4));
        filt.cutoff1 = 200.0 + 6000.0 * rnd.unit();
        filt.resonance1 = rnd.unit();
        filt.drive1 = rnd.below (3) == 0 ? rnd.unit() : 0.0;
        filt.keytrack1 = rnd.unit();
        VA::ModulationParams mod;
        // Attacks of 1 to 21 ms and releases of 1 to 31 ms are short against the roughly 0.3 s
        // that 120 blocks last, so many voices go through their whole life within the render.
        mod.envelopes[0].attack = 0.001f + 0.02f * static_cast<float> (rnd.unit());
        mod.envelopes[0].release = 0.001f + 0.03f * static_cast<float> (rnd.unit());
        mod.envelopes[1].decay = 0.01f + 0.2f * static_cast<float> (rnd.unit());
        mod.lfos[0].shape = static_cast<VA::LFOShape> (rnd.below (6));
        mod.lfos[0].rate = 0.5f + 20.0f * static_cast<float> (rnd.unit());
        mod.filterEnvAmount = static_cast<float> (2.0 * rnd.unit() - 1.0);
        // Patches 7 and 15 play in unison mode, the others in poly. Each patch gets its own event
        // seed, from 1 to 16.
        expectSideBySideMatches (osc, filt, mod, patch % 8 == 7 ? VAVoiceMode::Unison : VAVoiceMode::Poly,
                                 static_cast<std::uint32_t> (patch + 1));
    }
}

// Lone saws into one undriven two-pole filter, side by side against voice
// by voice: every model and mode, resonances that reach the saturation,
// held (flat) and moving envelopes, both lane widths.
TEST (VABlockRender, LoneSawsIntoTwoPoleFiltersMatchVoiceByVoice)
{
    struct RestoreLanes
    {
        ~RestoreLanes() { VA::limitSideBySideLanes (4); }
    } restore;
    struct Case
    {
        int model;
        VA::FilterMode mode;
        double resonance;
        double drive; // driven filters leave the loop
        float sustain;
    };
    const Case cases[] = {
        { 0, VA::FilterMode::LowPass, 0.2, 0.0, 0.5f },  { 0, VA::FilterMode::HighPass, 0.9, 0.0, 1.0f },
        { 0, VA::FilterMode::BandPass, 1.0, 0.0, 0.8f }, { 0, VA::FilterMode::Notch, 0.5, 0.0, 0.3f },
        { 2, VA::FilterMode::LowPass, 1.0, 0.0, 1.0f },  { 2, VA::FilterMode::HighPass, 0.3, 0.0, 0.6f },
        { 2, VA::FilterMode::BandPass, 0.95, 0.0, 0.9f }, { 2, VA::FilterMode::Notch, 0.0, 0.0, 0.0f },
        { 0, VA::FilterMode::LowPass, 0.7, 0.6, 0.7f },
    };
    Random rnd { 23 };
    // The seed goes up by one per render, from 100 to 117. Multiples of five play in unison, which
    // lands on renders 0, 5, 10 and 15 and so meets both lane limits twice.
    std::uint32_t seed = 100;
    for (const Case& c : cases)
        for (const int lanes : { 4, 2 })
        {
            VA::limitSideBySideLanes (lanes);
            VA::OscParams osc; // one saw, nothing mixed in
            VA::FilterParams filt;
            filt.filterType1 = c.model;
            filt.filterMode1 = c.mode;
            filt.cutoff1 = 300.0 + 5000.0 * rnd.unit();
            filt.resonance1 = c.resonance;
            filt.drive1 = c.drive;
            filt.keytrack1 = rnd.unit();
            VA::ModulationParams mod;
            // Attack and decay take at most 12 and 25 ms, so held notes reach the flat sustain
            // level and others are caught while the envelope still moves.
            mod.envelopes[0].attack = 0.002f + 0.01f * static_cast<float> (rnd.unit());
            mod.envelopes[0].decay = 0.005f + 0.02f * static_cast<float> (rnd.unit());
            mod.envelopes[0].sustain = c.sustain;
            mod.envelopes[0].release = 0.005f + 0.05f * static_cast<float> (rnd.unit());
            expectSideBySideMatches (osc, filt, mod, seed % 5 == 0 ? VAVoiceMode::Unison : VAVoiceMode::Poly, seed, true);
            ++seed;
        }
}

// Every stage with linear and curved segments, run in steps of 32 against
// single steps, through note-on, sustain, note-off and done.
TEST (VABlockRender, EnvelopeStepsMatchSingleSteps)
{
    for (const float curve : { 0.0f, 0.5f, -0.69f })
    {
        VA::ADSREnvelope single, stepped;
        for (auto* e : { &single, &stepped })
        {
            e->setSampleRate (48000.0);
            e->configure (0.004f, 0.01f, curve == 0.0f ? 0.0f : 0.4f, 0.006f);
            e->setCurves (curve, curve, curve);
            e->noteOn();
        }
        // Five chunks make 129 samples, so the note-off at chunk 30 comes after 774, past the
        // nominal 192 of attack and 480 of decay. Another 774 follow, enough for the 288 of
        // release to finish.
        for (int chunk = 0; chunk < 60; ++chunk)
        {
            if (chunk == 30)
            {
                single.noteOff();
                stepped.noteOff();
            }
            // The single step in each group of five shifts the chunks against the stages, so a
            // stage can end at different places inside a run of 32.
            const int n = chunk % 5 == 4 ? 1 : 32;
            float last = 0.0f;
            for (int i = 0; i < n; ++i)
                last = single.process();
            // processSteps returns only the level after its last step. The levels passed over on
            // the way are covered through the state they leave for the next chunk.
            ASSERT_TRUE (sameBits (stepped.processSteps (n), last)) << curve << " chunk " << chunk;
            ASSERT_EQ (stepped.getStage(), single.getStage());
        }
        EXPECT_EQ (stepped.getStage(), VA::ADSREnvelope::Stage::Done);
    }
}
// Runs of levels against single steps: idle, attack, decay, sustain, a
// release, a new note-on during that release, and done, where a run stops
// after the level that reaches it.
TEST (VABlockRender, EnvelopeRunMatchesSingleSteps)
{
    struct Case
    {
        float curve, sustain;
    };
    for (const Case c : { Case { 0.0f, 0.0f }, Case { 0.0f, 0.6f }, Case { 0.5f, 0.4f }, Case { -0.69f, 0.3f }, Case { 1.0f, 0.0f } })
    {
        VA::ADSREnvelope single, run;
        for (auto* e : { &single, &run })
        {
            e->setSampleRate (48000.0);
            e->configure (0.003f, 0.005f, c.sustain, 0.004f);
            // The middle curve has the opposite sign of the other two, so one envelope bends both
            // ways.
            e->setCurves (c.curve, -c.curve, c.curve);
        }
        bool sawDone = false;
        for (int step = 0; step < 60; ++step)
        {
            // The second note-on comes 108 samples after the first note-off (runs of 100, 1 and
            // 7), while the nominal release is 192 samples long. It therefore restarts the
            // envelope from a level that is still falling.
            if (step == 2 || step == 17)
                for (auto* e : { &single, &run })
                    e->noteOn();
            if (step == 14 || step == 26)
                for (auto* e : { &single, &run })
                    e->noteOff();
            const int n = runs[step % 5];
            // The -1 marks slots that were not written: a run that reports more levels than it
            // wrote leaves one behind and fails the comparison.
            std::vector<float> levels (n, -1.0f);
            const int got = run.processRun (levels.data(), n);
            int expected = 0;
            // Builds the expected count from single steps. The level that reaches Done still
            // counts, so expected goes up before the break: Done on the 12th sample of a run of 33
            // gives 12. A run that begins in Done yields one level.
            while (expected < n)
            {
                const float level = single.process();
                ASSERT_TRUE (sameBits (levels[(size_t) expected], level)) << c.curve << " step " << step << " sample " << expected;
                ++expected;
                if (single.getStage() == VA::ADSREnvelope::Stage::Done)
                    break;
            }
            ASSERT_EQ (got, expected) << c.curve << " step " << step;
            ASSERT_EQ (run.getStage(), single.getStage());
            ASSERT_TRUE (sameBits (run.getLevel(), single.getLevel()));
            sawDone = sawDone || single.getStage() == VA::ADSREnvelope::Stage::Done;
        }
        // Without this the loop could pass while never reaching Done, and the early stop would go
        // untested.
        EXPECT_TRUE (sawDone) << c.curve;
    }
}
} // namespace
