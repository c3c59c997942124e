/*
 * Drives SoundfontSynth through its public calls and checks slot state, envelopes, channel routing
 * and rendered samples. The fixture gives a test its own synth, with a recording fake in place of
 * the SFZ engine and a temporary folder for the banks it writes. SF2 notes are judged by real
 * audio or by the sf2::Player behind a bank, SFZ notes by the calls the fake received. The usual
 * path is to load a bank, start a note in a numbered slot, give the slot a track id, render that
 * track, then release the note. Times are counted in frames at 44100 Hz.
 */
#include "sf2/Sf2Fixture.h"

#include "sampler/Sf2Gains.h"
#include "sampler/SoundfontSynth.h"
#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <cmath>

using namespace sf2test;

namespace
{
// Records what the front end asks of the SFZ engine.
class FakeSfzEngine final : public SfzEngine
{
public:
    // The numbers a and b mean different things by kind: note and velocity for "on" and "off",
    // controller number and value for "cc", key and semitones for "tune". Only "on" fills in
    // shape; the other kinds leave it at its defaults.
    struct Call
    {
        std::string what, name;
        int delay = 0;
        float a = 0, b = 0;
        SfzEngine::NoteShape shape;
    };
    // Kept in order of arrival, so tests pick calls by index. Growing it allocates, which is why
    // the allocation test reserves room before it starts counting.
    std::vector<Call> calls;
    std::set<std::string> loaded;
    // Set by a test to say whether the engine still sounds a released note. Nothing in the fake
    // changes it, so a note does not finish until the test puts it back to 0.
    int activeVoices = 0;

    struct Prepared final : PreparedInstrument
    {
        std::string name;
    };
    std::unique_ptr<PreparedInstrument> prepareSfzFile (const std::string& name, const std::string& path) override
    {
        // A path with "missing" anywhere in it stands for a load that fails. No file is opened for
        // other paths, so tests can name .sfz files that were not written.
        if (path.find ("missing") != std::string::npos)
            return nullptr;
        auto prepared = std::make_unique<Prepared>();
        prepared->name = name;
        return prepared;
    }
    std::unique_ptr<PreparedInstrument> installSfzFile (std::unique_ptr<PreparedInstrument> prepared) noexcept override
    {
        // The cast relies on the object having come from prepareSfzFile above, which creates
        // Prepared and nothing else. Returning the object hands its ownership back, so it is not
        // destroyed inside this noexcept call.
        loaded.insert (static_cast<Prepared&> (*prepared).name);
        return prepared;
    }
    void unloadSfzFile (const std::string& name) override { loaded.erase (name); }
    void unloadAll() override { loaded.clear(); }
    bool isLoaded (const std::string& name) const noexcept override { return loaded.count (name) != 0; }
    bool hasAnyLoaded() const noexcept override { return ! loaded.empty(); }
    // Gives the same four values for any name, loaded or not.
    bool getDefaults (const std::string&, float& a, float& d, float& s, float& r) const noexcept override
    {
        a = 0.02f, d = 0.5f, s = 80.0f, r = 25.0f;
        return true;
    }
    int getNumActiveVoices (const std::string&) const noexcept override { return activeVoices; }
    void setSampleRate (float) noexcept override {}
    void setSamplesPerBlock (int) noexcept override {}
    void noteOn (const std::string& n, int delay, float note, float vel, const NoteShape& shape) noexcept override
    {
        calls.push_back ({ "on", n, delay, note, vel, shape });
    }
    void noteOff (const std::string& n, int delay, float note, float vel) noexcept override { calls.push_back ({ "off", n, delay, note, vel }); }
    void sendCC (const std::string& n, int delay, int cc, float v) noexcept override { calls.push_back ({ "cc", n, delay, (float) cc, v }); }
    // This call carries no delay, so 0 is recorded in its place.
    void setVoiceTuneOffset (const std::string& n, int note, float semis) noexcept override { calls.push_back ({ "tune", n, 0, (float) note, semis }); }
    void allSoundOff() noexcept override { calls.push_back ({ "soundoff", "", 0, 0, 0 }); }
    // Adds to the buffer instead of overwriting it, so what the caller had mixed there survives.
    // Both channels of a frame are written, hence 2 * frames values.
    void renderBlock (float* out, int frames) noexcept override
    {
        for (int i = 0; i < 2 * frames; ++i)
            out[i] += 0.5f;
    }
    bool renderBlock (const std::string& name, float* out, int frames) noexcept override
    {
        // An unknown name leaves the buffer untouched and reports false, unlike the unnamed
        // renderBlock, which adds its level whatever is loaded.
        if (! isLoaded (name))
            return false;
        for (int i = 0; i < 2 * frames; ++i)
            out[i] += 0.5f;
        return true;
    }
};

// Members are destroyed in reverse order, so the synth goes before the temporary folder that holds
// its bank files.
struct Fixture : ::testing::Test
{
    zibrotest::ScopedTempDir dir;
    // Borrowed from the synth, which owns the engine; valid only as long as synth is.
    FakeSfzEngine* sfz = nullptr;
    std::unique_ptr<SoundfontSynth> synth;

    std::string path (const std::string& file) const { return (dir.path() / file).string(); }
    // Returns the full path, so the call can be nested directly in loadSoundfont. Writing the same
    // file name twice in one test replaces the earlier bank.
    std::string writeBank (const std::string& file, const Bank& bank = standardBank())
    {
        writeFile (path (file), build (bank));
        return path (file);
    }
    void SetUp() override
    {
        auto engine = std::make_unique<FakeSfzEngine>();
        // The raw pointer has to be taken before the move below, which leaves engine null.
        sfz = engine.get();
        synth = std::make_unique<SoundfontSynth> (std::move (engine));
        // Fixes the time scale the tests count in: 441 frames are 10 ms.
        synth->setSampleRate (44100.0f);
    }
    std::vector<float> renderTrack (int track, int frames)
    {
        // Filled with 1.0 so that a test expecting silence also proves the render overwrote the
        // buffer; samples left alone or added to would not read 0.
        std::vector<float> out ((std::size_t) frames * 2, 1.0f);
        EXPECT_TRUE (synth->renderTrackStereoInterleaved (track, out.data(), frames));
        return out;
    }
};
} // namespace

