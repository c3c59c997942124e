// Sound fidelity against reference players. BM_Dx7RomDistance plays every
// voice of the 13 DX7 ROM cartridges Debian's hexter ships (416 voices) on
// our FM engine and on hexter (as a DSSI plug-in), C3, C4 and C5 at
// velocities 40, 100 and 127 for a 2 s note, and prints the distribution of
// the per-voice log-spectral distance: median, 90th percentile, maximum and
// how many voices lie over 6 dB (counters of the same names), with the
// spectral floor 60 dB under each note's loudest bin (the tests') and 80 dB
// (printed, and its median as a counter). It is
// skipped when hexter is not installed. BM_FmRenderAgainstHexter measures
// our FM render time over hexter's on the same held chord ("cpu_ratio").
// BM_VaAliasLevel prints the worst alias level of each VA waveform over
// steady notes from A0 to key 127 at 48 kHz, relative to the fundamental
// (the alias tests' measure); BM_VaVoiceAliasSweep the same through a whole
// voice at every key and both pitch-bend extremes. BM_SoundFontPresetBalance prints, per GM bank,
// how far each preset's level sits from FluidSynth's once the banks' common
// offset is taken out (median and maximum), as the oracle test measures it.

#include "AliasMeasure.h"
#include "DxFidelity.h"
#include "PresetBalance.h"

#include "synth/fm/Dx7Sysex.h"
#include "synth/fm/Dx7VoiceManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Floors under each note's loudest bin: the tests' (60 dB) first.
constexpr std::array<double, 2> kFloors { 60.0, 80.0 };

struct Distribution
{
    double median = 0, p90 = 0, max = 0;
    long over6 = 0;
    std::size_t count = 0;
};

Distribution distributionOf (std::vector<double> d)
{
    Distribution out;
    if (d.empty())
        return out;
    std::sort (d.begin(), d.end());
    out.count = d.size();
    out.median = d[d.size() / 2];
    out.p90 = d[std::min (d.size() - 1, d.size() * 9 / 10)];
    out.max = d.back();
    out.over6 = std::count_if (d.begin(), d.end(), [] (double x) { return x > 6.0; });
    return out;
}

// Mean distance over the notes, at each floor, from one pair of renders per note.
std::array<double, 2> voiceDistances (fmtest::HexterReference& hexter, int program, const std::uint8_t* voice)
{
    std::array<double, 2> sum {};
    for (const auto& c : fmtest::kFidelityNotes)
    {
        const auto ours = fmtest::renderOurs (voice, c.key, c.velocity, fmtest::kFidelityHoldSeconds, fmtest::kFidelityTotalSeconds);
        const auto theirs = fmtest::renderReference (hexter, program, c.key, c.velocity, fmtest::kFidelityHoldSeconds,
                                                     fmtest::kFidelityTotalSeconds);
        for (std::size_t f = 0; f < kFloors.size(); ++f)
        {
            fmtest::SpectralDistanceSettings settings;
            settings.floorBelowPeakDb = kFloors[f];
            sum[f] += fmtest::logSpectralDistance (ours, theirs, settings) / static_cast<double> (std::size (fmtest::kFidelityNotes));
        }
    }
    return sum;
}

void BM_Dx7RomDistance (benchmark::State& state)
{
    fmtest::HexterReference hexter;
    const auto banks = fmtest::romBanks();
    if (! hexter.available() || banks.empty())
    {
        state.SkipWithError ("hexter or its ROM cartridges are not installed");
        return;
    }
    std::array<Distribution, 2> result;
    for (auto _ : state)
    {
        std::array<std::vector<double>, 2> distances;
        std::array<std::string, 2> worst;
        std::array<double, 2> worstDistance { -1.0, -1.0 };
        for (const auto& bank : banks)
        {
            if (! hexter.loadBank (bank.packed))
                continue;
            for (int program = 0; program < 32; ++program)
            {
                const auto patch = Dx7Sysex::unpackVoice (bank.packed.data() + 128 * program);
                const auto d = voiceDistances (hexter, program, patch.data.data());
                for (std::size_t f = 0; f < kFloors.size(); ++f)
                {
                    distances[f].push_back (d[f]);
                    if (d[f] > worstDistance[f])
                    {
                        worstDistance[f] = d[f];
                        worst[f] = bank.file + " #" + std::to_string (bank.index * 32 + program + 1) + " " + patch.name;
                    }
                }
            }
        }
        for (std::size_t f = 0; f < kFloors.size(); ++f)
        {
            result[f] = distributionOf (distances[f]);
            std::printf ("DX7 ROM voices vs hexter, floor %.0f dB: %zu voices, median %.2f dB, p90 %.2f dB, max %.2f dB (%s), "
                         "%ld over 6 dB\n",
                         kFloors[f], result[f].count, result[f].median, result[f].p90, result[f].max, worst[f].c_str(), result[f].over6);
        }
    }
    state.counters["median_db"] = result[0].median;
    state.counters["p90_db"] = result[0].p90;
    state.counters["max_db"] = result[0].max;
    state.counters["over_6db"] = static_cast<double> (result[0].over6);
    state.counters["median_db_floor80"] = result[1].median;
}

