// The front end on banks nobody here made: the General MIDI banks Debian ships
// (FluidR3_GM, TimGM6mb, MuseScore_General_Lite as SF3 with an unpadded sample
// chunk, the AVL drum kits, the 135 MB OPL-3 bank). Each test skips a bank
// that is not installed; preset lists are checked against libfluidsynth when
// it is linked, and a GM drum kit converted to SFZ by polyphone must sound
// through a track.

#include "sampler/SfizzEngineAdapter.h"
#include "sampler/SoundfontSynth.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#if ZIBRO_TEST_WITH_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace
{
struct RealBank
{
    const char* name;
    const char* path;
};

const RealBank kBanks[] = {
    { "FluidR3_GM", "/usr/share/sounds/sf2/FluidR3_GM.sf2" },
    { "TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2" },
    { "MuseScore_General_Lite", "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3" },
    { "Black_Pearl_4_LV2", "/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2" },
    { "OPL-3_FM_128M", "/usr/share/sounds/sf2/OPL-3_FM_128M.sf2" },
};

using PresetKey = std::tuple<int, int, std::string>;  // bank, program, name

std::vector<PresetKey> sortedPresets (const SoundfontSynth& synth, const std::string& name)
{
    std::vector<PresetKey> list;
    for (const auto& p : synth.getAllPresets (name))
        list.emplace_back (p.bank, p.program, p.name);
    std::sort (list.begin(), list.end());
    return list;
}

#if ZIBRO_TEST_WITH_FLUIDSYNTH
// FluidSynth's own preset list of a bank, samples left unloaded.
std::vector<PresetKey> fluidSynthPresets (const std::string& path)
{
    std::vector<PresetKey> list;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint (settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint (settings, "synth.reverb.active", 0);
    fluid_settings_setint (settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth (settings);
    const int id = fluid_synth_sfload (synth, path.c_str(), 0);
    if (id != FLUID_FAILED)
    {
        fluid_sfont_t* font = fluid_synth_get_sfont_by_id (synth, id);
        fluid_sfont_iteration_start (font);
        while (fluid_preset_t* p = fluid_sfont_iteration_next (font))
            list.emplace_back (fluid_preset_get_banknum (p), fluid_preset_get_num (p), fluid_preset_get_name (p));
    }
    delete_fluid_synth (synth);
    delete_fluid_settings (settings);
    std::sort (list.begin(), list.end());
    return list;
}
#endif

struct Applied
{
    float attack, decay, sustain, release;
    bool operator< (const Applied& o) const
    {
        return std::tie (attack, decay, sustain, release) < std::tie (o.attack, o.decay, o.sustain, o.release);
    }
};

// Voices on `channel` started at or after start order `from`: voices of an
// earlier case still fading from their quick stop are left out.
std::vector<Applied> voicesOnChannel (const sf2::Player& player, int channel, std::uint32_t from)
{
    std::vector<Applied> list;
    for (int i = 0; i < player.voiceCount(); ++i)
        if (player.voicePlaying (i) && player.voiceChannel (i) == channel && player.voicePlayIndex (i) >= from)
        {
            const auto info = player.voiceInfo (i);
            list.push_back ({ info.attack, info.decay, info.sustain, info.release });
        }
    std::sort (list.begin(), list.end());
    return list;
}

bool haveCommand (const char* name)
{
    return std::system ((std::string ("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}
} // namespace

TEST (RealBanks, LoadAndListThePresetsFluidSynthLists)
{
    int tried = 0;
    for (const auto& bank : kBanks)
    {
        if (! std::filesystem::exists (bank.path))
            continue;
        ++tried;
        SCOPED_TRACE (bank.name);
        SoundfontSynth synth;
        ASSERT_TRUE (synth.loadSoundfont (bank.name, bank.path));
        const auto ours = sortedPresets (synth, bank.name);
        EXPECT_FALSE (ours.empty());
        // 16-bit frames (SF3 decoded to them), the pool sized once.
        const auto& data = synth.getSoundfont (bank.name)->data();
        EXPECT_FALSE (data.pool16.empty());
        EXPECT_EQ (data.pool16.capacity(), data.pool16.size());
#if ZIBRO_TEST_WITH_FLUIDSYNTH
        EXPECT_EQ (ours, fluidSynthPresets (bank.path));
#endif
        // A bank plays: a note of its first preset starts voices.
        ASSERT_TRUE (synth.noteOn (0, bank.name, 0, 60, 0.8f, 0.0f, -1, -1, -1, -1, -1, 0, 0));
        EXPECT_GT (synth.getSoundfont (bank.name)->activeVoiceCount(), 0);
    }
    if (tried == 0)
        GTEST_SKIP() << "no SoundFont banks installed";
}

TEST (RealBanks, EveryLayerOfAPresetKeepsItsOwnEnvelope)
{
    struct Case
    {
        const char* bank;
        int program, key;
        float velocity;
    };
    // Multi-layer presets: TimGM6mb's piano stacks layers with attacks from
    // 1 ms to 0.45 s, the SF3 and FluidR3 pianos stack stereo and velocity layers.
    const Case cases[] = {
        { "TimGM6mb", 0, 48, 0.8f }, { "TimGM6mb", 0, 48, 0.3f }, { "TimGM6mb", 48, 60, 0.8f },
        { "MuseScore_General_Lite", 0, 60, 0.8f }, { "MuseScore_General_Lite", 0, 36, 0.4f },
        { "FluidR3_GM", 0, 60, 0.8f }, { "FluidR3_GM", 48, 67, 0.6f },
    };
    int tried = 0;
    for (const auto& bank : kBanks)
    {
        if (! std::filesystem::exists (bank.path))
            continue;
        SoundfontSynth synth;
        bool loaded = false;
        for (const auto& c : cases)
        {
            if (std::string (c.bank) != bank.name)
                continue;
            if (! loaded)
            {
                loaded = synth.loadSoundfont (bank.name, bank.path);
                ASSERT_TRUE (loaded);
            }
            ++tried;
            SCOPED_TRACE (std::string (c.bank) + " program " + std::to_string (c.program) + " key "
                          + std::to_string (c.key) + " velocity " + std::to_string (c.velocity));
            sf2::Player* player = synth.getSoundfont (bank.name);
            const int preset = player->presetIndex (0, c.program);
            ASSERT_GE (preset, 0);
            // The player's own reading, on a channel the front end has not used.
            player->channelSetPresetIndex (63, preset);
            std::uint32_t from = player->nextPlayIndex();
            player->channelNoteOn (63, c.key, c.velocity);
            const auto own = voicesOnChannel (*player, 63, from);
            ASSERT_FALSE (own.empty());

            from = player->nextPlayIndex();
            ASSERT_TRUE (synth.noteOn (0, bank.name, preset, c.key, c.velocity, 0.0f, -1, -1, -1, -1, -1, 0, 0));
            const auto viaTrack = voicesOnChannel (*player, synth.getVoiceState (0).channel, from);
            ASSERT_EQ (viaTrack.size(), own.size());
            for (std::size_t i = 0; i < own.size(); ++i)
            {
                EXPECT_EQ (viaTrack[i].attack, own[i].attack) << "layer " << i;
                EXPECT_EQ (viaTrack[i].decay, own[i].decay) << "layer " << i;
                EXPECT_EQ (viaTrack[i].sustain, own[i].sustain) << "layer " << i;
                EXPECT_EQ (viaTrack[i].release, own[i].release) << "layer " << i;
            }

            // The user's envelope on the track shapes every layer alike.
            from = player->nextPlayIndex();
            ASSERT_TRUE (synth.noteOn (1, bank.name, preset, c.key, c.velocity, 0.0f, 0.12f, 0.8f, 0.4f, 0.7f, -1, 0, 0));
            const auto user = voicesOnChannel (*player, synth.getVoiceState (1).channel, from);
            ASSERT_EQ (user.size(), own.size());
            for (const auto& v : user)
            {
                EXPECT_FLOAT_EQ (v.attack, 0.12f);
                EXPECT_FLOAT_EQ (v.decay, SoundfontSynth::compensateSf2Decay (0.8f, 0.4f));
                EXPECT_FLOAT_EQ (v.sustain, 0.4f);
                EXPECT_FLOAT_EQ (v.release, 0.7f);
            }
            synth.allNotesOffQuick();
            player->channelSoundsOffAll (63);
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "none of the layered banks is installed";
}

TEST (RealBanks, GeneralMidiDrumKitConvertedToSfzSoundsThroughATrack)
{
    const std::string source = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (! std::filesystem::exists (source) || ! haveCommand ("polyphone") || ! haveCommand ("xvfb-run"))
        GTEST_SKIP() << "TimGM6mb, polyphone or xvfb-run not installed";
    zibrotest::ScopedTempHome home;  // polyphone keeps settings in HOME, and its lock in TMPDIR
    const auto dir = home.root() / "sfz";
    const auto scratch = home.root() / "tmp";
    std::filesystem::create_directories (dir);
    std::filesystem::create_directories (scratch);
    const std::string cmd = "TMPDIR='" + scratch.string() + "' xvfb-run -a polyphone -3 -i '" + source + "' -d '"
                            + dir.string() + "' -o tim >/dev/null 2>&1";
    ASSERT_EQ (std::system (cmd.c_str()), 0);
    const auto kit = dir / "tim" / "Standard.sfz";
    ASSERT_TRUE (std::filesystem::exists (kit));

    // The kit's keys, from its regions (the conversion writes lokey/hikey pairs).
    std::ifstream in (kit);
    std::stringstream text;
    text << in.rdbuf();
    const std::string sfz = text.str();
    ASSERT_NE (sfz.find ("lochan=10"), std::string::npos);
    std::set<int> keys;
    const std::regex range ("lokey=(\\d+) hikey=(\\d+)");
    for (auto it = std::sregex_iterator (sfz.begin(), sfz.end(), range); it != std::sregex_iterator(); ++it)
        for (int k = std::stoi ((*it)[1]); k <= std::stoi ((*it)[2]); ++k)
            keys.insert (k);
    ASSERT_GE (keys.size(), 40u);

    SoundfontSynth synth { std::make_unique<SfizzEngineAdapter>() };
    synth.setSampleRate (44100.0f);
    ASSERT_TRUE (synth.loadSoundfont ("Standard", kit.string()));
    std::vector<float> out (2 * 512);
    std::vector<int> silent;
    for (int key : keys)
    {
        ASSERT_TRUE (synth.noteOn (0, "Standard", 0, key, 0.9f, 0.0f, -1, -1, -1, -1, -1, 9, 0));
        synth.setVoiceTrackId (0, 3);
        float peak = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            synth.renderTrackStereoInterleaved (3, out.data(), 512);
            for (float s : out)
                peak = std::max (peak, std::abs (s));
        }
        if (peak < 1.0e-3f)
            silent.push_back (key);
        synth.noteOffQuick (0);
        synth.getSfzEngine()->allSoundOff();
    }
    EXPECT_TRUE (silent.empty()) << silent.size() << " of " << keys.size() << " keys silent, first " << silent.front();
}

// A dense passage of a GM file: 16 MIDI channels of piano notes (one or two
// voices each), as many at once as there are slots. Every note starts and
// sounds until the pool of 512 voices is full; a note past it ends a
// released voice, the quietest, not a held one.
TEST (RealBanks, DenseGmPassageKeepsEveryNoteUpToTheVoicePool)
{
    const std::string path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (! std::filesystem::exists (path))
        GTEST_SKIP() << "FluidR3_GM not installed";
    SoundfontSynth synth;
    ASSERT_TRUE (synth.loadSoundfont ("GM", path));
    sf2::Player* bank = synth.getSoundfont ("GM");
    const int piano = bank->presetIndex (0, 0);
    ASSERT_GE (piano, 0);
    std::vector<float> out (2 * 256);
    auto play = [&] (int slot, int key) {
        return synth.noteOn (slot, "GM", piano, key, 0.8f, 0.0f, -1, -1, -1, -1, -1, slot % 16, 0);
    };
    const std::uint32_t firstVoice = bank->nextPlayIndex();
    int started = 0;
    for (int v = 0; v < SoundfontSynth::kNumVoiceSlots; ++v)
    {
        started += play (v, 36 + v % 60) ? 1 : 0;
        if (v % 16 == 15)
            synth.renderTrackStereoInterleaved (0, out.data(), 256);
    }
    EXPECT_EQ (started, SoundfontSynth::kNumVoiceSlots);
    EXPECT_EQ (bank->activeVoiceCount(), (int) (bank->nextPlayIndex() - firstVoice)) << "no voice was cut";
    EXPECT_GT (bank->activeVoiceCount(), SoundfontSynth::kNumVoiceSlots);

    // Two released notes, one turned down; then notes struck again (their
    // old notes released) until the pool is full.
    synth.sendVoiceCC (5, 7, 20);
    synth.noteOff (5);
    synth.noteOff (9);
    synth.renderTrackStereoInterleaved (0, out.data(), 256);
    const int quiet = synth.getVoiceState (5).channel, loud = synth.getVoiceState (9).channel;
    for (int v = 20; v < 200 && bank->activeVoiceCount() < SoundfontSynth::kVoicePool; ++v)
        ASSERT_TRUE (play (v, 60));
    ASSERT_EQ (bank->activeVoiceCount(), SoundfontSynth::kVoicePool);
    ASSERT_TRUE (play (200, 61));
    EXPECT_FALSE (bank->channelHasVoices (quiet));
    EXPECT_TRUE (bank->channelHasVoices (loud));
    for (int v = 0; v < SoundfontSynth::kNumVoiceSlots; ++v)
        if (v != 5 && v != 9)
        {
            EXPECT_TRUE (bank->channelHasVoices (synth.getVoiceState (v).channel)) << "held note " << v;
        }
}
