// Voice allocation, mono stack and glide, unison, bends, master envelope and
// chunked rendering of the FM voice manager; the post filter.

#include "FmTestSupport.h"
#include "synth/fm/Dx7PostFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace fmtest;

namespace
{
constexpr double kRate = 48000.0;

// Moves the manager forward in time and throws the audio away, for tests that look at voice state
// afterwards.
void render (Dx7VoiceManager& m, int samples)
{
    std::vector<float> scratch (static_cast<std::size_t> (samples), 0.0f);
    m.processBlock (scratch.data(), samples, false);
}

// Returns the lowest-numbered active voice on the key, or -1 if there is none. A released voice
// that is still fading counts as active, so the result does not prove that the key is held.
int voiceWithKey (const Dx7VoiceManager& m, int key)
{
    for (int i = 0; i < Dx7VoiceManager::kNumVoices; ++i)
        if (m.getVoice (i).active && m.getVoice (i).key == key)
            return i;
    return -1;
}
} // namespace

TEST (FmVoiceManager, PolyStealsTheOldestWhenAllSixteenSound)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    // Keys 40 to 55 fill voices 0 to 15 in order, which leaves no free voice for the next note.
    for (int k = 0; k < 16; ++k)
    {
        m.noteOn (40 + k, 100);
        render (m, 64);
    }
    m.noteOn (80, 100);
    EXPECT_EQ (m.getVoice (0).key, 80);
    // Voice 0 has just been restarted and is now the youngest, so the next steal must move on to
    // voice 1. Voice 2 keeps key 42.
    m.noteOn (81, 100);
    EXPECT_EQ (m.getVoice (1).key, 81);
    EXPECT_EQ (m.getVoice (2).key, 42);
}

TEST (FmVoiceManager, PolyTakesAHeldButSilentVoiceBeforeStealing)
{
    // Non-sustaining voice whose decay is much faster on high keys.
    Voice voice = initVoice();
    // With the second and third levels at zero the note fades out while its key is held. Rate
    // scaling 7 makes that happen much sooner on key 120 than on keys 30 to 44.
    opByte (voice, 1, v::egRate1 + 1) = 60;
    opByte (voice, 1, v::egLevel1 + 1) = 0;
    opByte (voice, 1, v::egLevel1 + 2) = 0;
    opByte (voice, 1, v::rateScaling) = 7;
    Dx7VoiceManager m;
    prepare (m, voice, kRate);
    m.setMasterADSR (0.001f, 0.0f, 1.0f, 0.1f); // keeps held voices active after their note dies
    for (int k = 0; k < 15; ++k)
        m.noteOn (30 + k, 100);
    // The fifteen low notes occupy voices 0 to 14, so this one lands in voice 15, the last free
    // one.
    m.noteOn (120, 100);
    // 2880 samples are long enough for key 120 to die and short enough for key 30 to go on
    // sounding. The three assertions below check that this setup really holds.
    render (m, static_cast<int> (0.06 * kRate));
    ASSERT_TRUE (m.getVoice (15).active);
    ASSERT_FALSE (m.getVoice (15).note.isPlaying());
    ASSERT_TRUE (m.getVoice (0).note.isPlaying());
    // Voice 0 is the oldest, yet the new note must take voice 15, which is active but silent.
    m.noteOn (60, 100);
    EXPECT_EQ (m.getVoice (15).key, 60);
    EXPECT_EQ (m.getVoice (0).key, 30);
}

