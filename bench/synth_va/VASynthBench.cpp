// Voices per core of the virtual-analog engine at 48 kHz in 64-sample blocks.
// "voices_per_core" is voice-seconds rendered per second of CPU time: how many
// such voices one core could keep sounding in real time. BM_ManyVoices is the
// realistic load: the wavetable patch held on 64 or 128 voices spread over
// sixteen-voice engines (one per track), in 128-sample blocks; it fails when
// the output is silent. BM_DefaultPatchTracks is the virtual-analog part of
// the 16-track processBlock bench: six engines on the default patch, 16 held
// notes each, 128-sample blocks; "block_fraction" is the CPU time of one such
// block as a fraction of its 2.67 ms. Both label themselves with a hash of
// every output sample of a fixed render, so a faster build can be checked
// to sound the same.

#include "synth/va/VAVoiceManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

struct Patch
{
    VA::OscParams osc;
    VA::FilterParams filter;
};

Patch typicalPatch()
{
    Patch p;
    p.osc.waveform1 = VA::Waveform::Saw;
    p.osc.waveform2 = VA::Waveform::Saw;
    p.osc.fineTune2 = 7.0;
    p.osc.oscMix = 0.5;
    p.filter.filterType1 = 0; // state-variable
    p.filter.cutoff1 = 2500.0;
    p.filter.resonance1 = 0.3;
    return p;
}

Patch worstPatch()
{
    Patch p;
    p.osc.waveform1 = VA::Waveform::Saw;
    p.osc.waveform2 = VA::Waveform::Saw;
    p.osc.unisonVoices = 16;
    p.osc.unisonDetune = 0.4;
    p.osc.oscMix = 0.5;
    p.filter.filterType1 = 1; // ladder, oversampled at this resonance
    p.filter.cutoff1 = 2500.0;
    p.filter.resonance1 = 0.8;
    return p;
}

Patch wavetablePatch()
{
    Patch p = typicalPatch();
    p.osc.waveform1 = VA::Waveform::Wavetable;
    p.osc.wavetableIndex1 = 9;
    p.osc.waveform2 = VA::Waveform::Wavetable;
    p.osc.wavetableIndex2 = 12;
    return p;
}

// FNV-1a over the bits of every sample.
void hashSamples (std::uint64_t& h, const std::vector<float>& samples)
{
    for (const float x : samples)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
}

std::string hexLabel (std::uint64_t h)
{
    char text[32];
    std::snprintf (text, sizeof text, "hash %016llx", static_cast<unsigned long long> (h));
    return text;
}

void renderVoices (benchmark::State& state, const Patch& patch)
{
    const int voices = static_cast<int> (state.range (0));
    auto manager = std::make_unique<VAVoiceManager>();
    manager->init (sampleRate);
    manager->setOscParams (patch.osc);
    manager->setFilterParams (patch.filter);
    for (int i = 0; i < voices; ++i)
    {
        const int key = 40 + 3 * i;
        manager->noteOnInternal (key, 100, 440.0 * std::pow (2.0, (key - 69) / 12.0));
    }

    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        manager->processBlock (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    if (manager->getActiveVoiceCount() != voices)
        state.SkipWithError ("voices ended during the run");
    const double voiceSeconds = static_cast<double> (state.iterations()) * voices * blockSize / sampleRate;
    state.counters["voices_per_core"] = benchmark::Counter (voiceSeconds, benchmark::Counter::kIsRate);
}

void BM_TypicalVoices (benchmark::State& state) { renderVoices (state, typicalPatch()); }
void BM_WorstCaseVoices (benchmark::State& state) { renderVoices (state, worstPatch()); }
void BM_WavetableVoices (benchmark::State& state) { renderVoices (state, wavetablePatch()); }

void BM_ManyVoices (benchmark::State& state)
{
    constexpr int block = 128;
    const int voices = static_cast<int> (state.range (0));
    const Patch patch = wavetablePatch();
    std::vector<std::unique_ptr<VAVoiceManager>> engines;
    for (int placed = 0; placed < voices; placed += VAVoiceManager::NUM_VOICES)
    {
        auto m = std::make_unique<VAVoiceManager>();
        m->init (sampleRate);
        m->setOscParams (patch.osc);
        m->setFilterParams (patch.filter);
        for (int k = 0; k < VAVoiceManager::NUM_VOICES && placed + k < voices; ++k)
        {
            const int key = 36 + (placed + k) % 48;
            m->noteOnInternal (key, 100, 440.0 * std::pow (2.0, (key - 69) / 12.0));
        }
        engines.push_back (std::move (m));
    }
    std::vector<float> left (block), right (block);
    double energy = 0.0;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int warm = 0; warm < 50; ++warm)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        for (auto& m : engines)
            m->processBlock (left.data(), right.data(), block);
        hashSamples (hash, left);
        hashSamples (hash, right);
    }
    state.SetLabel (hexLabel (hash));
    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        for (auto& m : engines)
            m->processBlock (left.data(), right.data(), block);
        energy += static_cast<double> (left[block / 2]) * left[block / 2] + static_cast<double> (right[0]) * right[0];
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    if (! (energy > 0.0))
        state.SkipWithError ("the output is silent");
    const double voiceSeconds = static_cast<double> (state.iterations()) * voices * block / sampleRate;
    state.counters["voices_per_core"] = benchmark::Counter (voiceSeconds, benchmark::Counter::kIsRate);
}

