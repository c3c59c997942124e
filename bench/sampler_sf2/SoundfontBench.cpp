// Voices per core: a layered GM preset (Stereo Grand, two stereo layers per
// key: four voices a note) held as chords across 8 tracks, rendered in
// 256-frame blocks. Our per-track render of SoundfontSynth beside
// libfluidsynth rendering the same notes from the same bank offline.
// The "voices_per_core" counter is the voice count that one core renders in
// real time at 44.1 kHz (voices x frames / (seconds x 44100)).

#include "sampler/SoundfontSynth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#if ZIBRO_BENCH_WITH_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace
{
const char* kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kTracks = 8;
constexpr int kBlock = 256;
constexpr int kProgram = 0;  // Acoustic Grand Piano (Stereo Grand in FluidR3)

int keyFor (int note) { return 36 + (note * 7) % 48; }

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
        // Long attack-free sustain: attack 0, decay -1, sustain 1.0 keeps every voice alive.
        synth.noteOn (n, "FluidR3_GM", presetIndex, keyFor (n), 0.8f, 3.0f * (float) n, 0.0f, -1.0f, 1.0f, 1.0f, -1.0f, 0, 0);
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
}
BENCHMARK (BM_SoundfontSynth_PerTrack)->Arg (16)->Arg (48)->Unit (benchmark::kMicrosecond);

#if ZIBRO_BENCH_WITH_FLUIDSYNTH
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
    for (auto _ : state)
    {
        fluid_synth_write_float (synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
        benchmark::DoNotOptimize (left.data());
    }
    setVoicesCounter (state, fluid_synth_get_active_voice_count (synth));
    delete_fluid_synth (synth);
    delete_fluid_settings (settings);
}
BENCHMARK (BM_FluidSynth_Offline)->Arg (16)->Arg (48)->Unit (benchmark::kMicrosecond);
#endif
} // namespace