TEST (FmVoiceManager, UnisonTakesOneVoicePerCopyWithSpreadDetuneAndPan)
{
    struct Case { int voices; std::vector<float> detunes; std::vector<float> pans; };
    // Copies sit evenly from -1 to 1. Pan follows the position directly, while detune follows its
    // power of 1.5 times 50 cents: position 0.5 gives 50 * 0.35355 = 17.678.
    const Case cases[] = {
        { 3, { -50.0f, 0.0f, 50.0f }, { -1.0f, 0.0f, 1.0f } },
        { 5, { -50.0f, -17.678f, 0.0f, 17.678f, 50.0f }, { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        Dx7VoiceManager m;
        prepare (m, initVoice(), kRate);
        m.unisonVoices = c.voices;
        m.unisonDetune = 1.0;
        m.stereoSpread = 1.0;
        m.noteOn (60, 100);
        for (int k = 0; k < c.voices; ++k)
        {
            const auto& voice = m.getVoice (k);
            EXPECT_TRUE (voice.active);
            EXPECT_EQ (voice.unisonIndex, k);
            EXPECT_EQ (voice.unisonCount, c.voices);
            EXPECT_NEAR (voice.detune, c.detunes[static_cast<std::size_t> (k)], 1e-3);
            EXPECT_NEAR (voice.pan, c.pans[static_cast<std::size_t> (k)], 1e-6);
            // The note takes an integer offset, cut toward zero: 50 cents give 699050.7 and are
            // stored as 699050.
            EXPECT_EQ (voice.note.getPitchOffset(), static_cast<std::int32_t> (voice.detune * 13981.014));
        }
        // The voice after the last copy must stay free, so a note takes no more voices than asked
        // for.
        EXPECT_FALSE (m.getVoice (c.voices).active);
    }

    // In poly mode a second note gets its own group: key 60 holds voices 0 to 3 and key 64 holds 4
    // to 7.
    Dx7VoiceManager four;
    prepare (four, initVoice(), kRate);
    four.unisonVoices = 4;
    four.noteOn (60, 100);
    four.noteOn (64, 100);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (four.getVoice (i).key, i < 4 ? 60 : 64);
}

TEST (FmVoiceManager, MonoWithoutGlideRestartsOnEveryStackChange)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.voiceMode = 1;
    // A restarted voice gets a higher age, so comparing ages tells a restart from a mere change of
    // pitch.
    auto age = [&m] { return m.getVoice (0).age; };

    m.noteOn (60, 100);
    const auto first = age();
    m.noteOn (64, 90);
    EXPECT_EQ (m.getVoice (0).key, 64);
    EXPECT_GT (age(), first);
    const auto second = age();
    // Key 60 is still held, so voice 0 returns to it with that key's own velocity of 100, not the
    // 90 of the key just released.
    m.noteOff (64);
    EXPECT_EQ (m.getVoice (0).key, 60);
    EXPECT_EQ (m.getVoice (0).velocity, 100);
    EXPECT_GT (age(), second);
    m.noteOff (60);
    EXPECT_EQ (m.getVoice (0).envelope.stage, Dx7VoiceManager::MasterAdsr::finished); // bypassed envelope released

    // Releasing the older key restarts voice 0 on the key already sounding.
    Dx7VoiceManager n;
    prepare (n, initVoice(), kRate);
    n.voiceMode = 1;
    n.noteOn (60, 100);
    n.noteOn (64, 100);
    const auto before = n.getVoice (0).age;
    n.noteOff (60);
    EXPECT_EQ (n.getVoice (0).key, 64);
    EXPECT_GT (n.getVoice (0).age, before);
    EXPECT_EQ (n.getCurrentKey(), 64);
}

TEST (FmVoiceManager, MonoLegatoGlidesWithoutRestart)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.voiceMode = 1;
    m.glideMode = 1;
    m.glideTime = 0.1f;
    m.noteOn (60, 100);
    // Lets the first note sound before the second key arrives, so that the glide starts from a
    // running voice.
    render (m, 640);
    const auto age = m.getVoice (0).age;
    // With a key held and glide on, the voice is not restarted. It keeps key 60 and moves a pitch
    // offset instead, whose target is (64 - 60) * 100 = 400 cents.
    m.noteOn (64, 100);
    EXPECT_EQ (m.getVoice (0).age, age);
    EXPECT_EQ (m.getVoice (0).key, 60);
    EXPECT_TRUE (m.getVoice (0).gliding);
    EXPECT_FLOAT_EQ (m.getVoice (0).glideTarget, 400.0f);

    render (m, static_cast<int> (0.1 * kRate));
    // The glide approaches its target exponentially. After the glide time 400 / 1000 = 0.4 cents
    // should remain, and the bounds leave room around that.
    const float left = 400.0f - m.getVoice (0).glideOffset;
    EXPECT_GT (left, 0.2f);
    EXPECT_LT (left, 0.6f); // 1/1000 of the distance after the glide time
    // Another glide time would leave about 0.0004 cents. By then the offset must sit exactly on
    // the target and the gliding flag must be cleared, or the glide would never finish.
    render (m, static_cast<int> (0.1 * kRate));
    EXPECT_FLOAT_EQ (m.getVoice (0).glideOffset, 400.0f);
    EXPECT_FALSE (m.getVoice (0).gliding);
    EXPECT_EQ (m.getVoice (0).note.getPitchOffset(), static_cast<std::int32_t> (400.0 * 13981.014));

    // Releasing back to the held key glides down again.
    m.noteOff (64);
    // The offset is relative to key 60, on which the voice was started, so going back means a
    // target of zero.
    EXPECT_EQ (m.getVoice (0).glideTarget, 0.0f);
    EXPECT_EQ (m.getVoice (0).age, age);
}

