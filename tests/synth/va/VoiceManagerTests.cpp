/*
 * Drives a voice manager directly and checks both the samples it renders and the voice state
 * behind them. A test usually takes an initialised manager, sets its parameters, starts notes with
 * an explicit frequency in Hz and advances time by processing blocks; envelopes, glides and gains
 * move on only while blocks are processed, so state is read after rendering where it depends on
 * time. Each test builds its own managers, so no state passes from one test to another. Many
 * expected values depend on the 48 kHz rate, on block lengths and on the order of the notes, and
 * change with them.
 */
#include "synth/va/VAVoiceManager.h"

#include "SpectrumUtil.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sr = 48000.0;

// Returns a manager on which init has already run, because notes and blocks have no effect before
// that.
std::unique_ptr<VAVoiceManager> makeManager()
{
    auto m = std::make_unique<VAVoiceManager>();
    m->init (sr);
    return m;
}

// Equal temperament around key 69 at 440 Hz; key 60 gives about 261.63 Hz.
double keyFrequency (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

// Starts a note the way a key press with a sample offset would: any earlier note on the key is
// released first, and the offset has to be in pendingStartOffset before noteOnInternal runs. It
// goes back to 0 afterwards so that a later direct noteOnInternal call starts without a delay.
void noteOn (VAVoiceManager& m, int key, int velocity = 100, int offset = 0)
{
    m.noteOff (key);
    m.pendingStartOffset = offset;
    m.noteOnInternal (key, velocity, keyFrequency (key));
    m.pendingStartOffset = 0;
}

struct Render
{
    std::vector<float> left, right;
};

// Renders in blocks and shortens the last one to fit: 3000 samples in blocks of 64 are 46 full
// blocks and one of 56. The buffers start at zero, so samples the manager leaves untouched read as
// silence. Block length matters to callers, since gain ramps and control steps follow it.
Render render (VAVoiceManager& m, int samples, int block = 64)
{
    Render r;
    r.left.assign (static_cast<std::size_t> (samples), 0.0f);
    r.right.assign (static_cast<std::size_t> (samples), 0.0f);
    for (int pos = 0; pos < samples; pos += block)
    {
        const int n = std::min (block, samples - pos);
        m.processBlock (r.left.data() + pos, r.right.data() + pos, n);
    }
    return r;
}

// Sine voices through a wide-open filter: the output is easy to predict.
void plainSine (VAVoiceManager& m)
{
    VA::OscParams osc;
    osc.waveform1 = VA::Waveform::Sine;
    m.setOscParams (osc);
    VA::FilterParams f;
    f.cutoff1 = 20000.0;
    m.setFilterParams (f);
    VA::ModulationParams mod;
    // With both filter envelope amounts at zero the cutoff stays where setFilterParams put it.
    mod.filterEnvAmount = 0.0f;
    mod.filterEnvAmount2 = 0.0f;
    // A sustain of 1 holds the level constant after the 1 ms attack, so tests can compare
    // amplitudes; the 0.05 s release sets how long a test must render before its voices go idle.
    mod.envelopes[0] = { 0.001f, 0.001f, 1.0f, 0.05f, 0.0f, 0.0f, 0.0f };
    m.setModulationParams (mod);
}

int activeCount (const VAVoiceManager& m) { return m.getActiveVoiceCount(); }
} // namespace

TEST (VAVoiceManager, NothingHappensBeforeInit)
{
    auto m = std::make_unique<VAVoiceManager>();
    EXPECT_FALSE (m->prepared);
    m->noteOnInternal (60, 100, 261.6);
    // Different non-zero values per channel reveal a block that clears, overwrites or mixes up the
    // buffers.
    std::vector<float> l (64, 0.25f), r (64, -0.5f);
    m->processBlock (l.data(), r.data(), 64);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (l[static_cast<std::size_t> (i)], 0.25f);
        ASSERT_EQ (r[static_cast<std::size_t> (i)], -0.5f);
    }
    // The early note is dropped, not kept for after init.
    EXPECT_EQ (activeCount (*m), 0);

    m->init (-1.0); // unknown rate
    EXPECT_TRUE (m->prepared);
    EXPECT_EQ (m->getSampleRate(), 44100.0);
    // The pitch smoother runs once per 32 samples with a 1.5 ms time constant: at 44100 Hz the
    // coefficient is 1 - exp(-32 / 66.15), about 0.384.
    EXPECT_NEAR (m->getPitchSmoothing(), 1.0 - std::exp (-32.0 / (0.0015 * 44100.0)), 1e-12);
    // The built-in tables take indices 0 to 31, so the first table a user loads gets index 32.
    EXPECT_EQ (m->wavetableBank.getTableCount(), 32);
}