TEST_F (Fixture, NamingCurrentBankAndUnloadRules)
{
    // Just the last extension is dropped, so "a.b.sf2" gives "a.b", and a dot in a folder name
    // does not count as one. Forward and back slashes both separate folders, whatever the
    // platform.
    EXPECT_EQ (SoundfontSynth::bankNameFromPath ("/a/b/My Bank.sf2"), "My Bank");
    EXPECT_EQ (SoundfontSynth::bankNameFromPath ("C:\\x\\y.z\\Piano"), "Piano");
    EXPECT_EQ (SoundfontSynth::bankNameFromPath ("dir.d/name"), "name");
    EXPECT_EQ (SoundfontSynth::bankNameFromPath ("a.b.sf2"), "a.b");

    ASSERT_TRUE (synth->loadSoundfont ("Zeta", writeBank ("z.sf2")));
    EXPECT_EQ (synth->getCurrentBankName(), "Zeta");
    // Loading by path alone names the bank after its file and makes it current. Loading "Alpha"
    // under a given name below does not take that place, while "Zeta" got it because nothing was
    // loaded before.
    ASSERT_TRUE (synth->loadSoundfont (writeBank ("My Bank.sf2")));
    EXPECT_EQ (synth->getCurrentBankName(), "My Bank");
    ASSERT_TRUE (synth->loadSoundfont ("Alpha", writeBank ("a.sf2")));
    EXPECT_EQ (synth->getCurrentBankName(), "My Bank");
    EXPECT_EQ (synth->getLoadedSoundfontNames(), (std::vector<std::string> { "Alpha", "My Bank", "Zeta" }));

    // An empty name means the current bank to getSoundfont, but isSoundfontLoaded does not treat
    // it as a loaded name.
    EXPECT_FALSE (synth->isSoundfontLoaded (""));
    EXPECT_EQ (synth->getSoundfont (""), synth->getSoundfont ("My Bank"));
    EXPECT_NE (synth->getSoundfont (""), nullptr);

    // Unloading one bank leaves the slots of others alone.
    ASSERT_TRUE (synth->noteOn (0, "Zeta", 0, 69, 1.0f, 0.0f, -1, 0));
    ASSERT_TRUE (synth->noteOn (1, "My Bank", 0, 69, 1.0f, 0.0f, -1, 0));
    synth->unloadSoundfont ("My Bank");
    EXPECT_TRUE (synth->getVoiceState (0).active);
    // Slot 1 is freed at once, without a release phase, because the bank its note played from is
    // gone.
    EXPECT_FALSE (synth->getVoiceState (1).inUse());
    // When the current bank is unloaded another loaded one takes over; the name becomes empty once
    // none is left.
    EXPECT_EQ (synth->getCurrentBankName(), "Alpha");
    synth->unloadSoundfont ("Alpha");
    synth->unloadSoundfont ("Zeta");
    EXPECT_EQ (synth->getCurrentBankName(), "");
    EXPECT_FALSE (synth->isLoaded());

    // A failed load leaves the name unregistered.
    EXPECT_FALSE (synth->loadSoundfont ("Gone", path ("nothing.sf2")));
    EXPECT_FALSE (synth->isSoundfontLoaded ("Gone"));
}

TEST_F (Fixture, EngineChoiceByExtension)
{
    // The extension is matched without regard to case. No such file exists on disk, since the fake
    // engine does not read one.
    EXPECT_TRUE (synth->loadSoundfont ("Strings", path ("Strings.SFZ")));
    EXPECT_EQ (synth->getEngineType ("Strings"), SynthEngineType::Sfz);
    // An SFZ instrument counts as one preset named after itself. Its name comes back even for
    // index 5, and it has no bank and program numbers to report.
    EXPECT_EQ (synth->getPresetCount ("Strings"), 1);
    EXPECT_EQ (synth->getPresetName ("Strings", 5), "Strings");
    int bank = -1, program = -1;
    EXPECT_FALSE (synth->getPresetBankProgram ("Strings", 0, bank, program));
    const auto presets = synth->getAllPresets ("Strings");
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "Strings");
    // .sfz.bak and a bare "sfz" are read as SoundFont 2 (and fail here).
    EXPECT_FALSE (synth->loadSoundfont ("Bak", writeBank ("x.sfz.bak", Bank {})));
    EXPECT_FALSE (synth->loadSoundfont ("Three", "sfz"));
    std::filesystem::create_directories (path ("folder.sf2"));
    EXPECT_FALSE (synth->loadSoundfont ("Folder", path ("folder.sf2"))) << "a folder is not a bank";
    // The same double extension as "Bak" above, but with a full bank inside: the contents decide
    // success here, and the extension decides the engine.
    EXPECT_TRUE (synth->loadSoundfont ("Bak2", writeBank ("y.sfz.bak")));
    EXPECT_EQ (synth->getEngineType ("Bak2"), SynthEngineType::Sf2);
    // Reloading a name that is in use with a file that fails also drops the instrument loaded
    // before, so "Strings" is no longer loaded afterwards.
    EXPECT_FALSE (synth->loadSoundfont ("Strings", path ("missing.sfz")));
    EXPECT_FALSE (synth->isSoundfontLoaded ("Strings"));
}

TEST_F (Fixture, RepairLoadsBanksWithWrongChunkSizes)
{
    auto bytes = build (standardBank());
    // The tag "sdta" follows its chunk's "LIST" and a 4-byte size, so 8 bytes back is the chunk's
    // start and sdta + 4 below is its size field.
    const std::size_t sdta = findTag (bytes, "sdta") - 8;
    // Offset 4 holds the size of the whole RIFF file. The value 3 poked into the sample chunk is
    // too small even for its own four-letter type, so a reader that trusted these sizes would not
    // reach the presets.
    poke32 (bytes, 4, 99);
    poke32 (bytes, sdta + 4, 3);
    writeFile (path ("broken.sf2"), bytes);
    EXPECT_TRUE (synth->loadSoundfont ("Broken", path ("broken.sf2")));
    EXPECT_EQ (synth->getPresetCount ("Broken"), 3);

    // With the preset chunk renamed there is nothing to repair from, so the load must fail. The
    // two wrong sizes are still in these bytes.
    std::memcpy (bytes.data() + findTag (bytes, "pdta"), "nope", 4);
    writeFile (path ("nopdta.sf2"), bytes);
    EXPECT_FALSE (synth->loadSoundfont ("NoPdta", path ("nopdta.sf2")));
}