TEST (FmVoiceManager, GlideAlwaysStartsFromTheLastKey)
{
    Voice shortVoice = initVoice();
    // The fastest release lets the voice end within the 4800 samples rendered below. The glide
    // then has to start from a remembered key, because no sounding voice is left to take the pitch
    // from.
    opByte (shortVoice, 1, v::egRate1 + 3) = 99;

    Dx7VoiceManager mono;
    prepare (mono, shortVoice, kRate);
    mono.voiceMode = 1;
    mono.glideMode = 2;
    mono.noteOn (60, 100);
    mono.noteOff (60);
    render (mono, 4800);
    ASSERT_FALSE (mono.getVoice (0).active);
    mono.noteOn (64, 100);
    // The new voice has key 64 but starts at the pitch of key 60: (60 - 64) * 100 = -400 cents.
    EXPECT_FLOAT_EQ (mono.getVoice (0).glideOffset, -400.0f);
    EXPECT_TRUE (mono.getVoice (0).gliding);

    // The same two separate notes in poly mode. Mode 2 glides from the previous key, while modes 1
    // and 0 start directly on pitch here.
    struct Case { int glideMode; float expected; };
    for (const Case c : { Case { 2, -400.0f }, Case { 1, 0.0f }, Case { 0, 0.0f } })
    {
        Dx7VoiceManager poly;
        prepare (poly, shortVoice, kRate);
        poly.glideMode = c.glideMode;
        poly.noteOn (60, 100);
        poly.noteOff (60);
        render (poly, 4800);
        poly.noteOn (64, 100);
        // The voice is looked up by key, so the test does not depend on which one the allocator
        // picks.
        const int index = voiceWithKey (poly, 64);
        ASSERT_GE (index, 0);
        EXPECT_FLOAT_EQ (poly.getVoice (index).glideOffset, c.expected) << "glide mode " << c.glideMode;
    }
}

TEST (FmVoiceManager, MonoStackKeepsSixteenKeys)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.voiceMode = 1;
    // Keys 40 to 56 are seventeen notes. The first sixteen fill the stack, so the last one can
    // sound without being stored.
    for (int k = 0; k < 17; ++k)
        m.noteOn (40 + k, 100);
    EXPECT_EQ (m.getHeldCount(), 16);
    EXPECT_EQ (m.getVoice (0).key, 56); // the 17th sounds
    m.noteOff (56);                      // not stored: back to the top of the stack
    EXPECT_EQ (m.getVoice (0).key, 55);
    EXPECT_EQ (m.getHeldCount(), 16);
}

TEST (FmVoiceManager, PitchBendRetunesOnlyThatKey)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.noteOn (60, 100);
    m.noteOn (64, 100);
    m.setPitchBend (60, 13.7f);
    // Key 61 is not sounding, so this bend must leave both voices alone.
    m.setPitchBend (61, 50.0f);
    const int a = voiceWithKey (m, 60), b = voiceWithKey (m, 64);
    EXPECT_EQ (m.getVoice (a).note.getPitchOffset(), static_cast<std::int32_t> (13.7f * 13981.014));
    EXPECT_EQ (m.getVoice (b).note.getPitchOffset(), 0);
    EXPECT_FLOAT_EQ (m.getVoice (a).bend, 13.7f);

    // In mono only the current key bends voice 0.
    Dx7VoiceManager mono;
    prepare (mono, initVoice(), kRate);
    mono.voiceMode = 1;
    // Glide mode 1 keeps voice 0 running from key 60 to key 64, so the voice's own key and the key
    // now played differ.
    mono.glideMode = 1;
    mono.noteOn (60, 100);
    mono.noteOn (64, 100);
    // Key 60 is still held but is no longer the current key, so its bend is ignored. The bend for
    // key 64 reaches voice 0.
    mono.setPitchBend (60, 20.0f);
    EXPECT_EQ (mono.getVoice (0).bend, 0.0f);
    mono.setPitchBend (64, 20.0f);
    EXPECT_EQ (mono.getVoice (0).bend, 20.0f);
}