TEST (VAVoiceManager, ZeroSampleBlocksAndScope)
{
    auto m = makeManager();
    VA::ModulationParams mod;
    mod.lfos[2].global = true;
    mod.lfos[2].rate = 10.0f;
    m->setModulationParams (mod);
    noteOn (*m, 60);
    const double before = m->globalLfos[2].getPhase();
    float l = 0, r = 0;
    // An empty block writes nothing to the scope, yet it still moves a global LFO on by one
    // sample: 10 / 48000 of a cycle at 10 Hz.
    m->processBlock (&l, &r, 0);
    EXPECT_EQ (m->scopeWriteIndex, 0u);
    EXPECT_NEAR (m->globalLfos[2].getPhase() - before, 10.0 / sr, 1e-12); // one step

    auto out = render (*m, 3000);
    EXPECT_EQ (m->scopeWriteIndex, 3000u);
    // The write index points at the next slot to fill, so the last sample, number 2999, is one
    // before it; the modulo maps it into the ring.
    const std::uint32_t newest = (m->scopeWriteIndex - 1) % VAVoiceManager::SCOPE_SIZE;
    EXPECT_FLOAT_EQ (m->scope[newest], (out.left[2999] + out.right[2999]) * 0.5f);
    // Adding SCOPE_SIZE before subtracting 100 keeps the unsigned index from wrapping below zero
    // when the newest sample sits near the start of the ring.
    EXPECT_FLOAT_EQ (m->scope[(newest + VAVoiceManager::SCOPE_SIZE - 100) % VAVoiceManager::SCOPE_SIZE],
                     (out.left[2899] + out.right[2899]) * 0.5f);
}

TEST (VAVoiceManager, PolyAllocationAndStealing)
{
    struct Case
    {
        const char* name;
        VAGlideMode glide;
        bool releaseOne;  // put voice 5 into release first
        int key;          // key of the new note
        int expectVoice;  // voice that takes it
        bool expectGlide; // glides instead of retriggering
    };
    // Voices 0..15 hold keys 40..55 in age order.
    const Case cases[] = {
        { "same key, glide off", VAGlideMode::Off, false, 47, 7, false },
        { "same key, legato", VAGlideMode::Legato, false, 47, 7, true },
        { "same key, always", VAGlideMode::Always, false, 47, 7, true },
        { "new key steals the oldest", VAGlideMode::Off, false, 70, 0, false },
        { "new key, legato retriggers", VAGlideMode::Legato, false, 70, 0, false },
        { "new key, always glides", VAGlideMode::Always, false, 70, 0, true },
        { "releasing voice goes first", VAGlideMode::Off, true, 70, 5, false },
        { "releasing before same key", VAGlideMode::Off, true, 47, 5, false },
    };
    // Voice i plays key 40 + i, so key 47 belongs to voice 7. Choice runs in this order: a
    // releasing voice, then the voice with the same key, then the oldest. With voice 5 releasing,
    // even key 47 goes to voice 5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = makeManager();
        m->glideMode = c.glide;
        m->glideTime = 0.2f;
        for (int i = 0; i < 16; ++i)
            m->noteOnInternal (40 + i, 100, keyFrequency (40 + i));
        render (*m, 128);
        // Releasing the envelope directly leaves the voice active, so it competes as a candidate
        // for stealing and is not an idle voice.
        if (c.releaseOne)
            m->voices[5].modState.noteOff();
        // All sixteen voices must be busy here, since an idle one would take the note and nothing
        // would be stolen.
        ASSERT_EQ (activeCount (*m), 16);
        // Read before the new note, because a trigger overwrites it.
        const auto ageBefore = m->voices[c.expectVoice].age;
        m->noteOnInternal (c.key, 90, keyFrequency (c.key));
        const auto& v = m->voices[c.expectVoice];
        EXPECT_EQ (v.key, c.key);
        EXPECT_EQ (v.targetFrequency, keyFrequency (c.key));
        EXPECT_EQ (v.gliding, c.expectGlide);
        EXPECT_EQ (v.age != ageBefore, ! c.expectGlide); // a trigger takes a new age
        // The target changes at once in either case; a gliding voice is still on its way there, so
        // only a retriggered one already plays the new pitch.
        if (! c.expectGlide)
        {
            EXPECT_EQ (v.currentFrequency, keyFrequency (c.key));
        }
    }

    // With an idle voice a glide mode still starts fresh on the idle voice.
    auto m = makeManager();
    m->glideMode = VAGlideMode::Always;
    m->noteOnInternal (60, 100, 261.6);
    m->noteOnInternal (64, 100, 329.6);
    EXPECT_EQ (m->voices[1].key, 64);
    EXPECT_FALSE (m->voices[1].gliding);
    EXPECT_EQ (m->voices[0].key, 60);

    // Velocity gains.
    EXPECT_FLOAT_EQ (m->voices[0].velocityGain, (100.0f / 127.0f) * (100.0f / 127.0f));
    m->noteOnInternal (70, 127, 466.0);
    EXPECT_FLOAT_EQ (m->voices[2].velocityGain, 1.0f);
    // Gain is the square of velocity / 127, so about half the velocity gives a quarter of the
    // gain: (64 / 127)^2 = 0.254.
    m->noteOnInternal (71, 64, 494.0);
    EXPECT_NEAR (m->voices[3].velocityGain, 0.254f, 0.001f);

    // A voice mode out of range does nothing.
    m->voiceMode = static_cast<VAVoiceMode> (7);
    // The four voices come from keys 60, 64, 70 and 71; key 80 adds none.
    m->noteOnInternal (80, 100, 830.0);
    EXPECT_EQ (activeCount (*m), 4);
}