TEST_F (Fixture, PresetQueriesAndDefaults)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    EXPECT_EQ (synth->getPresetCount ("Std"), 3);
    EXPECT_EQ (synth->getPresetName (1), "Sine Decay");
    // The bank has three presets, so index 3 is one past the end and gives an empty name.
    EXPECT_EQ (synth->getPresetName ("Std", 3), "");
    EXPECT_EQ (synth->getPresetBankName ("Std", 128, 0), "Kit");
    int bank = 0, program = 0;
    ASSERT_TRUE (synth->getPresetBankProgram ("Std", 2, bank, program));
    EXPECT_EQ (bank, 128);
    EXPECT_EQ (synth->getAllPresets ("").size(), 3u);
    EXPECT_EQ (synth->getPresetCount ("Other"), 0);

    // Starting values that no result can equal, so an output the call left unwritten would fail
    // the checks below.
    float a = -9, d = -9, s = -9, r = -9;
    ASSERT_TRUE (synth->getSf2Defaults ("Std", 1, a, d, s, r));
    EXPECT_NEAR (d, 1.0f, 0.01f);   // 13.31 s to silence = 1 s to the 0.5 sustain
    // Sustain is reported in percent of full level, whereas attack and decay are in seconds.
    EXPECT_NEAR (s, 50.1f, 0.1f);
    EXPECT_NEAR (a, 0.001f, 1e-4f);
    // Kit covers keys 30-50 only; note 60 still reports its first region.
    EXPECT_TRUE (synth->getSf2Defaults ("Std", 2, a, d, s, r));
    EXPECT_FALSE (synth->getSf2Defaults ("Missing", 0, a, d, s, r));

    Bank keyed = standardBank();
    // Generator 40 makes the volume decay depend on the key, and the decay default reported for
    // such a preset is 0. It goes in at the front because generators that follow the sample
    // generator are ignored by the format.
    keyed.instruments[1].zones[1].gens.insert (keyed.instruments[1].zones[1].gens.begin(), gen (40, 100));
    synth->loadSoundfont ("Keyed", writeBank ("k.sf2", keyed));
    ASSERT_TRUE (synth->getSf2Defaults ("Keyed", 1, a, d, s, r));
    EXPECT_EQ (d, 0.0f);

    EXPECT_EQ (Sf2Gains::getGainForSf2 ("SGM-v2.01", 3), 0.0f);
    EXPECT_EQ (Sf2Gains::getGainForSf2 ("Std", -1), 0.0f);
}

TEST_F (Fixture, EnvelopeRulesOfTheFullNoteOn)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    // The instrument's own envelope (all -1) keeps the preset's 1 ms attack;
    // with any value set, attack -1 plays at least 5 ms; attack 0 plays none.
    ASSERT_TRUE (synth->noteOn (0, "", 0, 69, 1.0f, 0.0f, -1, -1, -1, -1, -1, 0, 0));
    // After the pitch offset come attack, decay, sustain, release, gain, MIDI channel and start
    // offset in frames; -1 leaves a value unset. Here attack 0 is a set value, so it must not be
    // read as unset.
    ASSERT_TRUE (synth->noteOn (1, "", 0, 69, 1.0f, 0.0f, 0, -1, -1, -1, -1, 0, 0));
    ASSERT_TRUE (synth->noteOn (2, "", 1, 69, 1.0f, 0.0f, -1, 1.0f, 0.5f, 0.0f, -1, 0, 0));
    ASSERT_TRUE (synth->noteOn (3, "", 1, 69, 1.0f, 0.0f, -1, 1.0f, 1.0f, -1, -1, 0, 0));
    ASSERT_TRUE (synth->noteOn (4, "", 0, 69, 1.0f, 0.0f, -1, -1, -1, 0.5f, -1, 0, 0));
    // Slots 0 to 4 are in use, so entry i describes slot i.
    const auto env = synth->getEnvelopeDebug();
    ASSERT_EQ (env.size(), 5u);
    EXPECT_NEAR (env[0].appAttack, 0.001f, 1e-5f);
    EXPECT_NEAR (env[0].appRelease, 0.3f, 1e-3f);
    EXPECT_FLOAT_EQ (env[4].appAttack, 0.005f);
    EXPECT_FLOAT_EQ (env[4].appRelease, 0.5f);
    EXPECT_FLOAT_EQ (env[1].appAttack, 0.0f);
    // The player counts decay as time to silence, so a requested 1 s down to sustain 0.5 is
    // stretched to 13.31 s. This is the reverse of the conversion in getSf2Defaults.
    EXPECT_NEAR (env[2].appDecay, 13.31f, 0.01f);
    EXPECT_FLOAT_EQ (env[2].appSustain, 0.5f);
    EXPECT_FLOAT_EQ (env[2].appRelease, 0.05f);  // release 0 requested: floor
    EXPECT_FLOAT_EQ (env[3].appDecay, 1.0f);     // sustain 1.0: unchanged
    EXPECT_EQ (env[0].engine, "TSF");
    EXPECT_EQ (env[1].segment, "SUSTAIN");  // no attack, hold or decay
    // Decay passes through unchanged when the sustain is practically silent, as 0.0005 is, and
    // when the decay is unset (-1).
    EXPECT_EQ (SoundfontSynth::compensateSf2Decay (1.0f, 0.0005f), 1.0f);
    EXPECT_EQ (SoundfontSynth::compensateSf2Decay (-1.0f, 0.5f), -1.0f);
}