TEST (FmVoiceManager, NotesAboveHalfTheSampleRateStaySilentUntilBentBack)
{
    // Key 100 is 2637 Hz; bent up five octaves it is past 22.05 kHz / 2.
    for (const int form : { 0, 1, 2 }) // mono, mono with the master envelope, stereo
    {
        Dx7VoiceManager m;
        prepare (m, initVoice(), 22050.0);
        if (form == 1)
            m.setMasterADSR (0.0f, 0.0f, 1.0f, 0.3f);
        m.noteOn (100, 100);
        // Renders the next 256 samples and returns the largest magnitude of either side. In the
        // mono forms the right buffer stays zero and does not affect the result.
        const auto peak = [&m, form] {
            std::vector<float> left (256, 0.0f), right (256, 0.0f);
            if (form == 2)
                m.processBlockStereo (left.data(), right.data(), 256);
            else
                m.processBlock (left.data(), 256, false);
            float top = 0.0f;
            for (std::size_t i = 0; i < left.size(); ++i)
                top = std::max ({ top, std::abs (left[i]), std::abs (right[i]) });
            return top;
        };
        // The unbent note must be audible first, or the silence checked below would prove nothing.
        EXPECT_GT (peak(), 0.01f) << form;
        // 6000 cents multiply the frequency by 32, to about 84 kHz. The blocks of 256 samples are
        // whole numbers of render chunks, so no sound at the old pitch is carried over into the
        // silent block.
        m.setPitchBend (100, 6000.0f);
        EXPECT_EQ (peak(), 0.0f) << form;
        // A second block shows that the silence lasts and is not confined to the block after the
        // bend.
        EXPECT_EQ (peak(), 0.0f) << form;
        // The note was muted, not ended: removing the bend brings it back without a new noteOn.
        m.setPitchBend (100, 0.0f);
        EXPECT_GT (peak(), 0.01f) << form;
    }
}

TEST (FmVoiceManager, MasterEnvelopeBypassAndInstantSettings)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.setMasterADSR (0.5f, 0.5f, 0.5f, 0.5f);
    m.noteOn (60, 100);
    // 640 of the 24000 attack samples bring the level to about 0.027, well under the limit of 0.1.
    render (m, 640);
    EXPECT_FALSE (m.getVoice (0).envelope.bypassed);
    EXPECT_LT (m.getVoice (0).envelope.level, 0.1f);
    // Four negative values bypass the envelope. The change has to reach a voice that is already
    // sounding, not just later notes.
    m.setMasterADSR (-1.0f, -1.0f, -1.0f, -1.0f);
    EXPECT_TRUE (m.getVoice (0).envelope.bypassed);
    // Stepping changes an envelope's state, so the test steps a copy and leaves the voice as it
    // is.
    auto copy = m.getVoice (0).envelope;
    EXPECT_EQ (copy.step(), 1.0f);

    Dx7VoiceManager::MasterAdsr env;
    // Zero times must not cause a division by zero or an endless stage: attack and release each
    // finish in a single step.
    env.configure (0.0f, 0.0f, 1.0f, 0.0f, kRate);
    env.stage = Dx7VoiceManager::MasterAdsr::attack;
    EXPECT_EQ (env.step(), 1.0f);      // one-sample attack
    env.stage = Dx7VoiceManager::MasterAdsr::release;
    EXPECT_EQ (env.step(), 0.0f);      // instant release
    EXPECT_EQ (env.stage, Dx7VoiceManager::MasterAdsr::finished);

    Dx7VoiceManager::MasterAdsr defaults;
    // One non-negative value is enough to switch the envelope on. The negative ones then take
    // defaults: 0.004 s attack, full sustain and 0.4 s release.
    defaults.configure (-1.0f, 0.2f, -1.0f, -1.0f, kRate);
    EXPECT_FALSE (defaults.bypassed);
    EXPECT_FLOAT_EQ (defaults.attackStep, static_cast<float> (1.0 / (0.004 * kRate)));
    EXPECT_FLOAT_EQ (defaults.sustain, 1.0f);
    // The level is multiplied by this coefficient at each step. After 0.4 * 48000 = 19200 steps it
    // has fallen by exp(-6.9078), about 1/1000.
    EXPECT_FLOAT_EQ (defaults.releaseCoefficient, static_cast<float> (std::exp (-6.9078 / (0.4 * kRate))));
}

