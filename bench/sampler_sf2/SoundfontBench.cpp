// Our SoundFont front end beside libfluidsynth on the same bank (FluidR3_GM),
// in one run:
//  - Load: wall time of loading the bank (FluidR3_GM, and the SF3 bank
//    MuseScore_General_Lite, whose Vorbis samples are decoded at load), with counters for the resident
//    memory the loaded bank holds ("resident_mb") and the peak during the
//    load ("peak_mb"), both above what the process held before.
//  - Render: a sustained GM preset (String Ensemble 1, looped) held as chords
//    across 8 tracks, rendered in 256-frame blocks. Both sides play the
//    preset's own envelopes; "voices" counts the voices sounding at the start
//    and "voices_end" those still sounding after the timed loop. The
//    "voices_per_core" counter is the voice count one core renders in real
//    time at 44.1 kHz (voices x frames / (seconds x 44100)).

#include "sampler/SoundfontSynth.h"
#include "sampler/sf2/Sf2Interpolation.h"
#include "sampler/sf2/Sf2Player.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if ZIBRO_BENCH_WITH_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace
{
const char* kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* kSf3Bank = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
constexpr int kTracks = 8;
constexpr int kBlock = 256;
constexpr int kProgram = 48;  // String Ensemble 1: looped, so voices keep sounding

int keyFor (int note) { return 36 + (note * 7) % 48; }

// Resident and peak memory of this process in MiB; the peak can be reset.
double statusMb (const char* field)
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    const std::string key = std::string (field) + ":";
    while (std::getline (in, line))
        if (line.rfind (key, 0) == 0)
            return std::stod (line.substr (key.size())) / 1024.0;
    return 0.0;
}

void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// Times `load` once per iteration and records its resident and peak memory.
template <typename Load, typename Unload>
void measureLoad (benchmark::State& state, Load&& load, Unload&& unload)
{
    double resident = 0.0, peak = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        unload();
        resetPeakMemory();
        const double before = statusMb ("VmRSS");
        state.ResumeTiming();
        if (! load())
        {
            state.SkipWithError ("the bank failed to load");
            return;
        }
        state.PauseTiming();
        resident = statusMb ("VmRSS") - before;
        peak = statusMb ("VmHWM") - before;
        state.ResumeTiming();
    }
    unload();
    state.counters["resident_mb"] = resident;
    state.counters["peak_mb"] = peak;
}

void BM_Load_SoundfontSynth (benchmark::State& state, const char* bank)
{
    if (! std::filesystem::exists (bank))
    {
        state.SkipWithError ("bank not installed");
        return;
    }
    std::unique_ptr<SoundfontSynth> synth;
    measureLoad (
        state,
        [&] {
            synth = std::make_unique<SoundfontSynth>();
            return synth->loadSoundfont ("bank", bank);
        },
        [&] { synth.reset(); });
}
BENCHMARK_CAPTURE (BM_Load_SoundfontSynth, FluidR3_GM, kBank)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Load_SoundfontSynth, MuseScore_General_Lite_sf3, kSf3Bank)->Iterations (1)->Unit (benchmark::kMillisecond);

void setVoicesCounter (benchmark::State& state, double voices)
{
    const double frames = (double) state.iterations() * kBlock;
    state.counters["voices"] = voices;
    state.counters["voices_per_core"] = benchmark::Counter (voices * frames / 44100.0, benchmark::Counter::kIsRate);
}