TEST (VAVoiceManager, MonoStackAndGlide)
{
    // Glide off: the second note retriggers voice 0 from its present level and
    // releasing it jumps back to the first note without a retrigger.
    {
        auto m = makeManager();
        m->voiceMode = VAVoiceMode::Mono;
        m->noteOnInternal (60, 100, 261.0);
        // 100 ms gives the envelope a clearly audible level, so that a restart from zero would
        // show in the check below.
        render (*m, 4800);
        const float level = m->voices[0].modState.envelopes[0].getLevel();
        ASSERT_GT (level, 0.4f);
        const auto age = m->voices[0].age;
        m->noteOnInternal (67, 100, 392.0);
        EXPECT_NE (m->voices[0].age, age);
        EXPECT_EQ (m->voices[0].currentFrequency, 392.0);
        float dummyL = 0, dummyR = 0;
        // One sample is enough to run the retriggered envelope; the 1 % margin below allows for a
        // small movement, while a reset to zero would fail.
        m->processBlock (&dummyL, &dummyR, 1);
        EXPECT_GE (m->voices[0].modState.envelopes[0].getLevel(), level * 0.99f);
        const auto age2 = m->voices[0].age;
        // Key 60 is still in the held list, so voice 0 returns to it. The unchanged age shows that
        // this is a pitch change and not a new trigger.
        m->noteOff (67);
        EXPECT_EQ (m->heldCount, 1);
        EXPECT_EQ (m->voices[0].key, 60);
        EXPECT_EQ (m->voices[0].currentFrequency, 261.0);
        EXPECT_FALSE (m->voices[0].gliding);
        EXPECT_EQ (m->voices[0].age, age2);
        EXPECT_NE (m->voices[0].modState.envelopes[0].getStage(), VA::ADSREnvelope::Stage::Release);
        // Release begins only now, when no held key is left to fall back to.
        m->noteOff (60);
        EXPECT_EQ (m->heldCount, 0);
        EXPECT_EQ (m->voices[0].modState.envelopes[0].getStage(), VA::ADSREnvelope::Stage::Release);
    }
    // Legato, 0.5 s: 99.9 % of the way after 0.5 s, then snapping exactly.
    {
        auto m = makeManager();
        m->voiceMode = VAVoiceMode::Mono;
        m->glideMode = VAGlideMode::Legato;
        m->glideTime = 0.5f;
        m->noteOnInternal (60, 100, 200.0);
        m->noteOnInternal (72, 50, 400.0);
        const auto& v = m->voices[0];
        EXPECT_TRUE (v.gliding);
        // The velocity gain follows the new note even when legato skips the trigger: (50 / 127)^2
        // is about 0.155.
        EXPECT_FLOAT_EQ (v.velocityGain, (50.0f / 127.0f) * (50.0f / 127.0f));
        render (*m, 24000);
        // 24000 samples are one glide time of 0.5 s. At 0.999 of the way from 200 to 400 Hz the
        // pitch is 399.8 Hz, so the voice still counts as gliding.
        EXPECT_NEAR ((v.currentFrequency - 200.0) / 200.0, 0.999, 0.0002);
        EXPECT_TRUE (v.gliding);
        render (*m, 24000);
        EXPECT_FALSE (v.gliding);
        EXPECT_EQ (v.currentFrequency, 400.0);
    }
    // Releasing a key that is not held sends voice 0 to the top held note; a
    // 17th note sounds but is not stored.
    {
        auto m = makeManager();
        m->voiceMode = VAVoiceMode::Mono;
        m->glideMode = VAGlideMode::Always;
        m->glideTime = 0.0f; // jump
        // Keys 40 to 56 are pressed at 100 to 116 Hz. The list holds sixteen, so it ends with key
        // 55 while the voice plays key 56.
        for (int i = 0; i < 17; ++i)
            m->noteOnInternal (40 + i, 100, 100.0 + i);
        EXPECT_EQ (m->heldCount, 16);
        EXPECT_EQ (m->voices[0].key, 56);
        EXPECT_EQ (m->voices[0].currentFrequency, 116.0);
        // Key 90 was never pressed, so the list stays as it is and voice 0 falls back to its top
        // entry, key 55 at 115 Hz.
        m->noteOff (90);
        EXPECT_EQ (m->voices[0].key, 55);
        EXPECT_EQ (m->voices[0].currentFrequency, 115.0);
        m->noteOff (50); // from the middle of the stack
        EXPECT_EQ (m->heldCount, 15);
        // Key 50 sat at index 10. The later entries move down by one, which keeps the order in
        // which the keys were pressed.
        EXPECT_EQ (m->heldNotes[10].key, 51);
        EXPECT_EQ (activeCount (*m), 1);
    }
}