TEST (FmVoiceManager, SteadyEnvelopeGainIsWhatEveryStepGives)
{
    using Adsr = Dx7VoiceManager::MasterAdsr;
    int steady = 0;
    // Runs through 2 * 6 * 4 = 48 states, including combinations of stage and level that normal
    // playing may not reach.
    for (const bool bypass : { false, true })
        for (const auto stage : { Adsr::idle, Adsr::attack, Adsr::decay, Adsr::sustainStage, Adsr::release, Adsr::finished })
            for (const float level : { 0.0f, 0.3f, 0.8f, 1.0f })
            {
                Adsr e;
                if (bypass)
                    e.configure (-1.0f, -1.0f, -1.0f, -1.0f, kRate);
                else
                    e.configure (0.01f, 0.2f, 0.55f, 0.3f, kRate);
                e.stage = stage;
                e.level = level;
                Adsr stepped = e;
                // No envelope gives a gain of -1, so a steadyGain that returns true without
                // setting its result fails the comparison.
                float gain = -1.0f;
                if (! e.steadyGain (gain))
                    continue;
                ++steady;
                // A caller may use one gain for a whole run instead of stepping. That holds only
                // if each step returns exactly this gain and, as checked after the loop, leaves
                // stage and level unchanged.
                for (int s = 0; s < 64; ++s)
                    ASSERT_EQ (stepped.step(), gain) << bypass << " " << stage << " " << level;
                EXPECT_EQ (stepped.stage, e.stage);
                EXPECT_EQ (stepped.level, e.level);
            }
    // Unsteady states are skipped above, so this count is what catches a steadyGain that refuses
    // too often or accepts too much.
    EXPECT_EQ (steady, 4 + 24); // the sustain stage, and every bypassed state
}

TEST (FmVoiceManager, OddRequestsUseTheCarryOver)
{
    Dx7VoiceManager chunked, whole;
    prepare (chunked, initVoice(), kRate);
    prepare (whole, initVoice(), kRate);
    chunked.noteOn (69, 100);
    whole.noteOn (69, 100);

    std::vector<float> a (640, 0.0f), b (640, 0.0f);
    chunked.processBlock (a.data(), 100, false);
    // Audio is made in fixed chunks: 100 requested samples need 128, and the 28 left over are kept
    // for the next call.
    EXPECT_EQ (chunked.getCarryOverCount(), 28);
    int pos = 100;
    // The requests of 20 and 8 use up exactly the 28 kept samples, and the rest cross chunk
    // borders at other places. With the first 100 they add up to 640.
    for (int n : { 20, 8, 1, 63, 64, 200, 184 })
    {
        chunked.processBlock (a.data() + pos, n, false);
        pos += n;
    }
    ASSERT_EQ (pos, 640);
    whole.processBlock (b.data(), 640, false);
    // Exact equality is intended: the way a render is split into requests must not change a single
    // sample.
    EXPECT_EQ (a, b);
}

TEST (FmVoiceManager, StereoIsEqualPowerCentredOnTheMonoLevelAndUnisonNormalised)
{
    Dx7VoiceManager mono, stereo;
    prepare (mono, initVoice(), kRate);
    prepare (stereo, initVoice(), kRate);
    mono.noteOn (69, 100);
    stereo.noteOn (69, 100);
    std::vector<float> m (1024, 0.0f), l (1024, 0.0f), r (1024, 0.0f);
    mono.processBlock (m.data(), 1024, false);
    stereo.processBlockStereo (l.data(), r.data(), 1024);
    // A centred voice sounds at the mono render's level on both sides.
    for (std::size_t i = 0; i < m.size(); ++i)
    {
        EXPECT_NEAR (l[i], m[i], 1e-6f);
        EXPECT_NEAR (r[i], m[i], 1e-6f);
    }

    Dx7VoiceManager unison;
    prepare (unison, initVoice(), kRate);
    // Each copy is scaled by 1/sqrt(4) = 0.5, so four copies in phase add up to twice the single
    // voice.
    unison.unisonVoices = 4;
    unison.noteOn (69, 100);
    std::vector<float> ul (1024, 0.0f), ur (1024, 0.0f);
    unison.processBlockStereo (ul.data(), ur.data(), 1024);
    for (std::size_t i = 0; i < ul.size(); ++i)
        EXPECT_NEAR (ul[i], 4.0f * 0.5f * l[i], 1e-5f); // four identical copies at 1/sqrt(4)
}

