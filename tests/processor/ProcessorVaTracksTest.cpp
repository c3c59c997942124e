// VA tracks: engine creation, the named parameter vocabulary, user wavetable
// files (length rules, refusals, names) surviving a re-preparation, and the
// scope and wavetable read-outs.

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include <filesystem>
#include <juce_audio_formats/juce_audio_formats.h>

#include "support/HostileWav.h"
#include "support/ScopedTempHome.h"
#include "synth/va/Modulation.h"
#include "synth/va/Oscillators.h"
#include "synth/va/VAVoiceManager.h"
#include "synth/va/Wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double twoPi = 6.283185307179586;

void writeWav (const juce::File& file, const std::vector<float>& samples)
{
    // A juce::FileOutputStream appends to a file that is already there, so an old one has to go
    // first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream (file);
    // The writer takes over the stream and deletes it. The file is complete once the writer is
    // destroyed at the end of this function, so callers can load it right away.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

// The end point is left out: sample number length would equal sample 0, and the cycle closes
// without a doubled value.
std::vector<float> sineCycle (int length, float amplitude = 0.5f)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (twoPi * i / length);
    return s;
}

// One cycle of 2048 by linear interpolation with wrap-around, peak-normalised.
std::vector<float> expectedCycle (const std::vector<float>& in)
{
    std::vector<float> out (2048);
    const auto n = in.size();
    float peak = 0.0f;
    for (size_t k = 0; k < 2048; ++k)
    {
        // An input of 2048 gives pos = k and a plain copy. With 2000 samples, k = 2047 gives about
        // 1999.02, so the last point mixes sample 1999 with sample 0, which is where the
        // wrap-around is needed.
        const double pos = (double) k * (double) n / 2048.0;
        const auto i = (size_t) pos;
        const double frac = pos - (double) i;
        out[k] = (float) (in[i] * (1.0 - frac) + in[(i + 1) % n] * frac);
        peak = std::max (peak, std::abs (out[k]));
    }
    // The division needs an input that is not silent. A sine of amplitude 0.5 comes out with peak
    // 1.
    for (auto& v : out)
        v /= peak;
    return out;
}

// Gives each test a standalone processor under a temporary home and a separate folder for its
// audio files. No engine is created here: the tests do that by asking for one or by loading a
// wavetable.
struct VaFixture : ::testing::Test
{
    zibrotest::ScopedTempHome home;
    zibrotest::ScopedTempDir dir;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::standaloneProgram());
    ProcessorFacets& p = *owned;
    int id() const { return p.getTrackSettings().getTracks().front().id; }
    juce::File file (const char* name) const { return juce::File (juce::String (dir.path().string())).getChildFile (name); }
    std::vector<float> baseCycle (int index)
    {
        // Asking for 2048 points returns the full cycle rather than a thinned one. EXPECT is used
        // since ASSERT cannot be used in a function that returns a value.
        std::vector<float> out (2048);
        EXPECT_EQ (p.getTrackInstruments().readVAWavetable (id(), index, out.data(), 2048), 2048);
        return out;
    }
};

TEST_F (VaFixture, EngineCreatedOnceWithTheTrackEnvelope)
{
    // The envelope is set before the engine exists, because the test is about what a new engine
    // takes over from its track.
    auto& t = p.getTrackSettings().getTracksForEdit().front();
    t.adsrAttack = 0.2f;
    t.adsrSustain = 3.0f;
    t.adsrRelease = 0.7f;
    auto* va = p.getTrackInstruments().getOrCreateTrackVA (id());
    ASSERT_NE (va, nullptr);
    EXPECT_TRUE (va->prepared);
    // This is the rate before any prepareToPlay call.
    EXPECT_EQ (va->getSampleRate(), 44100.0);
    EXPECT_EQ (va->wavetableBank.getTableCount(), VA::WavetableBank::NUM_BUILTIN);
    EXPECT_FLOAT_EQ (va->getModulationParams().envelopes[0].attack, 0.2f);
    EXPECT_FLOAT_EQ (va->getModulationParams().envelopes[0].release, 0.7f);
    // A second request must return the same engine, or changes made to the first would be lost. An
    // unknown track id creates nothing and gives null, or -1 when loading.
    EXPECT_EQ (p.getTrackInstruments().getOrCreateTrackVA (id()), va);
    EXPECT_EQ (p.getTrackInstruments().getOrCreateTrackVA (9999), nullptr);
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (9999, file ("x.wav")), -1);
}