TEST (VAVoiceManager, UnisonUsesAllVoicesAtQuarterGain)
{
    auto m = makeManager();
    plainSine (*m);
    m->voiceMode = VAVoiceMode::Unison;
    m->noteOnInternal (69, 127, 440.0);
    EXPECT_EQ (activeCount (*m), 16);
    // Each voice takes its own age, so ages stay distinct even though one note started all
    // sixteen.
    for (int i = 1; i < 16; ++i)
        EXPECT_NE (m->voices[i].age, m->voices[0].age);
    // Started from silence: a quarter from the first sample on.
    render (*m, 64);
    // The gain is 1 / sqrt(active voices), here 1 / sqrt(16). It would ramp if other notes were
    // already sounding.
    EXPECT_FLOAT_EQ (m->voiceGain, 0.25f);

    // Each voice contributes a quarter of what a lone voice does.
    auto lone = makeManager();
    plainSine (*lone);
    lone->noteOnInternal (69, 127, 440.0);
    render (*lone, 64);
    // Same start phases: voice 0 of the unison manager and the lone voice drew the first phase.
    EXPECT_EQ (m->voices[0].oscSection.getStack (0).getOscillator (0).getPhase(),
               lone->voices[0].oscSection.getStack (0).getOscillator (0).getPhase());

    m->noteOff (69);
    for (const auto& v : m->voices)
        EXPECT_EQ (v.modState.envelopes[0].getStage(), VA::ADSREnvelope::Stage::Release);
    // 4800 samples are 100 ms, twice the release time set by plainSine, so every voice has
    // finished.
    render (*m, 4800);
    EXPECT_EQ (activeCount (*m), 0);
}

TEST (VAVoiceManager, StartOffsetAcrossBlocks)
{
    auto m = makeManager();
    plainSine (*m);
    noteOn (*m, 69, 127, 100);
    // The delay counts down across blocks: 100 samples minus a block of 64 leaves 36, so the note
    // must sound from sample 36 of the second block.
    EXPECT_EQ (m->voices[0].startDelay, 100);
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    m->processBlock (l.data(), r.data(), 64);
    for (float s : l)
        ASSERT_EQ (s, 0.0f);
    EXPECT_EQ (m->voices[0].startDelay, 36);
    m->processBlock (l.data(), r.data(), 64);
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ (l[static_cast<std::size_t> (i)], 0.0f);
    int firstSound = -1;
    // Stops at the first sample that is not zero; -1 means that the block stayed silent.
    for (int i = 36; i < 64 && firstSound < 0; ++i)
        if (l[static_cast<std::size_t> (i)] != 0.0f)
            firstSound = i;
    EXPECT_EQ (firstSound, 36);
}