TEST_F (Fixture, DecayReachesSustainOnTime)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    // Decay 0.5 s to sustain 0.25: the level halves... reaches 0.25 at 0.5 s.
    ASSERT_TRUE (synth->noteOn (0, "", 1, 69, 1.0f, 0.0f, 0.0f, 0.5f, 0.25f, -1, -1, 0, 0));
    // One block is 441 frames or 10 ms, so the levels are read after 250 ms (b == 24), 500 ms (b
    // == 49) and 1 s (b == 99).
    std::vector<float> block (2 * 441);
    float levelAt[3] {};
    for (int b = 0; b < 100; ++b)
    {
        // The note was given no track id, and rendering track 0 is what moves it forward.
        synth->renderTrackStereoInterleaved (0, block.data(), 441);
        if (b == 24) levelAt[0] = synth->getEnvelopeDebug()[0].level;
        if (b == 49) levelAt[1] = synth->getEnvelopeDebug()[0].level;
        if (b == 99) levelAt[2] = synth->getEnvelopeDebug()[0].level;
    }
    // The fall is exponential: after half the decay time the level is the square root of 0.25,
    // which is 0.5. A straight line would be at 0.625.
    EXPECT_NEAR (levelAt[0], 0.5f, 0.01f);   // half way in log terms
    EXPECT_NEAR (levelAt[1], 0.25f, 0.005f);
    EXPECT_FLOAT_EQ (levelAt[2], 0.25f);
}

TEST_F (Fixture, EverySlotPlaysItsOwnChannelUpToTheVoicePool)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    // A dense passage: every slot holds a note at once; none is dropped.
    for (int v = 0; v < SoundfontSynth::kNumVoiceSlots; ++v)
        ASSERT_TRUE (synth->noteOn (v, "", 0, 40 + v % 40, 0.5f, 0.0f, -1, 0)) << v;
    sf2::Player* bank = synth->getSoundfont ("");
    EXPECT_EQ (bank->channelsWithVoices().count(), (std::size_t) SoundfontSynth::kNumVoiceSlots);
    EXPECT_EQ (bank->activeVoiceCount(), SoundfontSynth::kNumVoiceSlots);
    // A slot given a new note releases the old one, which sounds on beside it.
    std::vector<float> out (2 * 441);
    synth->renderTrackStereoInterleaved (0, out.data(), 441);
    synth->noteOff (7);
    ASSERT_TRUE (synth->noteOn (7, "", 0, 60, 0.5f, 0.0f, -1, 0));
    // One more than the number of slots: the released note of slot 7 still sounds next to the new
    // one.
    EXPECT_EQ (bank->activeVoiceCount(), SoundfontSynth::kNumVoiceSlots + 1);
    EXPECT_FALSE (synth->noteOn (300, "", 0, 60, 0.5f, 0.0f, -1, 0));
}

// A controller sent on a MIDI channel while nothing sounds is held for the
// notes that start there later; notes of other MIDI channels do not get it.
TEST_F (Fixture, ControllersSentWithNoNoteSoundingReachTheNextNote)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    sf2::Player* bank = synth->getSoundfont ("Std");
    synth->sendMidiCC (3, 64, 127);  // sustain pedal down, nothing sounding
    ASSERT_TRUE (synth->noteOn (0, "", 0, 60, 0.8f, 0.0f, -1, -1, -1, -1, -1, 3, 0));
    ASSERT_TRUE (synth->noteOn (1, "", 0, 64, 0.8f, 0.0f, -1, -1, -1, -1, -1, 5, 0));
    std::vector<float> out (2 * 441);
    synth->renderTrackStereoInterleaved (0, out.data(), 441);
    // Slot 0 plays on MIDI channel 3, where the pedal is down, and slot 1 on channel 5, where no
    // pedal was sent. The same note-off must therefore hold the first and release the second.
    synth->noteOff (0);
    synth->noteOff (1);
    // Looks up the slot's channel anew on each call and returns the first voice playing there.
    // With no such voice it returns a default VoiceInfo, so playing is checked before the segment
    // means anything.
    auto voiceOf = [&] (int slot) {
        for (int i = 0; i < bank->voiceCount(); ++i)
            if (bank->voicePlaying (i) && bank->voiceChannel (i) == synth->getVoiceState (slot).channel)
                return bank->voiceInfo (i);
        return sf2::VoiceInfo {};
    };
    EXPECT_TRUE (voiceOf (0).playing);
    EXPECT_NE (voiceOf (0).segment, sf2::EnvSegment::release) << "held by the pedal";
    EXPECT_EQ (voiceOf (1).segment, sf2::EnvSegment::release);
    synth->sendMidiCC (3, 64, 0);
    EXPECT_EQ (voiceOf (0).segment, sf2::EnvSegment::release) << "pedal up reaches the released note";

    // A channel a note of MIDI channel 3 left behind carries nothing over.
    synth->sendMidiCC (3, 64, 127);
    synth->allNotesOffQuick();
    // This note may get a player channel that a channel 3 note used before. It belongs to MIDI
    // channel 6, so the pedal just pressed on channel 3 must not keep it from releasing.
    ASSERT_TRUE (synth->noteOn (2, "", 0, 60, 0.8f, 0.0f, -1, -1, -1, -1, -1, 6, 0));
    synth->renderTrackStereoInterleaved (0, out.data(), 441);
    synth->noteOff (2);
    EXPECT_EQ (voiceOf (2).segment, sf2::EnvSegment::release);
}

// A track's bank number makes its preset a program of that bank.
TEST_F (Fixture, PresetChoiceByBankAndProgram)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    EXPECT_EQ (synth->presetForChoice ("Std", 0, 1), 1);    // bank 0 program 1: "Sine Decay"
    EXPECT_EQ (synth->presetForChoice ("Std", 128, 0), 2);  // the kit, third in the list
    EXPECT_EQ (synth->presetForChoice ("Std", -1, 2), 2);   // no bank: a position
    EXPECT_EQ (synth->presetForChoice ("Std", 5, 1), 1);    // no such program: a position
    // An unknown bank name gives preset 0, not an error value.
    EXPECT_EQ (synth->presetForChoice ("Nope", 128, 0), 0);
    // On the drum channel a kit chosen from the list plays as it is.
    ASSERT_TRUE (synth->noteOn (0, "", 2, 40, 0.8f, 0.0f, 9, 0));
    EXPECT_EQ (synth->getSoundfont ("")->channelPresetIndex (synth->getVoiceState (0).channel), 2);
}