TEST_F (VaFixture, WavetableLengthRules)
{
    const auto sine = sineCycle (2048);
    // Puts loud noise-like values after the first 2048 samples. If the loader read past them, the
    // peak and the shape would both differ from the plain sine.
    auto withTail = [&sine] (size_t total) {
        auto s = sine;
        s.resize (total);
        for (size_t i = 2048; i < total; ++i)
            s[i] = (i % 7) < 3 ? 0.9f : -0.9f; // never part of the table
        return s;
    };
    // 3000 is not a multiple of 2048, so the file is taken as one cycle and resampled as a whole.
    const auto odd = sineCycle (3000);
    const struct
    {
        const char* name;
        std::vector<float> samples;
        // Three rules are covered. Whole multiples of 2048 (2048, 4096) use the first 2048
        // samples. Other lengths (3000, 60000) are resampled as one cycle. Files above 65536
        // samples (70000) use the first 2048 again, whatever their length.
        std::vector<float> expected;
    } cases[] = {
        { "exact.wav", sine, expectedCycle (sine) },
        { "twoframes.wav", withTail (4096), expectedCycle (sine) },
        { "odd.wav", odd, expectedCycle (odd) },
        { "long.wav", withTail (70000), expectedCycle (sine) },
        { "sixtyk.wav", sineCycle (60000), expectedCycle (sineCycle (60000)) },
    };
    // User tables are numbered on from the built-in ones, and each accepted file takes the next
    // index.
    int next = VA::WavetableBank::NUM_BUILTIN;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeWav (file (c.name), c.samples);
        const int index = p.getTrackInstruments().loadVAWavetableFile (id(), file (c.name));
        ASSERT_EQ (index, next++);
        // The engine is looked up by track position here, not by track id as in the load call.
        // Both mean the first track.
        const auto* table = p.getTrackInstruments().peekTrackVaVoiceManager (0)->wavetableBank.getTable (index);
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->category, "User");
        EXPECT_EQ (table->name, file (c.name).getFileNameWithoutExtension().toStdString());
        EXPECT_EQ (table->path, file (c.name).getFullPathName().toStdString());
        const auto cycle = baseCycle (index);
        for (size_t k = 0; k < 2048; ++k)
            ASSERT_NEAR (cycle[k], c.expected[k], 1e-5f) << k;
    }
}

TEST_F (VaFixture, WavetableRefusalsAndReuseByName)
{
    writeWav (file ("one.wav"), { 0.5f });
    // All samples are equal and far below audible level. Normalising them would blow up next to
    // nothing into a full-scale table, so the file is refused like an empty one.
    writeWav (file ("silent.wav"), std::vector<float> (2048, 0.0000005f));
    writeWav (file ("shape.wav"), sineCycle (2048));
    file ("notaudio.wav").replaceWithText ("hello");
    // Each refusal gives -1: a single sample is too short for a cycle, and silence, a missing
    // file, a text file and a folder have nothing to build a table from.
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (id(), file ("one.wav")), -1);
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (id(), file ("silent.wav")), -1);
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (id(), file ("missing.wav")), -1);
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (id(), file ("notaudio.wav")), -1);
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (id(), file ("one.wav").getParentDirectory()), -1) << "a folder";

    const int first = p.getTrackInstruments().loadVAWavetableFile (id(), file ("shape.wav"));
    ASSERT_GE (first, 0);
    // Another file of the same name without extension: the table there is reused.
    const auto other = juce::File (juce::String (dir.path().string())).getChildFile ("sub/shape.aiff");
    other.getParentDirectory().createDirectory();
    {
        // The inner scope ends the writer, so the file is complete before it is loaded below.
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (new juce::FileOutputStream (other), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // A constant value, quite unlike the sine in shape.wav. The name alone decides that the
        // existing table is used.
        const auto square = std::vector<float> (2048, 0.25f);
        const float* channels[] = { square.data() };
        writer->writeFromFloatArrays (channels, 1, 2048);
    }
    const int count = p.getTrackInstruments().peekTrackVaVoiceManager (0)->wavetableBank.getTableCount();
    // The old index comes back and the count stays the same, so oscillators that point to this
    // table are not affected.
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (id(), other), first);
    EXPECT_EQ (p.getTrackInstruments().peekTrackVaVoiceManager (0)->wavetableBank.getTableCount(), count);
}