TEST (VAVoiceManager, ControlRateSteps)
{
    for (int block : { 64, 20 })
    {
        auto m = makeManager();
        VA::ModulationParams mod;
        // With a linear attack of 1 s the level equals the elapsed time in seconds, which makes it
        // a clock for the envelope.
        mod.envelopes[1] = { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f }; // linear 1 s attack
        m->setModulationParams (mod);
        m->noteOnInternal (60, 100, 261.6);
        std::vector<float> l (64), r (64);
        m->processBlock (l.data(), r.data(), block);
        // Envelopes advance in whole steps of 32 samples. A block of 64 takes two steps, while a
        // block of 20 still takes a full one, so the level is 32 / 48000 and not 20 / 48000.
        const int steps = block == 64 ? 64 : 32;
        EXPECT_NEAR (m->voices[0].modState.envelopes[1].getLevel(), steps / sr, 1e-6) << block;
    }
}

TEST (VAVoiceManager, PanAmplitudeAndFilterModulation)
{
    struct Case
    {
        VA::ModDest dest;
        float amount;
        float panL, panR, amp;
    };
    // Pan places the voice at the angle (1 + pan) * pi / 4, with cosine for left and sine for
    // right, and stops at -1 and 1: an amount of -3 gives the same as -1. Amplitude is 1 plus the
    // modulation, held between 0 and 2, so an amount of 5 gives 2.
    const Case cases[] = {
        { VA::ModDest::Pan, -1.0f, 1.0f, 0.0f, 1.0f },
        { VA::ModDest::Pan, -3.0f, 1.0f, 0.0f, 1.0f },
        { VA::ModDest::Pan, 1.0f, std::cos (1.5707964f), 1.0f, 1.0f },
        { VA::ModDest::Pan, 0.0f, 0.70710677f, 0.70710677f, 1.0f },
        { VA::ModDest::Amplitude, -1.0f, 0.70710677f, 0.70710677f, 0.0f },
        { VA::ModDest::Amplitude, 5.0f, 0.70710677f, 0.70710677f, 2.0f },
    };
    for (const auto& c : cases)
    {
        auto m = makeManager();
        m->modMatrix.slots[0] = { VA::ModSource::Velocity, c.dest, c.amount };
        // Velocity 127 makes the modulation source exactly 1, so the amount in the slot is the
        // whole modulation.
        m->noteOnInternal (60, 127, 261.6);
        render (*m, 64);
        const auto& v = m->voices[0];
        EXPECT_NEAR (v.panLeft, c.panL, 1e-6f);
        EXPECT_NEAR (v.panRight, c.panR, 1e-6f);
        EXPECT_FLOAT_EQ (v.amplitudeGain, c.amp);
    }

    // Amplitude -1 silences the voice.
    auto silent = makeManager();
    silent->modMatrix.slots[0] = { VA::ModSource::Velocity, VA::ModDest::Amplitude, -1.0f };
    silent->noteOnInternal (60, 127, 261.6);
    const auto out = render (*silent, 960);
    for (float s : out.left)
        ASSERT_EQ (s, 0.0f);

    // Key tracking doubles the cutoff an octave up; a cutoff modulation stays
    // until the next change beyond the thresholds.
    auto m = makeManager();
    VA::ModulationParams mod;
    // Without the filter envelopes only key tracking and the modulation slot can move the cutoff.
    mod.filterEnvAmount = mod.filterEnvAmount2 = 0.0f;
    m->setModulationParams (mod);
    VA::FilterParams f;
    f.cutoff1 = 1000.0;
    f.keytrack1 = 1.0;
    m->setFilterParams (f);
    m->noteOnInternal (72, 100, 523.25);
    // Reads the cutoff of the first filter in use on voice 0. The cast is valid only while that
    // filter is an SvfFilter, so the test keeps the default filter type.
    auto cutoff = [&] { return static_cast<VA::SvfFilter*> (m->voices[0].filterSection.getActiveFilter (0))->getCutoff(); };
    // Key 72 is twelve keys above 60, so full tracking gives 1000 * 2 Hz as soon as the note
    // starts, before a block runs.
    EXPECT_NEAR (cutoff(), 2000.0, 1e-6);
    m->modMatrix.slots[0] = { VA::ModSource::Velocity, VA::ModDest::Filt1Cut, 0.1f };
    render (*m, 32);
    // Modulation is added in Hz before key tracking multiplies: velocity 100 at an amount of 0.1
    // adds about 629.9 Hz, and (1000 + 629.9) * 2 is about 3259.8 Hz.
    const double modulated = (1000.0 + 100.0 / 127.0 * 0.1 * 8000.0) * 2.0;
    EXPECT_NEAR (cutoff(), modulated, 0.1);
    m->modMatrix.slots[0] = {};
    render (*m, 32);
    EXPECT_NEAR (cutoff(), modulated, 0.1);
    // Setting the filter parameters again writes the unmodulated cutoff to the sounding voice.
    m->setFilterParams (f);
    EXPECT_NEAR (cutoff(), 2000.0, 1e-6);
}

