// Voices per core for a piano-like SFZ instrument: stereo looped samples over
// the keyboard in two velocity layers, each key with a release-trigger sample.
// The held notes spread over the 88 keys (several per key above 88); each
// block one held key is let go and struck again with as many notes as it
// held (a note-off releases every voice of its key), so the held count stays
// at the argument while release samples keep starting. The "voices_per_core"
// counter is voice-seconds rendered per CPU second; the goal is at least 128.

#include "sampler/sfz/SfzPlayer.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

void writeStereo (const std::filesystem::path& file, double hz, int frames, bool decaying)
{
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float env = decaying ? std::exp (-3.0f * (float) i / (float) frames) : 1.0f;
        const float x = 0.3f * env * (float) std::sin (2.0 * M_PI * hz * i / rate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, 0.9f * x);
    }
    juce::WavAudioFormat wav;
    juce::StringPairArray meta;
    if (! decaying)
    {
        meta.set ("NumSampleLoops", "1");
        meta.set ("Loop0Start", juce::String (frames / 2));
        meta.set ("Loop0End", juce::String (frames - 1));
    }
    juce::File out (juce::String (file.string()));
    out.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (out), rate, 2, 24, meta, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

struct PianoFixture
{
    std::filesystem::path dir;
    std::string text;

    PianoFixture()
    {
        dir = std::filesystem::temp_directory_path() / ("zibro_sfz_bench_" + std::to_string (::getpid()));
        std::filesystem::create_directories (dir);
        text = "<global> ampeg_release=0.4\n";
        for (int zone = 0; zone < 22; ++zone)
        {
            const int lo = 21 + zone * 4, hi = lo + 3, centre = lo + 1;
            const double hz = 440.0 * std::pow (2.0, (centre - 69) / 12.0);
            for (int layer = 0; layer < 2; ++layer)
            {
                const auto name = "k" + std::to_string (zone) + "_" + std::to_string (layer) + ".wav";
                writeStereo (dir / name, hz, 44100, false);
                text += "<region> sample=" + name + " lokey=" + std::to_string (lo) + " hikey=" + std::to_string (hi)
                        + " pitch_keycenter=" + std::to_string (centre) + (layer == 0 ? " hivel=80" : " lovel=81") + "\n";
            }
            const auto rel = "r" + std::to_string (zone) + ".wav";
            writeStereo (dir / rel, hz * 2, 8820, true);
            text += "<region> sample=" + rel + " trigger=release rt_decay=3 volume=-12 lokey=" + std::to_string (lo)
                    + " hikey=" + std::to_string (hi) + " pitch_keycenter=" + std::to_string (centre) + "\n";
        }
    }
    ~PianoFixture()
    {
        std::error_code ec;
        std::filesystem::remove_all (dir, ec);
    }
};

void BM_PianoVoices (benchmark::State& state)
{
    static PianoFixture fixture;
    const int held = (int) state.range (0);
    sfz::Player player;
    player.setSampleRate ((float) rate);
    player.setSamplesPerBlock (block);
    if (! player.loadSfzString ((fixture.dir / "piano.sfz").string(), fixture.text))
    {
        state.SkipWithError ("load failed");
        return;
    }
    std::vector<float> left (block), right (block);
    float* out[2] = { left.data(), right.data() };

    // Hold `held` notes (several per key above 88) and cycle one key per block.
    auto keyOf = [] (int n) { return 21 + (n * 7) % 88; };
    std::array<int, 128> notesOnKey {};
    for (int n = 0; n < held; ++n)
    {
        player.hdNoteOn (0, (float) keyOf (n) + 0.13f, n % 2 ? 0.9f : 0.5f);
        ++notesOnKey[(size_t) keyOf (n)];
    }
    for (int i = 0; i < 20; ++i)
        player.renderBlock (out, block);

    const int heldKeys = std::min (held, 88);
    int cycle = 0;
    double voiceFrames = 0;
    for (auto _ : state)
    {
        const int key = keyOf (cycle++ % heldKeys);
        player.hdNoteOff (0, key, 0.0f);
        for (int c = 0; c < notesOnKey[(size_t) key]; ++c)
            player.hdNoteOn (7, (float) key + 0.13f, (cycle + c) % 2 ? 0.9f : 0.5f);
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        player.renderBlock (out, block);
        benchmark::DoNotOptimize (left.data());
        voiceFrames += (double) player.getNumActiveVoices() * block;
    }
    state.counters["voices"] = benchmark::Counter (voiceFrames / block, benchmark::Counter::kAvgIterations);
    state.counters["voices_per_core"] = benchmark::Counter (voiceFrames / rate, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_PianoVoices)->Arg (64)->Arg (128)->Arg (200)->Unit (benchmark::kMicrosecond);
} // namespace