// Render time of 16 held notes of the first ROM voice, ours over hexter's.
void BM_FmRenderAgainstHexter (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    fmtest::HexterReference hexter (rate);
    const auto banks = fmtest::romBanks();
    if (! hexter.available() || banks.empty())
    {
        state.SkipWithError ("hexter or its ROM cartridges are not installed");
        return;
    }
    hexter.loadBank (banks.front().packed);
    hexter.dssi().configure ("polyphony", "16");
    const auto patch = Dx7Sysex::unpackVoice (banks.front().packed.data());
    std::vector<fmtest::DssiHost::Note> notes;
    for (int k = 0; k < 16; ++k)
        notes.push_back ({ 36 + 3 * k, 100 });
    constexpr double seconds = 2.0;
    double ratio = 0.0;
    for (auto _ : state)
    {
        using Clock = std::chrono::steady_clock;
        hexter.dssi().selectProgram (0, 0);
        const auto t0 = Clock::now();
        auto theirs = hexter.dssi().renderMono (notes, seconds, seconds, 0.0);
        const auto t1 = Clock::now();
        hexter.dssi().runSilence (static_cast<std::size_t> (2.0 * rate));
        Dx7VoiceManager m;
        m.init (rate);
        m.setPatch (patch.data.data());
        for (const auto& n : notes)
            m.noteOn (n.key, n.velocity);
        std::vector<float> ours (static_cast<std::size_t> (seconds * rate), 0.0f);
        const auto t2 = Clock::now();
        for (std::size_t pos = 0; pos < ours.size(); pos += 256)
            m.processBlock (ours.data() + pos, static_cast<int> (std::min<std::size_t> (256, ours.size() - pos)), false);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize (theirs.data());
        benchmark::DoNotOptimize (ours.data());
        ratio = std::chrono::duration<double> (t3 - t2).count() / std::chrono::duration<double> (t1 - t0).count();
    }
    state.counters["cpu_ratio"] = ratio;
}
// The VA waveforms both alias measures run.
struct VaWave
{
    const char* name;
    VA::OscParams params;
};
const VaWave vaWaves[] = {
    { "saw", vatest::oneOscillator (VA::Waveform::Saw) },
    { "square", vatest::oneOscillator (VA::Waveform::Square) },
    { "pulse 30%", vatest::oneOscillator (VA::Waveform::Pulse) },
    { "triangle", vatest::oneOscillator (VA::Waveform::Triangle) },
    { "sine", vatest::oneOscillator (VA::Waveform::Sine) },
    { "table Saw", vatest::oneOscillator (VA::Waveform::Wavetable, 0) },
    { "table Bright Saw", vatest::oneOscillator (VA::Waveform::Wavetable, 9) },
    { "table Buzz", vatest::oneOscillator (VA::Waveform::Wavetable, 11) },
    { "table Pulse 12.5%", vatest::oneOscillator (VA::Waveform::Wavetable, 4) },
};

void BM_VaAliasLevel (benchmark::State& state)
{
    double worstOfAll = -400.0;
    for (auto _ : state)
    {
        for (const VaWave& w : vaWaves)
        {
            double worst = -400.0;
            int worstKey = 0;
            for (const int key : vatest::steadyAliasKeys)
                if (const double db = vatest::steadyAliasDb (w.params, key); db > worst)
                {
                    worst = db;
                    worstKey = key;
                }
            std::printf ("VA alias, %s: worst %.1f dB (key %d)\n", w.name, worst, worstKey);
            worstOfAll = std::max (worstOfAll, worst);
        }
    }
    state.counters["worst_alias_db"] = worstOfAll;
}

// Every waveform through a whole voice (filter 1 open) at every key 0..127
// and at both pitch-bend extremes (two semitones either way), with the worst
// key of each printed: the voice must stay under -100 dB everywhere.
void BM_VaVoiceAliasSweep (benchmark::State& state)
{
    double worstOfAll = -400.0;
    for (auto _ : state)
        for (const VaWave& w : vaWaves)
        {
            double worst = -400.0, worstHz = 0.0;
            for (int key = 0; key <= 127; ++key)
                for (double bend : { -2.0, 0.0, 2.0 })
                {
                    const double hz = vatest::keyHz (key) * std::exp2 (bend / 12.0);
                    if (hz >= 0.5 * vatest::sampleRate)
                        continue;
                    if (const double db = vatest::voiceAliasDb (w.params, hz); db > worst)
                    {
                        worst = db;
                        worstHz = hz;
                    }
                }
            std::printf ("VA voice alias, %s: worst %.1f dB (%.1f Hz)\n", w.name, worst, worstHz);
            worstOfAll = std::max (worstOfAll, worst);
        }
    state.counters["worst_voice_alias_db"] = worstOfAll;
}

void BM_SoundFontPresetBalance (benchmark::State& state)
{
    if (! sf2test::haveFluidSynth())
    {
        state.SkipWithError ("fluidsynth is not installed");
        return;
    }
    double worstMedian = 0.0;
    int banks = 0;
    for (auto _ : state)
        for (const std::string bank : { "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2" })
        {
            if (! std::filesystem::exists (bank))
                continue;
            const auto dir = std::filesystem::temp_directory_path() / ("zibro-balance-" + std::to_string (::getpid()));
            std::filesystem::create_directories (dir);
            const auto levels = sf2test::presetLevels (bank, sf2test::balancePrograms(), dir);
            std::error_code ignored;
            std::filesystem::remove_all (dir, ignored);
            if (levels.empty())
                continue;
            ++banks;
            const auto b = sf2test::balanceOf (levels);
            std::printf ("SoundFont balance vs FluidSynth, %s: %zu presets, offset %.2f dB, balance error median %.2f dB, max %.2f dB\n",
                         bank.c_str(), levels.size(), b.offset, b.medianError, b.maxError);
            worstMedian = std::max (worstMedian, b.medianError);
        }
    if (banks == 0)
        state.SkipWithError ("no GM bank could be rendered");
    state.counters["balance_error_median_db"] = worstMedian;
}
} // namespace

BENCHMARK (BM_Dx7RomDistance)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_FmRenderAgainstHexter)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_VaAliasLevel)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_VaVoiceAliasSweep)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_SoundFontPresetBalance)->Iterations (1)->Unit (benchmark::kSecond);