TEST (VAVoiceManager, JustIntonationFrequencySoundsExactly)
{
    // 660 Hz (a 3:2 above 440) released by its nearest key, 76 (659.26 Hz).
    auto m = makeManager();
    plainSine (*m);
    m->noteOnInternal (76, 127, 660.0);
    render (*m, 4800); // settle the envelope
    const auto out = render (*m, 96000);
    std::vector<double> x (out.left.begin(), out.left.end());
    const double f = vatest::zeroCrossingFrequency (x, sr);
    // The limit of 0.1 cent is about 0.04 Hz here. Key 76 in equal temperament lies almost 2 cents
    // lower, so a voice that took its pitch from the key number would fail.
    EXPECT_LT (std::abs (1200.0 * std::log2 (f / 660.0)), 0.1) << f;

    // A pitch update written by the owner retunes through the smoother.
    auto& v = m->voices[0];
    // Writing current and target together leaves nothing to glide; the change reaches the
    // oscillators through appliedFrequency.
    v.noteFrequency = v.targetFrequency = v.currentFrequency = 990.0;
    render (*m, 4800);
    const auto moved = render (*m, 48000);
    std::vector<double> y (moved.left.begin(), moved.left.end());
    EXPECT_LT (std::abs (1200.0 * std::log2 (vatest::zeroCrossingFrequency (y, sr) / 990.0)), 0.1);
    // Exact equality shows that the smoother ends on the target and does not just come close to
    // it.
    EXPECT_EQ (v.appliedFrequency, 990.0);
}

TEST (VAVoiceManager, SecondNoteRampsTheVoiceGain)
{
    auto a = makeManager();
    auto b = makeManager();
    for (auto* m : { a.get(), b.get() })
    {
        plainSine (*m);
        VA::OscParams osc = m->getOscParams();
        m->setOscParams (osc);
        m->noteOnInternal (45, 127, 20.0); // slow sine: no zero crossing within a block
        render (*m, 4800);
    }
    // The second note on b attacks over 10 s, so its own contribution is tiny.
    VA::ModulationParams slow = b->getModulationParams();
    // Only b changes. Its first note is already past its attack, so the long attack affects just
    // the note started next.
    slow.envelopes[0].attack = 10.0f;
    b->setModulationParams (slow);
    // Velocity 1 also scales this note by (1 / 127)^2, about 0.00006, so b differs from a almost
    // only by the voice gain.
    b->noteOnInternal (90, 1, 1000.0);
    std::vector<float> al (64, 0.0f), ar (64, 0.0f), bl (64, 0.0f), br (64, 0.0f);
    a->processBlock (al.data(), ar.data(), 64);
    b->processBlock (bl.data(), br.data(), 64);
    double previous = 1.0;
    for (int i = 0; i < 64; ++i)
    {
        // Close to zero the division would magnify the second note and rounding, so such samples
        // are skipped.
        if (std::abs (al[static_cast<std::size_t> (i)]) < 0.05f)
            continue;
        const double ratio = bl[static_cast<std::size_t> (i)] / al[static_cast<std::size_t> (i)];
        EXPECT_LE (ratio, previous + 1e-4);
        // With two voices the gain falls from 1 to 1 / sqrt(2) in a straight line over the block:
        // halfway, at i = 31, the ratio is about 0.854. The last sample reaches the new gain.
        EXPECT_NEAR (ratio, 1.0 + (1.0 / std::sqrt (2.0) - 1.0) * (i + 1) / 64.0, 2e-3) << i;
        previous = ratio;
    }
    EXPECT_FLOAT_EQ (b->voiceGain, 1.0f / std::sqrt (2.0f));
}