void BM_SoundfontSynth_PerTrack (benchmark::State& state)
{
    if (! std::filesystem::exists (kBank))
    {
        state.SkipWithError ("GM bank not installed");
        return;
    }
    static SoundfontSynth synth;
    static bool loaded = synth.loadSoundfont ("FluidR3_GM", kBank);
    if (! loaded)
    {
        state.SkipWithError ("bank failed to load");
        return;
    }
    synth.setSampleRate (44100.0f);
    synth.allNotesOffQuick();
    std::vector<float> out (2 * kBlock);
    for (int i = 0; i < 40; ++i)
        synth.render (out.data(), kBlock, 2);  // let quick-stopped voices end
    const int notes = (int) state.range (0);
    sf2::Player* player = synth.getSoundfont ("FluidR3_GM");
    const int presetIndex = std::max (0, player->presetIndex (0, kProgram));
    for (int n = 0; n < notes; ++n)
    {
        // The preset's own envelope, as FluidSynth plays it.
        synth.noteOn (n, "FluidR3_GM", presetIndex, keyFor (n), 0.8f, 3.0f * (float) n, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 0, 0);
        synth.setVoiceTrackId (n, n % kTracks);
    }
    const double voices = player->activeVoiceCount();
    for (auto _ : state)
    {
        for (int t = 0; t < kTracks; ++t)
            synth.renderTrackStereoInterleaved (t, out.data(), kBlock);
        synth.cleanupReleasingVoices();
        benchmark::DoNotOptimize (out.data());
    }
    setVoicesCounter (state, voices);
    state.counters["voices_end"] = player->activeVoiceCount();
}
BENCHMARK (BM_SoundfontSynth_PerTrack)->Arg (16)->Arg (48)->Unit (benchmark::kMicrosecond);

// The voice loop reading the 16-bit pool (0) against the same frames held as
// floats (1): 48 looped string notes of a small GM bank, 256-frame blocks.
void BM_Sf2Player_PoolRead (benchmark::State& state)
{
    const char* bankPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    auto loaded = std::filesystem::exists (bankPath) ? sf2::Player::loadFile (bankPath) : nullptr;
    if (loaded == nullptr || loaded->data().pool16.empty())
    {
        state.SkipWithError ("TimGM6mb not installed");
        return;
    }
    auto data = std::make_shared<sf2::SoundFontData> (loaded->data());
    loaded.reset();
    if (state.range (0) == 1)
    {
        data->pool.resize (data->pool16.size());
        for (std::size_t i = 0; i < data->pool16.size(); ++i)
            data->pool[i] = (float) data->pool16[i] / 32768.0f;
        sf2::Pool16().swap (data->pool16);
    }
    sf2::Player player (data);
    player.setMaxVoices (512);
    const int presetIndex = std::max (0, player.presetIndex (0, kProgram));
    for (int n = 0; n < 48; ++n)
    {
        player.channelSetPresetIndex (n % 16, presetIndex);
        player.channelNoteOn (n % 16, keyFor (n), 0.8f);
    }
    std::vector<float> out (2 * kBlock);
    const double voices = player.activeVoiceCount();
    for (auto _ : state)
    {
        player.render (out.data(), kBlock, false);
        benchmark::DoNotOptimize (out.data());
    }
    setVoicesCounter (state, voices);
    state.counters["voices_end"] = player.activeVoiceCount();
}
BENCHMARK (BM_Sf2Player_PoolRead)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// The same piano notes (filtered voices) through three players in turn, each
// block timed alone so a changing machine load weighs on all alike: voice by
// voice ("us_alone"), four outputs at a time in the lanes ("us_lanes") and the
// eight-lane form where the CPU has AVX2 ("us_wide"), in microseconds per block.
void BM_Sf2Player_Lanes (benchmark::State& state)
{
    auto loaded = std::filesystem::exists (kBank) ? sf2::Player::loadFile (kBank) : nullptr;
    if (loaded == nullptr)
    {
        state.SkipWithError ("GM bank not installed");
        return;
    }
    auto data = std::make_shared<sf2::SoundFontData> (loaded->data());
    loaded.reset();
    sf2::Player players[3] { sf2::Player (data), sf2::Player (data), sf2::Player (data) };
    players[0].renderSideBySide = false;
    const int presetIndex = std::max (0, players[0].presetIndex (0, 0));
    auto strike = [&] {
        for (auto& p : players)
            for (int n = 0; n < 48; ++n)
            {
                p.channelSetPresetIndex (n % 16, presetIndex);
                p.channelNoteOn (n % 16, keyFor (n), 0.5f + 0.01f * (float) (n % 40));
            }
    };
    for (auto& p : players)
        p.setMaxVoices (512);
    strike();
    std::vector<float> out (2 * kBlock);
    double seconds[3] {};
    auto threadSeconds = [] {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
    };
    bool& wide = sf2::wideLanes();
    const bool hasWide = wide;
    std::int64_t blocks = 0;
    double voices = 0.0;
    for (auto _ : state)
    {
        if (++blocks % 200 == 0)
            strike();
        for (int m = 0; m < 3; ++m)
        {
            wide = m == 2 && hasWide;
            const double start = threadSeconds();
            players[m].render (out.data(), kBlock, false);
            seconds[m] += threadSeconds() - start;
            benchmark::DoNotOptimize (out.data());
        }
        voices += players[0].activeVoiceCount();
    }
    wide = hasWide;
    const double n = (double) std::max<std::int64_t> (1, blocks);
    state.counters["us_alone"] = 1e6 * seconds[0] / n;
    state.counters["us_lanes"] = 1e6 * seconds[1] / n;
    state.counters["us_wide"] = hasWide ? 1e6 * seconds[2] / n : 0.0;
    state.counters["voices"] = voices / n;
}
BENCHMARK (BM_Sf2Player_Lanes)->Unit (benchmark::kMicrosecond)->MinTime (3.0);