TEST_F (Fixture, PitchTuningClampAndDrumChannel)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    // The pitch offset is in cents: 12000 would be 120 semitones, and the channel's tuning stops
    // at 96.
    ASSERT_TRUE (synth->noteOn (0, "", 0, 20, 1.0f, 12000.0f, -1, 0));
    sf2::Player* bank = synth->getSoundfont ("Std");
    const int ch = synth->getVoiceState (0).channel;
    EXPECT_FLOAT_EQ (bank->channelTuning (ch), 96.0f);
    synth->setVoicePitch (0, -250.0f);
    // A new pitch replaces the old offset instead of adding to it, so -250 cents gives -2.5
    // semitones.
    EXPECT_FLOAT_EQ (bank->channelTuning (ch), -2.5f);

    // MIDI channel 9 is the drum channel: preset 0 is taken as program 0 of bank 128, which is the
    // kit at list index 2.
    ASSERT_TRUE (synth->noteOn (1, "", 0, 40, 1.0f, 0.0f, 9, 0));
    const int drum = synth->getVoiceState (1).channel;
    EXPECT_EQ (bank->channelBank (drum), 128);
    EXPECT_EQ (bank->channelPresetIndex (drum), 2);
    ASSERT_TRUE (synth->noteOn (2, "", 1, 40, 1.0f, 0.0f, 9, 0));  // no bank-128 preset 1: unchanged
    EXPECT_EQ (bank->channelPresetIndex (synth->getVoiceState (2).channel), 0);
}

TEST_F (Fixture, PerTrackRenderPlacesAndFadesFreshNotes)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    // Attack 0 and a start offset of 100 frames, so whatever rise is heard after frame 100 comes
    // from the synth's own fade-in.
    ASSERT_TRUE (synth->noteOn (0, "", 0, 69, 1.0f, 0.0f, 0.0f, -1, -1, -1, -1, 0, 100));
    synth->setVoiceTrackId (0, 3);
    // A reference: the same note rendered straight from a bank of its own.
    SoundfontSynth ref;
    ref.setSampleRate (44100.0f);
    ref.loadSoundfont ("Std", path ("std.sf2"));
    // Offset 0 and the same envelope: frame k of this reference matches frame 100 + k of the track
    // render, apart from the fade.
    ref.noteOn (0, "", 0, 69, 1.0f, 0.0f, 0.0f, -1, -1, -1, -1, 0, 0);
    std::vector<float> expected (2 * 512);
    ref.render (expected.data(), 512, 2);

    const auto out = renderTrack (3, 256);
    for (int f = 0; f < 100; ++f)
        ASSERT_EQ (out[2 * (std::size_t) f], 0.0f) << f;
    for (int f = 100; f < 256; ++f)
    {
        // The fade is counted from the note's first frame, not from the block's: f = 100 gives
        // gain 0, f = 166 gives 66 / 132 = 0.5, and from f = 232 on the note is at full level.
        const int k = f - 100;
        const float g = k < 132 ? (float) k / 132.0f : 1.0f;
        ASSERT_NEAR (out[2 * (std::size_t) f], expected[2 * (std::size_t) k] * g, 1e-6f) << f;
    }
    const auto next = renderTrack (3, 256);
    // Both counters are used up in the first block, as the 156 frames played there cover the whole
    // 132-frame fade. A leftover would delay or fade the note again in a later block.
    EXPECT_EQ (synth->getVoiceState (0).startOffsetSamples, 0);
    EXPECT_EQ (synth->getVoiceState (0).fadeInSamplesRemaining, 0);
    // The first block played 256 - 100 = 156 frames of the note, so the second goes on at
    // reference frame 156 without a gap.
    for (int f = 0; f < 256; ++f)
        ASSERT_NEAR (next[2 * (std::size_t) f], expected[2 * (std::size_t) (f + 156)], 1e-6f);
    // Other tracks hear nothing; out-of-range arguments are refused.
    const auto other = renderTrack (4, 64);
    EXPECT_TRUE (std::all_of (other.begin(), other.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_FALSE (synth->renderTrackStereoInterleaved (3, expected.data(), 0));

    ASSERT_TRUE (synth->noteOn (1, "", 0, 69, 1.0f, 0.0f, 0.0f, -1, -1, -1, -1, 0, 500));
    synth->setVoiceTrackId (1, 5);
    const auto late = renderTrack (5, 256);
    // An offset of 500 lies past this 256-frame block and is cut to the block's last frame, not
    // carried over. Frame 255 is left out of the silence check because the note may start there.
    for (int f = 0; f < 255; ++f)
        ASSERT_EQ (late[2 * (std::size_t) f], 0.0f);
    EXPECT_EQ (synth->getVoiceState (1).startOffsetSamples, 0);
}

TEST_F (Fixture, WholeRenderGainMonoMixAndArguments)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    synth->noteOn (0, "", 0, 69, 1.0f, 0.0f, -1, 0);
    // Controller 10 is pan. Moving it off centre makes left and right differ, so the mono check
    // below tests a real mix.
    synth->sendVoiceCC (0, 10, 20);
    SoundfontSynth mono;
    mono.setSampleRate (44100.0f);
    mono.loadSoundfont ("Std", path ("std.sf2"));
    mono.noteOn (0, "", 0, 69, 1.0f, 0.0f, -1, 0);
    mono.sendVoiceCC (0, 10, 20);
    // The bare player, given the same preset, pan, envelope and note by hand, supplies the
    // unscaled level to compare with.
    auto direct = sf2::Player::loadFile (path ("std.sf2"));
    direct->channelSetPresetIndex (0, 0);
    direct->channelMidiControl (0, 10, 20);
    // Four times -1 leaves the preset's own envelope in force, as the short noteOn does.
    direct->channelSetAdsr (0, -1, -1, -1, -1);
    direct->channelNoteOn (0, 69, 1.0f);

    // The 7.0 in the mono buffer would show up in the first block if render added to its output
    // instead of overwriting it.
    std::vector<float> st (2 * 600), mn (600, 7.0f), engine (2 * 600);
    for (int b = 0; b < 5; ++b)
    {
        synth->render (st.data(), 600, 2);
        mono.render (mn.data(), 600, 1);
        direct->render (engine.data(), 600, false);
        for (int f = 0; f < 600; ++f)
        {
            // The whole render is the player's output times 0.25; the mono version is the average
            // of left and right, not their sum.
            ASSERT_NEAR (st[2 * (std::size_t) f], engine[2 * (std::size_t) f] * 0.25f, 1e-6f);
            ASSERT_NEAR (mn[(std::size_t) f], 0.5f * (st[2 * (std::size_t) f] + st[2 * (std::size_t) f + 1]), 1e-6f);
        }
    }
    // Zero frames, zero channels and a null buffer must each return without writing a sample.
    std::vector<float> untouched (512, 3.0f);
    synth->render (untouched.data(), 0, 2);
    synth->render (untouched.data(), 256, 0);
    synth->render (nullptr, 256, 2);
    EXPECT_TRUE (std::all_of (untouched.begin(), untouched.end(), [] (float x) { return x == 3.0f; }));
}

