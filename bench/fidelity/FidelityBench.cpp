// Sound fidelity against reference players. BM_Dx7RomDistance plays every
// voice of the 13 DX7 ROM cartridges Debian's hexter ships (416 voices) on
// our FM engine and on hexter (as a DSSI plug-in), C3, C4 and C5 at
// velocities 40, 100 and 127 for a 2 s note, and prints the distribution of
// the per-voice log-spectral distance: median, 90th percentile, maximum and
// how many voices lie over 6 dB (counters of the same names). The floors of
// 60 and 80 dB under each note's loudest bin are both reported. It is
// skipped when hexter is not installed. BM_FmRenderAgainstHexter measures
// our FM render time over hexter's on the same held chord ("cpu_ratio").

#include "DxFidelity.h"

#include "synth/fm/Dx7Sysex.h"
#include "synth/fm/Dx7VoiceManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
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

double voiceDistanceAt (fmtest::HexterReference& hexter, int program, const std::uint8_t* voice, double floorDb)
{
    fmtest::SpectralDistanceSettings settings;
    settings.floorBelowPeakDb = floorDb;
    double sum = 0.0;
    for (const auto& c : fmtest::kFidelityNotes)
    {
        const auto ours = fmtest::renderOurs (voice, c.key, c.velocity, fmtest::kFidelityHoldSeconds, fmtest::kFidelityTotalSeconds);
        const auto theirs = fmtest::renderReference (hexter, program, c.key, c.velocity, fmtest::kFidelityHoldSeconds,
                                                     fmtest::kFidelityTotalSeconds);
        sum += fmtest::logSpectralDistance (ours, theirs, settings);
    }
    return sum / static_cast<double> (std::size (fmtest::kFidelityNotes));
}

void BM_Dx7RomDistance (benchmark::State& state)
{
    const double floorDb = static_cast<double> (state.range (0));
    fmtest::HexterReference hexter;
    const auto banks = fmtest::romBanks();
    if (! hexter.available() || banks.empty())
    {
        state.SkipWithError ("hexter or its ROM cartridges are not installed");
        return;
    }
    Distribution result;
    for (auto _ : state)
    {
        std::vector<double> distances;
        std::string worst;
        double worstDistance = -1.0;
        for (const auto& bank : banks)
        {
            if (! hexter.loadBank (bank.packed))
                continue;
            for (int program = 0; program < 32; ++program)
            {
                const auto patch = Dx7Sysex::unpackVoice (bank.packed.data() + 128 * program);
                const double d = voiceDistanceAt (hexter, program, patch.data.data(), floorDb);
                distances.push_back (d);
                if (d > worstDistance)
                {
                    worstDistance = d;
                    worst = bank.file + " #" + std::to_string (bank.index * 32 + program + 1) + " " + patch.name;
                }
            }
        }
        result = distributionOf (distances);
        std::printf ("DX7 ROM voices vs hexter, floor %.0f dB: %zu voices, median %.2f dB, p90 %.2f dB, max %.2f dB (%s), "
                     "%ld over 6 dB\n",
                     floorDb, result.count, result.median, result.p90, result.max, worst.c_str(), result.over6);
    }
    state.counters["median_db"] = result.median;
    state.counters["p90_db"] = result.p90;
    state.counters["max_db"] = result.max;
    state.counters["over_6db"] = static_cast<double> (result.over6);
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
} // namespace

BENCHMARK (BM_Dx7RomDistance)->Arg (60)->Arg (80)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_FmRenderAgainstHexter)->Iterations (5)->Unit (benchmark::kMillisecond);