TEST (FmVoiceManager, WithoutPatchOrMatrix)
{
    Dx7VoiceManager m;
    m.init (kRate);
    // No patch has been set, so the note is ignored and no voice starts.
    m.noteOn (60, 100);
    EXPECT_FALSE (m.getVoice (0).active);
    // The buffers start at 1 so that the zeros below must have been written by the manager, not
    // left over.
    std::vector<float> l (100, 1.0f), r (100, 1.0f);
    m.processBlock (l.data(), 100, true);
    EXPECT_EQ (l, std::vector<float> (100, 0.0f));
    // The mono call has cleared this buffer, so it is filled again. The right one still holds its
    // ones.
    l.assign (100, 1.0f);
    m.processBlockStereo (l.data(), r.data(), 100);
    EXPECT_EQ (l, std::vector<float> (100, 0.0f));
    EXPECT_EQ (r, std::vector<float> (100, 0.0f));

    // A patch is now set but no modulation matrix, so the modulation outputs have to stay at zero.
    m.setPatch (initVoice().data());
    m.noteOn (60, 100);
    m.processBlock (l.data(), 100, true);
    const auto& out = m.getModulationOutputs();
    EXPECT_EQ (out.pan, 0.0f);
    EXPECT_EQ (out.volume, 0.0f);
    EXPECT_EQ (out.cutoff, 0.0f);
}

TEST (FmVoiceManager, ReleasedVoicesStayBusyUntilSilent)
{
    Voice voice = initVoice();
    opByte (voice, 1, v::egRate1 + 3) = 50; // slow release
    Dx7VoiceManager m;
    prepare (m, voice, kRate);
    m.noteOn (60, 100);
    render (m, 256);
    m.noteOff (60);
    render (m, 256);
    EXPECT_TRUE (m.getVoice (0).active);
    // Voice 0 is still fading after its release, so the new note goes to the next free voice
    // instead of cutting it off.
    m.noteOn (62, 100);
    EXPECT_EQ (m.getVoice (1).key, 62); // first choice skips the releasing voice
    // Three seconds are enough for the slow release to end. The voice then frees itself without
    // another call.
    render (m, static_cast<int> (3.0 * kRate));
    m.noteOff (62);
    render (m, static_cast<int> (3.0 * kRate));
    EXPECT_FALSE (m.getVoice (0).active);
    EXPECT_FALSE (m.getVoice (1).active);
}

TEST (FmVoiceManager, PatchChangeKeepsVoicesSounding)
{
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.noteOn (69, 127);
    render (m, 4800);
    Voice brighter = initVoice();
    opByte (brighter, 2, v::outputLevel) = 90;
    // The age is read before the patch change, so an equal value afterwards shows that the voice
    // was not restarted.
    const auto age = m.getVoice (0).age;
    m.setPatch (brighter.data());
    EXPECT_EQ (m.getVoice (0).age, age);
    EXPECT_TRUE (m.getVoice (0).active);
    std::vector<float> out (9600, 0.0f);
    m.processBlock (out.data(), 9600, false);
    // Key 69 is 440 Hz, so 880 Hz is its second harmonic. Energy there shows that the running note
    // uses the new operator level.
    EXPECT_GT (amplitudeAt (out, 4800, 4096, 880.0, kRate), 0.01); // modulator now heard as sidebands
}