void BM_DefaultPatchTracks (benchmark::State& state)
{
    constexpr int block = 128;
    constexpr int engineCount = 6;
    // Built and warmed once for all the runs, so the runs time held notes only.
    static std::vector<std::unique_ptr<VAVoiceManager>> engines;
    // Attack, decay, sustain, then every note released and let ring out.
    static std::uint64_t hash = 0xcbf29ce484222325ull;
    std::vector<float> left (block), right (block);
    if (engines.empty())
    {
        auto m = std::make_unique<VAVoiceManager>();
        m->init (sampleRate);
        for (int k = 0; k < VAVoiceManager::NUM_VOICES; ++k)
        {
            const int key = 36 + 3 * k;
            m->noteOnInternal (key, 100, 440.0 * std::pow (2.0, (key - 69) / 12.0));
        }
        for (int b = 0; b < 500; ++b)
        {
            if (b == 400)
                for (int k = 0; k < VAVoiceManager::NUM_VOICES; ++k)
                    m->noteOff (36 + 3 * k);
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            m->processBlock (left.data(), right.data(), block);
            hashSamples (hash, left);
            hashSamples (hash, right);
        }
    }
    state.SetLabel (hexLabel (hash));
    for (int e = static_cast<int> (engines.size()); e < engineCount; ++e)
    {
        auto m = std::make_unique<VAVoiceManager>();
        m->init (sampleRate);
        for (int k = 0; k < VAVoiceManager::NUM_VOICES; ++k)
        {
            const int key = 36 + 3 * k;
            m->noteOnInternal (key, 100, 440.0 * std::pow (2.0, (key - 69) / 12.0));
        }
        // Past the attack and decay, as in a long held chord.
        for (int warm = 0; warm < 400; ++warm)
            m->processBlock (left.data(), right.data(), block);
        engines.push_back (std::move (m));
    }
    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        for (auto& m : engines)
            m->processBlock (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    for (auto& m : engines)
        if (m->getActiveVoiceCount() != VAVoiceManager::NUM_VOICES)
            state.SkipWithError ("voices ended during the run");
    state.counters["block_fraction"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / sampleRate,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ManagerInit (benchmark::State& state)
{
    auto manager = std::make_unique<VAVoiceManager>();
    for (auto _ : state)
        manager->init (sampleRate);
}
} // namespace

BENCHMARK (BM_TypicalVoices)->Arg (1)->Arg (16);
BENCHMARK (BM_WorstCaseVoices)->Arg (1)->Arg (16);
BENCHMARK (BM_WavetableVoices)->Arg (16);
BENCHMARK (BM_ManyVoices)->Arg (64)->Arg (128);
BENCHMARK (BM_DefaultPatchTracks);
BENCHMARK (BM_ManagerInit)->Unit (benchmark::kMillisecond);