TEST (VAVoiceManager, InitDuringPlaybackRebindsWavetables)
{
    auto m = makeManager();
    VA::OscParams osc;
    osc.waveform1 = VA::Waveform::Wavetable;
    osc.wavetableIndex1 = 9;
    osc.waveform2 = VA::Waveform::Wavetable;
    osc.wavetableIndex2 = 32; // a user table
    osc.oscMix = 0.5;
    const std::vector<float> cycle { 0.0f, 1.0f, 0.0f, -1.0f };
    // The table has to be loaded before setOscParams selects index 32, the first one after the
    // built-in tables.
    ASSERT_EQ (m->wavetableBank.loadWaveform ("Mine", "User", cycle.data(), 4, "/tmp/mine.wav"), 32);
    m->setOscParams (osc);
    noteOn (*m, 60);
    render (*m, 640);
    const auto* oldTable = m->voices[0].oscSection.getStack (0).getOscillator (0).getWavetableReader().getTable();
    // Confirms the binding before init rebuilds the bank; the old pointer must not be read after
    // that.
    ASSERT_EQ (oldTable, m->wavetableBank.getTable (9));

    m->init (96000.0); // rebuilds the bank while the voice sounds
    EXPECT_TRUE (m->voices[0].active);
    const auto& stack1 = m->voices[0].oscSection.getStack (0);
    // Only one oscillator of the stack sounds, but all sixteen must be bound again, because a
    // higher unison count would bring the others into play.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (stack1.getOscillator (k).getWavetableReader().getTable(), m->wavetableBank.getTable (9));
    // The user table is gone until its owner loads it again: silent, not dangling.
    EXPECT_EQ (m->voices[0].oscSection.getStack (1).getOscillator (0).getWavetableReader().getTable(), nullptr);
    const auto out = render (*m, 960);
    double energy = 0.0;
    for (float s : out.left)
    {
        ASSERT_TRUE (std::isfinite (s));
        energy += s * s;
    }
    // Stack 0 is bound to the new table 9, so the voice goes on sounding although stack 1 has no
    // table.
    EXPECT_GT (energy, 0.0);
}