#if ZIBRO_BENCH_WITH_FLUIDSYNTH
void BM_Load_FluidSynth (benchmark::State& state, const char* bank)
{
    if (! std::filesystem::exists (bank))
    {
        state.SkipWithError ("bank not installed");
        return;
    }
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    auto unload = [&] {
        if (synth != nullptr)
            delete_fluid_synth (synth);
        if (settings != nullptr)
            delete_fluid_settings (settings);
        synth = nullptr;
        settings = nullptr;
    };
    measureLoad (
        state,
        [&] {
            settings = new_fluid_settings();
            fluid_settings_setint (settings, "synth.reverb.active", 0);
            fluid_settings_setint (settings, "synth.chorus.active", 0);
            synth = new_fluid_synth (settings);
            return fluid_synth_sfload (synth, bank, 1) != FLUID_FAILED;
        },
        unload);
}
BENCHMARK_CAPTURE (BM_Load_FluidSynth, FluidR3_GM, kBank)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Load_FluidSynth, MuseScore_General_Lite_sf3, kSf3Bank)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_FluidSynth_Offline (benchmark::State& state)
{
    if (! std::filesystem::exists (kBank))
    {
        state.SkipWithError ("GM bank not installed");
        return;
    }
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum (settings, "synth.sample-rate", 44100.0);
    fluid_settings_setint (settings, "synth.reverb.active", 0);
    fluid_settings_setint (settings, "synth.chorus.active", 0);
    fluid_settings_setint (settings, "synth.polyphony", 1024);
    fluid_settings_setint (settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth (settings);
    if (fluid_synth_sfload (synth, kBank, 1) == FLUID_FAILED)
    {
        state.SkipWithError ("fluidsynth could not load the bank");
        delete_fluid_synth (synth);
        delete_fluid_settings (settings);
        return;
    }
    const int notes = (int) state.range (0);
    for (int n = 0; n < notes; ++n)
    {
        const int ch = n % kTracks;
        fluid_synth_program_change (synth, ch, kProgram);
        fluid_synth_noteon (synth, ch, keyFor (n), 102);
    }
    std::vector<float> left (kBlock), right (kBlock);
    fluid_synth_write_float (synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);  // voices start on the first block
    const double voices = fluid_synth_get_active_voice_count (synth);
    for (auto _ : state)
    {
        fluid_synth_write_float (synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
        benchmark::DoNotOptimize (left.data());
    }
    setVoicesCounter (state, voices);
    state.counters["voices_end"] = fluid_synth_get_active_voice_count (synth);
    delete_fluid_synth (synth);
    delete_fluid_settings (settings);
}
BENCHMARK (BM_FluidSynth_Offline)->Arg (16)->Arg (48)->Unit (benchmark::kMicrosecond);
#endif
} // namespace
