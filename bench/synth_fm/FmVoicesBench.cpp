// FM voices per core in real time: renders sixteen sounding six-operator
// voices and reports how many such voices one core can run at 48 kHz
// ("voices_realtime"; the goal is at least 128).

#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/fm/core/VoiceLayout.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
namespace v = fmcore::voice;

// A busy voice: all six operators audible, feedback, LFO and pitch envelope.
std::array<std::uint8_t, 156> busyVoice (int algorithm)
{
    auto voice = Dx7PresetManager::makeInitVoice().data;
    for (int op = 1; op <= 6; ++op)
    {
        std::uint8_t* o = voice.data() + v::operatorBase (op);
        o[v::outputLevel] = static_cast<std::uint8_t> (op == 1 ? 99 : 70 + op);
        o[v::freqCoarse] = static_cast<std::uint8_t> (op);
        o[v::egRate1 + 1] = 40;
        o[v::egLevel1 + 2] = 80;
        o[v::ampModSens] = 1;
    }
    voice[v::algorithm] = static_cast<std::uint8_t> (algorithm);
    voice[v::feedback] = 6;
    voice[v::lfoPitchDepth] = 10;
    voice[v::pitchModSens] = 3;
    voice[v::pitchEgLevel1] = 60;
    return voice;
}

void renderVoices (benchmark::State& state, bool stereo, bool envelope)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const int algorithm = static_cast<int> (state.range (0));
    Dx7VoiceManager m;
    m.init (rate);
    const auto voice = busyVoice (algorithm);
    m.setPatch (voice.data());
    if (envelope)
        m.setMasterADSR (0.01f, 0.3f, 0.8f, 0.3f);
    for (int k = 0; k < Dx7VoiceManager::kNumVoices; ++k)
        m.noteOn (36 + 3 * k, 100);
    std::vector<float> left (block), right (block);
    for (auto _ : state)
    {
        if (stereo)
            m.processBlockStereo (left.data(), right.data(), block);
        else
            m.processBlock (left.data(), block, false);
        benchmark::DoNotOptimize (left.data());
    }
    const double voiceSamples = static_cast<double> (state.iterations()) * block * Dx7VoiceManager::kNumVoices;
    state.counters["voices_realtime"] = benchmark::Counter (voiceSamples / rate, benchmark::Counter::kIsRate);
}

void BM_FmMono (benchmark::State& state) { renderVoices (state, false, false); }
void BM_FmMonoEnvelope (benchmark::State& state) { renderVoices (state, false, true); }
void BM_FmStereo (benchmark::State& state) { renderVoices (state, true, true); }
} // namespace

BENCHMARK (BM_FmMono)->Arg (0)->Arg (3)->Arg (31);
BENCHMARK (BM_FmMonoEnvelope)->Arg (0);
BENCHMARK (BM_FmStereo)->Arg (0)->Arg (3);