TEST_F (Fixture, RendersAndNoteEventsDoNotAllocate)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    synth->loadSoundfont ("Pad", path ("Pad.sfz"));
    // Room for 8192 stereo frames, the largest block rendered below.
    std::vector<float> out (2 * 8192);
    int ids[300];
    // Both banks play a note before counting begins, so work done once for a bank's first note
    // stays out of the count.
    synth->noteOn (0, "Std", 0, 60, 1.0f, 0.0f, -1, -1, -1, -1, -1, 0, 0);
    synth->noteOn (1, "Pad", 0, 60, 1.0f, 0.0f, -1, -1, -1, -1, -1, 0, 0);
    // A name past the short-string room: a fresh slot takes it without allocating.
    const std::string longName (200, 'L');
    synth->loadSoundfont (longName, writeBank ("long.sf2"));
    synth->noteOn (4, longName, 0, 60, 1.0f, 0.0f, -1, -1, -1, -1, -1, 0, 0); // the bank's first note
    // One character more than a slot can store. The note is refused below, since keeping the name
    // would need an allocation.
    const std::string tooLong (SoundfontSynth::kMaxVoiceBankName + 1, 'X');
    synth->loadSoundfont (tooLong, writeBank ("toolong.sf2"));
    // The fake records calls inside the counted part; without this room its own growth would be
    // blamed on the synth.
    sfz->calls.reserve (1000);
    zibrotest::ScopedAllocationCounter counter;
    EXPECT_TRUE (synth->noteOn (5, longName, 0, 62, 1.0f, 0.0f, -1, -1, -1, -1, -1, 0, 0));
    EXPECT_FALSE (synth->noteOn (6, tooLong, 0, 62, 1.0f, 0.0f, -1, -1, -1, -1, -1, 0, 0));
    synth->noteOff (5);
    for (int b = 0; b < 8; ++b)
    {
        // Slots 0 and 1 are taken over while their notes may still sound, so the count covers
        // retriggering as well as plain starts.
        synth->noteOn (0, "Std", 0, 60 + b, 1.0f, 3.0f, -1, -1, -1, -1, 0.8f, 0, 17);
        synth->noteOn (1, "Pad", 0, 60 + b, 1.0f, 3.0f, -1, -1, -1, -1, 0.8f, 0, 17);
        synth->setVoiceTrackId (0, 1);
        synth->setVoicePitch (0, 12.5f);
        synth->sendMidiCC (0, 1, 30);
        // Writes the ids into the caller's array, unlike getActiveTrackIds, whose std::set would
        // allocate.
        const int n = synth->collectActiveTrackIds (ids, 300);
        for (int i = 0; i < n; ++i)
            synth->renderTrackStereoInterleaved (ids[i], out.data(), b == 3 ? 8192 : 256);
        synth->cleanupReleasingVoices();
        synth->render (out.data(), b == 5 ? 5000 : 256, 2);
        synth->noteOff (0);
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_F (Fixture, SfzNotesControllersAndPitch)
{
    synth->loadSoundfont ("Pad", path ("Pad.sfz"));
    // Decay and sustain set, attack and release left to the instrument.
    ASSERT_TRUE (synth->noteOn (4, "Pad", 0, 60, 0.7f, 25.0f, -1, 2.0f, 0.5f, -1, 0.8f, 0, 7));
    // A reference to the live list: it follows the clear() below, after which indices start at 0
    // again.
    const auto& c = sfz->calls;
    ASSERT_EQ (c.size(), 1u);
    EXPECT_EQ (c[0].what, "on");
    EXPECT_EQ (c[0].delay, 7);
    // 25 cents above key 60 reach the engine as the fractional note 60.25.
    EXPECT_FLOAT_EQ (c[0].a, 60.25f);
    // Negative means unset, so the engine keeps the instrument's own attack and release while
    // decay and sustain are replaced.
    EXPECT_LT (c[0].shape.attack, 0.0f);
    EXPECT_FLOAT_EQ (c[0].shape.decay, 2.0f);
    EXPECT_FLOAT_EQ (c[0].shape.sustain, 0.5f);
    EXPECT_LT (c[0].shape.release, 0.0f);
    EXPECT_FLOAT_EQ (c[0].shape.gain, 0.8f);

    sfz->calls.clear();
    synth->sendMidiCC (0, 1, 64);
    ASSERT_EQ (c.size(), 1u);
    // The engine takes controller values from 0 to 1, so 64 of 127 arrives as about 0.504.
    EXPECT_FLOAT_EQ (c[0].b, 64.0f / 127.0f);
    synth->setVoicePitch (4, 12000.0f);
    // Here 12000 cents go through as 120 semitones, without the limit of 96 that SF2 channels
    // have. The slot's pitch becomes 60 + 120 = 180, the earlier 25 cents being replaced.
    EXPECT_FLOAT_EQ (c[1].b, 120.0f);
    EXPECT_FLOAT_EQ (synth->getVoiceState (4).pitch, 180.0f);
    synth->noteOff (4);
    EXPECT_EQ (c[2].what, "off");
    EXPECT_TRUE (synth->getVoiceState (4).releasing);
    // A released slot is freed only by cleanupReleasingVoices, and only once the engine reports no
    // sounding voices; before that its release tail would still be audible.
    sfz->activeVoices = 1;
    synth->cleanupReleasingVoices();
    EXPECT_TRUE (synth->getVoiceState (4).releasing);
    sfz->activeVoices = 0;
    synth->cleanupReleasingVoices();
    EXPECT_FALSE (synth->getVoiceState (4).inUse());
}

TEST_F (Fixture, SfzNoteIsNamedByTheKeyItsPitchRoundsTo)
{
    // 60 minus 70 cents sounds nearest key 59: its retuning and release name
    // that key, wherever the pitch has moved since.
    synth->loadSoundfont ("Pad", path ("Pad.sfz"));
    ASSERT_TRUE (synth->noteOn (2, "Pad", 0, 60, 0.7f, -70.0f, -1, 0));
    const auto& c = sfz->calls;
    ASSERT_EQ (c.size(), 1u);
    EXPECT_FLOAT_EQ (c[0].a, 59.3f);
    synth->setVoicePitch (2, 20.0f);
    ASSERT_EQ (c.size(), 2u);
    EXPECT_EQ (c[1].what, "tune");
    EXPECT_FLOAT_EQ (c[1].a, 59.0f);
    // The new pitch is 60 + 0.20 = 60.2, but the engine knows the note as key 59, so the retuning
    // sent is 60.2 - 59 = 1.2 semitones.
    EXPECT_NEAR (c[1].b, 1.2f, 1e-5f);
    synth->noteOff (2);
    ASSERT_EQ (c.size(), 3u);
    EXPECT_EQ (c[2].what, "off");
    EXPECT_FLOAT_EQ (c[2].a, 59.0f);
}

TEST_F (Fixture, MidiControllersReachChannelsExceptPerNoteOnes)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    synth->noteOn (0, "", 0, 69, 1.0f, 0.0f, -1, 0);
    sf2::Player* bank = synth->getSoundfont ("");
    std::vector<float> before (2 * 256), after (2 * 256);
    synth->render (before.data(), 256, 2);
    // Controller 7 is volume, one of those kept per note: sent for the whole MIDI channel it must
    // not change a sounding note. The same value sent with sendVoiceCC further down does.
    synth->sendMidiCC (0, 7, 10);
    synth->render (after.data(), 256, 2);
    float peakBefore = 0, peakAfter = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        peakBefore = std::max (peakBefore, std::abs (before[i]));
        peakAfter = std::max (peakAfter, std::abs (after[i]));
    }
    EXPECT_GT (peakAfter, peakBefore * 0.9f);
    synth->sendVoiceCC (0, 7, 10);
    synth->render (after.data(), 512 / 2, 2);
    // Overwrites the block before it, so the peak is taken from the second block after the volume
    // change.
    synth->render (after.data(), 512 / 2, 2);
    float quiet = 0;
    for (float x : after)
        quiet = std::max (quiet, std::abs (x));
    // Volume 10 of 127 taken linearly would leave about 0.079 of a steady peak, so passing this
    // limit needs a steeper curve.
    EXPECT_LT (quiet, peakBefore * 0.05f);
    (void) bank;
}

