// FM voices per core in real time: renders sixteen sounding six-operator
// voices and reports how many such voices one core can run at 48 kHz
// ("voices_realtime"; the goal is at least 128). BM_FmRomPatch is the
// realistic load: a ROM cartridge voice (BRASS 1 from the cartridge Debian's
// hexter ships, when installed) held on 64 or 128 voices spread over
// sixteen-voice engines, rendered in 128-sample blocks; it fails when the
// output is silent.

#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7Sysex.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/fm/core/VoiceLayout.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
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

// First voice of the ROM cartridge, wrapped from the raw 4096-byte bank into
// a bulk dump for the loader; the busy voice above when the file is absent.
std::array<std::uint8_t, 156> romVoice (bool& fromRom)
{
    fromRom = false;
    std::ifstream in ("/usr/share/hexter/dx7_roms.dx7", std::ios::binary);
    std::vector<std::uint8_t> dump { 0xF0, 0x43, 0x00, 0x09, 0x20, 0x00 };
    dump.resize (6 + 4096);
    if (! in.read (reinterpret_cast<char*> (dump.data() + 6), 4096))
        return busyVoice (21);
    unsigned sum = 0;
    for (std::size_t i = 6; i < dump.size(); ++i)
        sum += dump[i];
    dump.push_back (static_cast<std::uint8_t> ((128 - (sum & 0x7F)) & 0x7F));
    dump.push_back (0xF7);
    const auto path = std::filesystem::temp_directory_path() / ("zibro-bench-rom-" + std::to_string (::getpid()) + ".syx");
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (dump.data()), static_cast<std::streamsize> (dump.size()));
    const auto cartridge = Dx7Sysex::loadSyxFile (path.string());
    std::filesystem::remove (path);
    if (cartridge.patches.empty())
        return busyVoice (21);
    fromRom = true;
    return cartridge.patches.front().data;
}

void BM_FmRomPatch (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    const int voices = static_cast<int> (state.range (0));
    bool fromRom = false;
    const auto voice = romVoice (fromRom);
    std::vector<std::unique_ptr<Dx7VoiceManager>> engines;
    for (int placed = 0; placed < voices; placed += Dx7VoiceManager::kNumVoices)
    {
        auto m = std::make_unique<Dx7VoiceManager>();
        m->init (rate);
        m->setPatch (voice.data());
        for (int k = 0; k < Dx7VoiceManager::kNumVoices && placed + k < voices; ++k)
            m->noteOn (36 + (placed + k) % 48, 100);
        engines.push_back (std::move (m));
    }
    std::vector<float> out (block);
    double energy = 0.0;
    for (auto _ : state)
    {
        std::fill (out.begin(), out.end(), 0.0f);
        for (auto& m : engines)
            m->processBlock (out.data(), block, false);
        energy += static_cast<double> (out[0]) * out[0] + static_cast<double> (out[block / 2]) * out[block / 2];
        benchmark::DoNotOptimize (out.data());
    }
    if (! (energy > 0.0))
        state.SkipWithError ("the output is silent");
    state.SetLabel (fromRom ? "ROM 1 BRASS 1" : "ROM file missing: built-in busy voice");
    const double voiceSamples = static_cast<double> (state.iterations()) * block * voices;
    state.counters["voices_realtime"] = benchmark::Counter (voiceSamples / rate, benchmark::Counter::kIsRate);
}

void BM_FmMono (benchmark::State& state) { renderVoices (state, false, false); }
void BM_FmMonoEnvelope (benchmark::State& state) { renderVoices (state, false, true); }
void BM_FmStereo (benchmark::State& state) { renderVoices (state, true, true); }
} // namespace

BENCHMARK (BM_FmMono)->Arg (0)->Arg (3)->Arg (31);
BENCHMARK (BM_FmMonoEnvelope)->Arg (0);
BENCHMARK (BM_FmStereo)->Arg (0)->Arg (3);
BENCHMARK (BM_FmRomPatch)->Arg (64)->Arg (128);