TEST (FmPostFilter, ClampsToTheFirstFilterAndFiltersTheOutput)
{
    // The values are model, mode, cutoff, resonance and drive, each outside its range. They are
    // pulled to the nearest limit: model 7 becomes 2, cutoff 5 becomes 20 and resonance 3 becomes
    // 1.
    const auto p = Dx7PostFilter::makeParams ({ 7, -2, 5.0, 3.0, -1.0 });
    EXPECT_EQ (p.filterType1, 2);
    EXPECT_EQ (p.filterMode1, VA::FilterMode::LowPass);
    EXPECT_EQ (p.cutoff1, 20.0);
    EXPECT_EQ (p.resonance1, 1.0);
    EXPECT_EQ (p.drive1, 0.0);
    EXPECT_EQ (p.filterRouting, 0);
    EXPECT_EQ (Dx7PostFilter::makeParams ({ 1, 9, 1e9, 0.5, 0.5 }).cutoff1, 20000.0);

    // A low-pass at 300 Hz takes most of an A5 sine away.
    Dx7VoiceManager m;
    prepare (m, initVoice(), kRate);
    m.noteOn (81, 127);
    auto out = renderMono (m, 9600);
    // The filter works in place, so the unfiltered level has to be measured before process runs.
    const double before = rms (out, 4800);
    Dx7PostFilter filter;
    filter.setSampleRate (kRate);
    filter.setSettings ({ 0, 0, 300.0, 0.0, 0.0 });
    filter.process (out.data(), static_cast<int> (out.size()));
    EXPECT_LT (rms (out, 4800), before * 0.2);
}

TEST (FmPostFilter, PairMatchesEachSideAlone)
{
    // Every model, mode and drive, loud inputs that reach the saturation,
    // states small enough to be flushed, blocks longer than the pair's run,
    // settings changed between blocks.
    std::mt19937 rng (41);
    std::uniform_real_distribution<float> in (-3.0f, 3.0f);
    for (int trial = 0; trial < 48; ++trial)
    {
        // Each pair filter has a partner that gets the same settings and input. All four keep
        // their state across the twelve blocks, so a small difference in state would show up in
        // later blocks.
        Dx7PostFilter pair[2], alone[2];
        for (auto* f : { &pair[0], &pair[1], &alone[0], &alone[1] })
            f->setSampleRate (trial % 2 == 0 ? 48000.0 : 44100.0);
        std::vector<float> l (700), r (700), la, ra;
        for (int block = 0; block < 12; ++block)
        {
            // New settings arrive at blocks 0, 4 and 8. The last two times they meet filters that
            // already carry state from earlier blocks.
            if (block % 4 == 0)
            {
                Dx7PostFilter::Settings s;
                // Model and mode together run through their twelve combinations every twelve
                // trials.
                s.model = trial % 3;
                s.mode = (trial / 3) % 4;
                s.cutoff = 30.0 + (double) (rng() % 15000);
                s.resonance = (double) (rng() % 100) / 99.0;
                s.drive = trial % 4 == 3 ? (double) (rng() % 100) / 99.0 : 0.0;
                for (auto* f : { &pair[0], &pair[1], &alone[0], &alone[1] })
                    f->setSettings (s);
            }
            const int n = 1 + (int) (rng() % 700);
            // The left side gets up to 3 in magnitude while the right is scaled down by 1e-3, or
            // by 1e-22 in every third block. The two sides must not influence each other despite
            // this gap.
            for (int i = 0; i < n; ++i)
                l[(std::size_t) i] = in (rng), r[(std::size_t) i] = in (rng) * (block % 3 == 2 ? 1.0e-22f : 1.0e-3f);
            // Both renders work in place, so the input is copied before processPair overwrites it.
            la.assign (l.begin(), l.begin() + n);
            ra.assign (r.begin(), r.begin() + n);
            Dx7PostFilter::processPair (pair[0], pair[1], l.data(), r.data(), n);
            alone[0].process (la.data(), n);
            alone[1].process (ra.data(), n);
            // Compares bits, not values: even a zero with the wrong sign counts as a difference.
            // Only the first n samples are compared, as the rest of the buffer was not processed.
            ASSERT_EQ (std::memcmp (l.data(), la.data(), sizeof (float) * (std::size_t) n), 0) << "trial " << trial << " block " << block;
            ASSERT_EQ (std::memcmp (r.data(), ra.data(), sizeof (float) * (std::size_t) n), 0) << "trial " << trial << " block " << block;
        }
    }
}