TEST_F (Fixture, ReleasedNotesOfAMovedSlotPlayOutAndEnd)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    ASSERT_TRUE (synth->noteOn (0, "", 0, 69, 1.0f, 0.0f, 0.0f, -1, -1, 0.2f, -1, 0, 0));
    synth->setVoiceTrackId (0, 2);
    std::vector<float> out (2 * 441);
    synth->renderTrackStereoInterleaved (2, out.data(), 441);
    synth->noteOff (0);
    // Read after the note-off: a releasing slot still holds its channel. It is needed to find the
    // old voice once the slot has moved on.
    const int oldChannel = synth->getVoiceState (0).channel;
    // The slot takes a new note on another channel; the old one is orphaned.
    ASSERT_TRUE (synth->noteOn (0, "", 0, 72, 1.0f, 0.0f, 0.0f, -1, -1, 0.2f, -1, 0, 0));
    synth->setVoiceTrackId (0, 2);
    EXPECT_NE (synth->getVoiceState (0).channel, oldChannel);
    // Ends the new note, which leaves the released one on the old channel as the reason track 2
    // still has something to play.
    synth->noteOffQuick (0);
    sf2::Player* bank = synth->getSoundfont ("");
    EXPECT_TRUE (bank->channelHasVoices (oldChannel));
    // The track has to stay listed although its slot moved on; a host that renders just the listed
    // tracks would otherwise cut the release short.
    EXPECT_EQ (synth->getActiveTrackIds(), (std::set<int> { 2 }));
    // At most 30 blocks, or 300 ms, which is enough for the 0.2 s release and keeps a voice that
    // never ends from hanging the test.
    for (int b = 0; b < 30 && bank->activeVoiceCount() > 0; ++b)
        synth->renderTrackStereoInterleaved (2, out.data(), 441);
    EXPECT_EQ (bank->activeVoiceCount(), 0);
    EXPECT_TRUE (synth->getActiveTrackIds().empty());
}

