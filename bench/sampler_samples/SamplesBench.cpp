// Costs of the per-note sample engine, as fractions of one core: the
// "core_fraction" counter is CPU seconds per second of audio rendered.

#include "sampler/samples/SampleInterp.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace
{
using zibro::samples::SampleAssetPool;
using zibro::samples::SampleOverlayEngine;
using zibro::samples::ZibroSampleInterp;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockSeconds = blockSize / sampleRate;

// A 20-second stereo tone written once per process.
const juce::String& toneFile()
{
    static const juce::String path = [] {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zibro-bench-tone", ".wav");
        const int frames = static_cast<int> (sampleRate * 20);
        juce::AudioBuffer<float> b (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const float v = 0.3f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 220.0 * i / sampleRate));
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 32, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, frames);
        return file.getFullPathName();
    }();
    return path;
}

std::vector<Sonvale::Note> notes (int count, int mode)
{
    std::vector<Sonvale::Note> list;
    for (int i = 0; i < count; ++i)
    {
        Sonvale::Note n;
        n.id = i + 1;
        n.midiNote = 57 + i % 12;
        n.startBeat = 0.0f;
        n.lengthBeats = 64.0f;
        n.velocity = 20;
        n.trackId = i % 4;
        n.editDetails().samplePath = toneFile();
        n.editDetails().sampleMode = mode;
        n.editDetails().sampleReferencePitch = 57;
        n.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 1.0f } };
        n.editDetails().vibrato.length = 50.0f;
        list.push_back (n);
    }
    return list;
}

void runOverlay (benchmark::State& state, int mode)
{
    SampleAssetPool pool (nullptr, SampleAssetPool::defaultBudgetBytes, [] (const juce::String&) {});
    SampleOverlayEngine::Limits limits;
    limits.maxStretchVoices = mode == 1 ? static_cast<int> (state.range (0)) : 0;
    SampleOverlayEngine engine (&pool, limits);
    engine.prepare (sampleRate, blockSize);
    const auto list = notes (static_cast<int> (state.range (0)), mode);
    engine.ensureSamplesLoaded (list);
    engine.setFrequencyProvider ([] (int32_t id) { return 220.0f * std::exp2 ((id % 12) / 12.0f) * 1.0011f; });
    std::vector<float> gains (256, 1.0f), l (blockSize), r (blockSize);

    double t = 0.0;
    // Past the first blocks, so stretch voices are primed.
    for (int i = 0; i < 8; ++i, t += blockSeconds)
        engine.mixSampleOverlays (list, l.data(), r.data(), blockSize, t, sampleRate, 120.0, gains.data(), -1, nullptr, {});
    for (auto _ : state)
    {
        engine.mixSampleOverlays (list, l.data(), r.data(), blockSize, t, sampleRate, 120.0, gains.data(), -1, nullptr, {});
        benchmark::DoNotOptimize (l.data());
        t += blockSeconds;
        if (t > 30.0)
            t = 0.0; // restarts are rare; they are measured on their own below
    }
    state.counters["core_fraction"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * blockSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = static_cast<double> (state.range (0));
}

void BM_PitchFollowingVoices (benchmark::State& state) { runOverlay (state, 0); }
BENCHMARK (BM_PitchFollowingVoices)->Arg (64)->Unit (benchmark::kMicrosecond);

// Divide voices by core_fraction for the stretch voices one core sustains.
void BM_StretchVoices (benchmark::State& state) { runOverlay (state, 1); }
BENCHMARK (BM_StretchVoices)->Arg (1)->Arg (4)->Arg (8)->Unit (benchmark::kMicrosecond);

// One stretch voice starting (or restarting after a transport jump): the
// priming of its stretcher happens inside that one block.
void BM_StretchVoiceStart (benchmark::State& state)
{
    SampleAssetPool pool (nullptr, SampleAssetPool::defaultBudgetBytes, [] (const juce::String&) {});
    SampleOverlayEngine::Limits limits;
    limits.maxStretchVoices = 1;
    SampleOverlayEngine engine (&pool, limits);
    engine.prepare (sampleRate, blockSize);
    const auto list = notes (1, 1);
    engine.ensureSamplesLoaded (list);
    std::vector<float> gains (256, 1.0f), l (blockSize), r (blockSize);
    double t = 1.0;
    for (auto _ : state)
    {
        t = t > 20.0 ? 1.0 : t + 1.0; // every block is a jump
        engine.mixSampleOverlays (list, l.data(), r.data(), blockSize, t, sampleRate, 120.0, gains.data(), -1, nullptr, {});
    }
}
BENCHMARK (BM_StretchVoiceStart)->Unit (benchmark::kMillisecond);

void BM_SampleAt (benchmark::State& state)
{
    std::vector<float> data (1 << 16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float> (std::sin (0.01 * static_cast<double> (i)));
    ZibroSampleInterp::warmUp();
    double pos = 100.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (ZibroSampleInterp::sampleAt (data.data(), static_cast<int32_t> (data.size()), pos));
        pos += 1.37;
        if (pos > 60000.0)
            pos = 100.0;
    }
}
BENCHMARK (BM_SampleAt);
} // namespace

// Reads that step faster than the source (pitching up) sum the wide kernel
// over 108 x step taps so nothing folds back: the cost of one read at a step.
void BM_SampleAtPitchedUp (benchmark::State& state)
{
    std::vector<float> data (1 << 16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float> (std::sin (0.01 * static_cast<double> (i)));
    ZibroSampleInterp::warmUp();
    const double step = static_cast<double> (state.range (0)) / 100.0;
    double pos = 100.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (ZibroSampleInterp::sampleAt (data.data(), static_cast<int32_t> (data.size()), pos, step));
        pos += step;
        if (pos > 60000.0)
            pos = 100.0;
    }
    state.counters["step"] = step;
}
BENCHMARK (BM_SampleAtPitchedUp)->Arg (150)->Arg (200);