// Wavetable files go through the guarded reader as samples do: a chunk that
// claims 4 GiB is refused, and a header claiming more frames than the file
// holds builds the table from the frames that are there.
TEST_F (VaFixture, WavetableFilesAreReadAsUntrustedAudio)
{
    // 2000 frames are less than one table, so the result has to be stretched from what is there.
    std::vector<std::int16_t> frames (2000);
    std::vector<float> held (frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
    {
        frames[i] = (std::int16_t) std::lround (16000.0 * std::sin (twoPi * (double) i / 2000.0));
        // The reader scales 16-bit samples by 1 / 32768, so the expected values are built from the
        // rounded integers and not from the ideal sine.
        held[i] = (float) frames[i] / 32768.0f;
    }
    // The chunk announces 0xFFFFFFFF bytes and carries two.
    zibrotest::writeBytes (file ("huge.wav").getFullPathName().toStdString(),
                           zibrotest::wavWithChunks (frames, { { "smpl", 0xFFFFFFFFu, "ab" } }));
    EXPECT_EQ (p.getTrackInstruments().loadVAWavetableFile (id(), file ("huge.wav")), -1);

    auto cut = zibrotest::wavWithChunks (frames, {});
    // Mono 16-bit frames take two bytes, so 70000 frames are 140000 bytes. If the claim were
    // believed, the rule for long files would apply instead of resampling the 2000 real frames,
    // and the comparison below would fail.
    const std::uint32_t claimed = 70000 * 2; // past 65536 frames: a long file's first 2048 would be read
    // Without extra chunks the size of the data chunk stands at byte 40: 12 bytes of RIFF header,
    // 24 of format chunk and 4 of chunk name. It is little-endian, so 140000 is written as E0 22
    // 02 00.
    for (int i = 0; i < 4; ++i)
        cut[40 + (size_t) i] = (std::uint8_t) (claimed >> (8 * i));
    zibrotest::writeBytes (file ("cut.wav").getFullPathName().toStdString(), cut);
    const int index = p.getTrackInstruments().loadVAWavetableFile (id(), file ("cut.wav"));
    ASSERT_GE (index, 0);
    const auto cycle = baseCycle (index);
    const auto expected = expectedCycle (held);
    for (size_t k = 0; k < 2048; ++k)
        ASSERT_NEAR (cycle[k], expected[k], 1e-5f) << k;
}

TEST_F (VaFixture, UserTablesSurviveRepreparation)
{
    writeWav (file ("keep.wav"), sineCycle (2048));
    writeWav (file ("gone.wav"), sineCycle (1024, 0.3f));
    // The order of loading fixes the indexes, and the second table comes right after the first.
    const int keep = p.getTrackInstruments().loadVAWavetableFile (id(), file ("keep.wav"));
    const int gone = p.getTrackInstruments().loadVAWavetableFile (id(), file ("gone.wav"));
    ASSERT_GE (keep, 0);
    ASSERT_EQ (gone, keep + 1);
    p.getTrackInstruments().handleVAParamChange (id(), "osc1_waveform", 5.0f);
    p.getTrackInstruments().handleVAParamChange (id(), "osc1_wavetable", (float) gone);
    // The cycle is kept for comparison before the file goes. After the deletion the table can only
    // come from what the processor already holds.
    const auto goneCycle = baseCycle (gone);
    file ("gone.wav").deleteFile();

    // The new sample rate makes the engine prepare again, which is the moment when user tables
    // could get lost.
    p.prepareToPlay (48000.0, 256);
    p.releaseResources();
    // Fetched again after the preparation instead of keeping an earlier pointer.
    auto* va = p.getTrackInstruments().peekTrackVaVoiceManager (0);
    EXPECT_EQ (va->getSampleRate(), 48000.0);
    ASSERT_EQ (va->wavetableBank.getTableCount(), VA::WavetableBank::NUM_BUILTIN + 2);
    EXPECT_EQ (va->wavetableBank.findTable ("keep"), keep);
    EXPECT_EQ (va->wavetableBank.findTable ("gone"), gone) << "a vanished file keeps its table and index";
    // The oscillator refers to its table by index. If the vanished file's table were dropped, this
    // index would point past the end or to another table.
    EXPECT_EQ (va->getOscParams().wavetableIndex1, gone);
    const auto after = baseCycle (gone);
    for (size_t k = 0; k < 2048; ++k)
        ASSERT_NEAR (after[k], goneCycle[k], 1e-6f);
}

TEST_F (VaFixture, ParameterNames)
{
    auto* va = p.getTrackInstruments().getOrCreateTrackVA (id());
    ASSERT_NE (va, nullptr);
    // Every slot starts with the same known values, so a slot that a refused name must not touch
    // can be recognised by its amount of 0.5.
    for (int s = 0; s < 16; ++s)
        va->modMatrix.slots[s] = { VA::ModSource (1), VA::ModDest (2), 0.5f };

    using Check = std::function<bool (const VAVoiceManager&)>;
    // Both helpers fetch the parameters anew at each call. A copy taken once would not show the
    // change under test.
    const auto osc = [va] { return va->getOscParams(); };
    const auto mod = [va] { return va->getModulationParams(); };
    // Whole-number parameters drop the fraction towards zero: 3.9 selects 3 and -7.8 becomes -7.
    // Others are limited: 40 points become 16, a point's x of 1.7 becomes 1 and a glide time of 12
    // becomes 10. Envelopes and LFOs count from 1 in the names, so env3 is envelopes[2], while
    // modulation slots and LFO points count from 0.
    const struct
    {
        const char* name;
        float value;
        // Names that do not fit are ignored, so these checks look for an unchanged value: env0,
        // env5, a missing underscore, slot 16, point 16, a trailing suffix or a capital letter.
        // The sub oscillator is a switch: 0.5 is still off, 0.51 turns it on at level 0.5.
        Check check;
    } cases[] = {
        { "osc1_waveform", 3.9f, [&] (auto&) { return osc().waveform1 == VA::Waveform::Triangle; } },
        { "osc2_coarse", -7.8f, [&] (auto&) { return osc().coarseTune2 == -7; } },
        { "osc1_fine", 12.5f, [&] (auto&) { return osc().fineTune1 == 12.5; } },
        { "osc2_pwm", 0.3f, [&] (auto&) { return std::abs (osc().pulseWidth2 - 0.3) < 1e-6; } },
        { "osc_mix", 0.75f, [&] (auto&) { return osc().oscMix == 0.75; } },
        { "noise_level", 0.4f, [&] (auto&) { return osc().noiseType != 0 && std::abs (osc().noiseLevel - 0.4) < 1e-6; } },
        { "noise_level", 0.0005f, [&] (auto&) { return osc().noiseType == 0; } },
        { "osc1_sub", 0.5f, [&] (auto&) { return osc().subOscLevel == 0.0; } },
        { "osc1_sub", 0.51f, [&] (auto&) { return osc().subOscLevel == 0.5; } },
        { "osc1_sub_mode", 2.0f, [&] (auto&) { return osc().subOscMode == 2; } },
        { "unison_voices", 5.0f, [&] (auto&) { return osc().unisonVoices == 5; } },
        { "osc2_wavetable", 7.0f, [&] (auto&) { return osc().wavetableIndex2 == 7; } },
        { "filter2_cutoff", 3000.0f, [] (auto& v) { return v.getFilterParams().cutoff2 == 3000.0; } },
        { "filter1_type", 1.0f, [] (auto& v) { return v.getFilterParams().filterType1 == 1; } },
        { "filter1_keytrack", 0.5f, [] (auto& v) { return v.getFilterParams().keytrack1 == 0.5; } },
        { "filter_routing", 2.0f, [] (auto& v) { return v.getFilterParams().filterRouting == 2; } },
        { "filter2_env_amt", 0.9f, [&] (auto&) { return mod().filterEnvAmount2 == 0.9f; } },
        { "env3_decay", 1.25f, [&] (auto&) { return mod().envelopes[2].decay == 1.25f; } },
        { "env1_rcurve", -2.0f, [&] (auto&) { return mod().envelopes[0].releaseCurve == -2.0f; } },
        { "env0_attack", 9.0f, [&] (auto&) { return mod().envelopes[0].attack != 9.0f; } },
        { "env5_attack", 9.0f, [&] (auto&) { return mod().envelopes[3].attack != 9.0f; } },
        { "env2attack", 9.0f, [&] (auto&) { return mod().envelopes[1].attack != 9.0f; } },
        { "lfo2_rate", 3.5f, [&] (auto&) { return mod().lfos[1].rate == 3.5f; } },
        { "lfo4_sync", 0.6f, [&] (auto&) { return mod().lfos[3].bpmSync; } },
        { "lfo1_keytrig", 0.4f, [&] (auto&) { return ! mod().lfos[0].keyTrig; } },
        { "lfo1_numpts", 40.0f, [&] (auto&) { return mod().lfos[0].numPoints == 16; } },
        { "lfo1_pt3_x", 1.7f, [&] (auto&) { return mod().lfos[0].pointX[3] == 1.0f; } },
        { "lfo1_pt3_y", -3.0f, [&] (auto&) { return mod().lfos[0].pointY[3] == -1.0f; } },
        { "lfo1_pt16_x", 0.5f, [&] (auto&) { return mod().lfos[0].pointX[15] == 0.0f; } },
        { "mod_slot_4_amount", -0.25f, [] (auto& v) { return v.modMatrix.slots[4].amount == -0.25f; } },
        { "mod_slot_2_dest", 6.0f, [] (auto& v) { return (int) v.modMatrix.slots[2].destination == 6; } },
        { "mod_slot_16_amount", 0.9f, [] (auto& v) { return v.modMatrix.slots[15].amount == 0.5f; } },
        { "mod_slot_1_amount_x", 0.9f, [] (auto& v) { return v.modMatrix.slots[1].amount == 0.5f; } },
        { "mod_slot_count", 16.0f, [] (auto& v) { return v.modMatrix.slots[15].amount == 0.5f; } },
        { "mod_slot_count", 3.0f, [] (auto& v) { return v.modMatrix.slots[2].amount == 0.5f && v.modMatrix.slots[3].amount == 0.0f
                                                        && (int) v.modMatrix.slots[15].source == 0; } },
        { "mod_slot_count", 0.0f, [] (auto& v) { return v.modMatrix.slots[0].amount == 0.0f; } },
        { "voice_mode", 1.0f, [] (auto& v) { return v.voiceMode == VAVoiceMode::Mono; } },
        { "glide_mode", 2.0f, [] (auto& v) { return v.glideMode == VAGlideMode::Always; } },
        { "glide_time", 12.0f, [] (auto& v) { return v.glideTime == 10.0f; } },
        { "Glide_time", 1.0f, [] (auto& v) { return v.glideTime == 10.0f; } },
    };
    // The cases share one engine and run in order, and some rely on earlier ones. Slot count 16
    // must change nothing before 3 clears the slots from index 3 on, and Glide_time expects the 10
    // left by glide_time.
    for (const auto& c : cases)
    {
        p.getTrackInstruments().handleVAParamChange (id(), c.name, c.value);
        EXPECT_TRUE (c.check (*va)) << c.name << " = " << c.value;
    }

    // This name is passed on to the track's volume, so it is checked in the track settings and not
    // in the engine.
    p.getTrackInstruments().handleVAParamChange (id(), "master_volume", 0.25f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackVolume (id()), 0.25f);
}

TEST_F (VaFixture, ScopeAndWavetableReadOuts)
{
    auto* va = p.getTrackInstruments().getOrCreateTrackVA (id());
    // Each cell holds its own index, so a value read back tells which cell it came from.
    for (int i = 0; i < VAVoiceManager::SCOPE_SIZE; ++i)
        va->scope[i] = (float) i;
    va->scopeWriteIndex = 5000; // 5000 % 2048 = 904 is the next to be written
    std::vector<float> out (5000, -1.0f);
    // A request for more than the ring holds is cut to its 2048 samples. Reading starts at the
    // oldest cell, 904, and wraps round to 903, the newest.
    EXPECT_EQ (p.getTrackInstruments().readVAScope (id(), out.data(), 5000), 2048);
    EXPECT_EQ (out[0], 904.0f) << "oldest first";
    EXPECT_EQ (out[2047], 903.0f);
    // A shorter request gets the most recent samples, still oldest first: 901, 902, 903.
    EXPECT_EQ (p.getTrackInstruments().readVAScope (id(), out.data(), 3), 3);
    EXPECT_EQ (out[2], 903.0f);
    EXPECT_EQ (p.getTrackInstruments().readVAScope (id(), out.data(), 0), 0);

    const auto* table = va->wavetableBank.getTable (0);
    ASSERT_NE (table, nullptr);
    std::vector<float> shape (128);
    ASSERT_EQ (p.getTrackInstruments().readVAWavetable (id(), 0, shape.data(), 128), 128);
    // 128 points out of 2048 means every 16th sample: point 1 is sample 16 and point 127 is sample
    // 2032. The values are picked, not averaged, so they match exactly.
    for (int j = 0; j < 128; ++j)
        ASSERT_EQ (shape[(size_t) j], table->levels[0][(size_t) j * 16]);
    // An index outside the bank, a null buffer or a length of 0 returns 0 points. The table count
    // itself is the first index past the end.
    EXPECT_EQ (p.getTrackInstruments().readVAWavetable (id(), -1, shape.data(), 128), 0);
    EXPECT_EQ (p.getTrackInstruments().readVAWavetable (id(), va->wavetableBank.getTableCount(), shape.data(), 128), 0);
    EXPECT_EQ (p.getTrackInstruments().readVAWavetable (id(), 0, nullptr, 128), 0);
    EXPECT_EQ (p.getTrackInstruments().readVAWavetable (id(), 0, shape.data(), 0), 0);
}
} // namespace