namespace
{
// Two layers over the whole key range with envelopes of their own, split by
// velocity at 64 with one layer covering both halves: the way GM pianos stack.
Bank layeredBank()
{
    Bank b;
    b.samples.push_back (sineSample ("sine440", 100, 400, 44000, 69));
    Instrument layers { "Layers", {} };
    auto layer = [] (int velLo, int velHi, double attack, double decay, int sustainCb, double release) {
        // The SoundFont format wants the key range (43) and velocity range (44) first and the
        // sample (53) last. Sustain (37) is given as centibels below full level, so 100 means 10
        // dB down, a level of about 0.316.
        return Zone { { range (43, 0, 127), range (44, velLo, velHi), gen (34, secondsToTimecents (attack)),
                        gen (36, secondsToTimecents (decay)), gen (37, sustainCb),
                        gen (38, secondsToTimecents (release)), gen (54, 1), gen (53, 0) } };
    };
    layers.zones.push_back (layer (0, 127, 0.03, 2.0, 100, 0.2));
    // Together with the layer above and the one below, any velocity starts exactly two voices: 0
    // to 127 always sounds, joined by either 0 to 63 or 64 to 127.
    layers.zones.push_back (layer (0, 63, 0.15, 4.0, 200, 0.6));
    layers.zones.push_back (layer (64, 127, 0.45, 8.0, 60, 1.5));
    b.instruments = { layers };
    b.presets.push_back ({ "Layered", 0, 0, { { { gen (41, 0) } } } });
    return b;
}

struct Applied
{
    float attack, decay, sustain, release;
    // Attack alone is enough to order the voices, as the three layers have different attacks.
    // After sorting, the same index means the same layer in two lists.
    bool operator< (const Applied& o) const { return attack < o.attack; }
};

// Voices on `channel` started at or after start order `from`.
std::vector<Applied> voicesOnChannel (const sf2::Player& player, int channel, std::uint32_t from = 0)
{
    std::vector<Applied> list;
    // With `from` set to nextPlayIndex() taken just before a note, older voices still playing on
    // the channel are left out.
    for (int i = 0; i < player.voiceCount(); ++i)
        if (player.voicePlaying (i) && player.voiceChannel (i) == channel && player.voicePlayIndex (i) >= from)
        {
            const auto info = player.voiceInfo (i);
            list.push_back ({ info.attack, info.decay, info.sustain, info.release });
        }
    std::sort (list.begin(), list.end());
    return list;
}
} // namespace

TEST_F (Fixture, EveryLayerKeepsItsOwnEnvelopeUnlessTheTrackSetsOne)
{
    synth->loadSoundfont ("Layers", writeBank ("layers.sf2", layeredBank()));
    sf2::Player* player = synth->getSoundfont ("Layers");
    ASSERT_NE (player, nullptr);
    // One velocity on each side of the split at 64, so both pairs of layers are played.
    for (float velocity : { 0.3f, 0.9f })
    {
        // The player's own reading of the preset, on a channel the front end does not touch.
        const std::uint32_t from = player->nextPlayIndex();
        player->channelNoteOn (63, 60, velocity);
        const auto own = voicesOnChannel (*player, 63, from);
        ASSERT_EQ (own.size(), 2u);
        // Equal attacks would make the sorted order, and so the pairing by index below,
        // meaningless.
        EXPECT_NE (own[0].attack, own[1].attack);

        ASSERT_TRUE (synth->noteOn (0, "Layers", 0, 60, velocity, 0.0f, -1, -1, -1, -1, -1, 0, 0));
        const auto viaTrack = voicesOnChannel (*player, synth->getVoiceState (0).channel);
        ASSERT_EQ (viaTrack.size(), own.size());
        for (std::size_t i = 0; i < own.size(); ++i)
        {
            // Compared exactly: with nothing set on the track the envelope values must pass
            // through untouched, not be converted and back.
            EXPECT_EQ (viaTrack[i].attack, own[i].attack) << "velocity " << velocity << " layer " << i;
            EXPECT_EQ (viaTrack[i].decay, own[i].decay);
            EXPECT_EQ (viaTrack[i].sustain, own[i].sustain);
            EXPECT_EQ (viaTrack[i].release, own[i].release);
        }

        // An envelope set on the track shapes every layer alike.
        ASSERT_TRUE (synth->noteOn (1, "Layers", 0, 60, velocity, 0.0f, 0.2f, 1.0f, 0.5f, 0.3f, -1, 0, 0));
        for (const auto& v : voicesOnChannel (*player, synth->getVoiceState (1).channel))
        {
            EXPECT_FLOAT_EQ (v.attack, 0.2f);
            EXPECT_NEAR (v.decay, 13.31f, 0.01f);
            EXPECT_FLOAT_EQ (v.sustain, 0.5f);
            EXPECT_FLOAT_EQ (v.release, 0.3f);
        }
        synth->allNotesOffQuick();
        // The front end knows nothing of channel 63, so its notes have to be stopped on the player
        // directly before the next velocity.
        player->channelSoundsOffAll (63);
    }
}

TEST_F (Fixture, HeldNotesThatFellSilentKeepTheirSlotsAndEveryNoteStarts)
{
    synth->loadSoundfont ("Std", writeBank ("std.sf2"));
    // 128 held hits of the unlooped kit (key 50 plays its sine 19 semitones
    // down: 2.7 s of sound): every one starts, more than 64 at once.
    for (int v = 0; v < 128; ++v)
        ASSERT_TRUE (synth->noteOn (v, "", 2, 50, 0.8f, 0.0f, -1, -1, -1, -1, -1, 0, 0)) << v;
    std::vector<float> out (2 * 441);
    // 320 blocks of 10 ms make 3.2 s, longer than the 2.7 s the samples last, so the voices end by
    // themselves.
    for (int b = 0; b < 320; ++b)
        synth->renderTrackStereoInterleaved (0, out.data(), 441);
    ASSERT_EQ (synth->getSoundfont ("")->activeVoiceCount(), 0);
    // Their sound has ended though no note-off came: new notes get channels
    // of their own; the silent ones keep their slots until released.
    for (int v = 128; v < 256; ++v)
        ASSERT_TRUE (synth->noteOn (v, "", 2, 50, 0.8f, 0.0f, -1, -1, -1, -1, -1, 0, 0)) << v;
    // A slot follows its note, not the sound: without a note-off it stays active even when its
    // voice has run out.
    EXPECT_TRUE (synth->getVoiceState (0).active);
    synth->noteOff (0);
    // Releasing the silent slot 0 must not reach the newer note in slot 128, which has a channel
    // of its own.
    EXPECT_TRUE (synth->getVoiceState (128).active);
}