TEST (VAVoiceManager, RenderingAndNoteEventsAllocateNothing)
{
    auto m = makeManager();
    VA::OscParams osc;
    osc.waveform1 = VA::Waveform::Wavetable;
    osc.wavetableIndex1 = 3;
    osc.unisonVoices = 7;
    osc.oscMix = 0.4;
    osc.subOscMode = 1;
    osc.noiseType = 2;
    VA::FilterParams filt;
    filt.filterType1 = 1;
    filt.resonance1 = 0.8;
    filt.filterType2 = 2;
    filt.filterRouting = 1;
    VA::ModulationParams mod;
    mod.lfos[0].shape = VA::LFOShape::Custom;
    mod.lfos[0].numPoints = 2;
    mod.lfos[0].pointX[1] = 1.0f;
    mod.lfos[0].pointY[1] = 1.0f;
    mod.lfos[2].shape = VA::LFOShape::SampleHold;
    m->modMatrix.slots[0] = { VA::ModSource::LFO1, VA::ModDest::Osc1Pitch, 0.1f };
    m->modMatrix.slots[1] = { VA::ModSource::LFO3, VA::ModDest::Filt2Res, 0.3f };
    std::vector<float> l (64), r (64);

    // Counting starts here, after the manager, the parameter structs and the buffers exist, so
    // only the setters, note events and rendering below are measured.
    zibrotest::ScopedAllocationCounter counter;
    m->setOscParams (osc);
    m->setFilterParams (filt);
    m->setModulationParams (mod);
    m->setMasterADSR (0.01f, 0.1f, 0.7f, 0.05f);
    // The mode changes while voices from the previous one still sound, so the counter covers that
    // as well.
    for (VAVoiceMode mode : { VAVoiceMode::Poly, VAVoiceMode::Mono, VAVoiceMode::Unison })
    {
        m->voiceMode = mode;
        m->glideMode = VAGlideMode::Always;
        for (int block = 0; block < 200; ++block)
        {
            // A new key starts every ten blocks at a varying offset inside the block: block 70
            // starts key 47 at offset 6.
            if (block % 10 == 0)
                noteOn (*m, 40 + block / 10, 100, block % 64);
            // Releases the key before the latest one, so notes overlap: block 15 releases key 40
            // while 41 sounds. Block 5 releases key 39, which was never pressed.
            if (block % 10 == 5)
                m->noteOff (40 + block / 10 - 1);
            m->setModWheel (0.5f);
            m->processBlock (l.data(), r.data(), 64);
        }
    }
    EXPECT_EQ (counter.allocations(), 0u);
    for (float s : l)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (VAVoiceManager, SettersReachSoundingVoices)
{
    auto m = makeManager();
    noteOn (*m, 60);
    noteOn (*m, 64);
    m->setMasterADSR (0.0f, 0.3f, 2.0f, 0.2f);
    // The manager stores the values as given and the voice envelopes limit them: sustain 2 becomes
    // 1 and attack 0 becomes 0.001 s.
    EXPECT_EQ (m->masterAdsr[2], 2.0f);
    EXPECT_EQ (m->modParams.envelopes[0].sustain, 2.0f);
    EXPECT_EQ (m->voices[1].modState.envelopes[0].getSustain(), 1.0f);
    EXPECT_EQ (m->voices[1].modState.envelopes[0].getAttack(), 0.001f);

    VA::OscParams osc;
    osc.unisonVoices = 4;
    m->setOscParams (osc);
    EXPECT_EQ (m->voices[0].oscSection.getStack (0).getVoiceCount(), 4);
    EXPECT_EQ (m->voices[5].oscSection.getStack (0).getVoiceCount(), 1); // idle voices wait

    VA::ModulationParams mod;
    mod.envelopes[0].release = 1.5f;
    m->setModulationParams (mod);
    // The master ADSR and envelope 0 are one setting with two ways in, so each setter must update
    // both copies.
    EXPECT_EQ (m->masterAdsr[3], 1.5f);
    EXPECT_EQ (m->voices[0].modState.envelopes[0].getRelease(), 1.5f);

    m->setModWheel (3.0f);
    EXPECT_EQ (m->modWheel, 1.0f);
    EXPECT_EQ (m->voices[1].modState.modWheel, 1.0f);
    // The wheel was moved before this note, so a new voice has to pick up the stored position when
    // it starts.
    noteOn (*m, 67);
    EXPECT_EQ (m->voices[2].modState.getSourceValue (VA::ModSource::ModWheel), 1.0f);
}

TEST (VAVoiceManager, OpenFilterPassesAWavetableSawWithoutAliasing)
{
    // Off-harmonic test frequencies, so folded images land between the
    // harmonics. Everything outside the harmonic bins counts as aliasing.
    for (double f0 : { 1009.0, 4013.0, 10007.0 })
    {
        auto m = makeManager();
        VA::OscParams osc;
        osc.waveform1 = VA::Waveform::Wavetable;
        osc.wavetableIndex1 = 0; // saw
        m->setOscParams (osc);
        VA::FilterParams f;
        f.cutoff1 = 20000.0;
        f.resonance1 = 0.0;
        f.drive1 = 0.0;
        m->setFilterParams (f);
        VA::ModulationParams mod;
        mod.filterEnvAmount = 0.0f;
        mod.filterEnvAmount2 = 0.0f;
        mod.envelopes[0] = { 0.001f, 0.001f, 1.0f, 0.05f, 0.0f, 0.0f, 0.0f };
        m->setModulationParams (mod);
        // The pitch comes from the frequency argument; key 60 does not have to match it.
        m->noteOnInternal (60, 127, f0);

        constexpr std::size_t n = 1 << 15;
        // The first 4800 samples are rendered but not measured, so that the attack does not smear
        // the spectrum.
        const auto r = render (*m, static_cast<int> (n + 4800), 128);
        // Four-term Blackman-Harris window: its leakage stays below -92 dB,
        // well under what is measured.
        std::vector<double> x (r.left.begin() + 4800, r.left.end());
        for (std::size_t i = 0; i < n; ++i)
        {
            const double t = 2.0 * vatest::pi * static_cast<double> (i) / static_cast<double> (n);
            x[i] *= 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        }
        const auto mags = vatest::magnitudes (x, false);
        const double binHz = sr / static_cast<double> (n);
        double harmonic = 0.0, other = 0.0;
        // Starts at bin 1 to leave out the constant offset.
        for (std::size_t b = 1; b < mags.size(); ++b)
        {
            const double hz = static_cast<double> (b) * binHz;
            const double p = mags[b] * mags[b];
            // Six bins, about 8.8 Hz, cover the main lobe that the window gives each harmonic. At
            // 10007 Hz the third harmonic, 30021 Hz, would fold to 17979 Hz, over 2 kHz from the
            // nearest harmonic, and so count as aliasing.
            if (std::abs (hz - std::round (hz / f0) * f0) <= 6.0 * binHz)
                harmonic += p;
            else
                other += p;
        }
        // A silent render would have no aliasing to measure, so the harmonics must be present
        // before the ratio means anything.
        EXPECT_GT (harmonic, 0.0);
        // The root turns the power ratio into an amplitude ratio; -80 dB is one part in 10000.
        EXPECT_LT (vatest::toDb (std::sqrt (other / harmonic)), -80.0) << f0 << " Hz";
    }
}

