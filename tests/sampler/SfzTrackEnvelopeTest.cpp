// A track's envelope on an SFZ instrument: the file's own envelope holds for
// every stage the track leaves unset, per region; a stage the track sets
// changes that stage alone.

#include "sampler/SfizzEngineAdapter.h"
#include "sampler/SoundfontSynth.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace
{
// Shared by the sample file and the synth, so seconds times rate gives a frame index in both.
constexpr int rate = 44100;

// A constant sample makes the rendered level follow the envelope alone, with no waveform to
// average out.
void writeDc (const std::filesystem::path& file, float value, int frames)
{
    juce::File out (file.string());
    // A JUCE file output stream appends to an existing file, so an old one has to go first.
    out.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream, and its destruction on return completes the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (out), rate, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    std::vector<float> data ((size_t) frames, value);
    const float* channels[1] = { data.data() };
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, frames));
}

struct TrackEnvelope : ::testing::Test
{
    // Declared before the synth, so it is destroyed after it and the sample files outlive their
    // user.
    zibrotest::ScopedTempDir dir;
    SoundfontSynth synth { std::make_unique<SfizzEngineAdapter>() };

    void SetUp() override
    {
        // Four seconds outlast the longest case, 0.5 s held plus a 2 s release, so the sample
        // never ends before the envelope does.
        writeDc (dir.path() / "dc.wav", 0.5f, 4 * rate);
        // Envelopes inline on the region lines, one release per region.
        std::ofstream (dir.path() / "inst.sfz") << "<region> sample=dc.wav key=60 ampeg_attack=0.1 ampeg_release=0.5\n"
                                                   "<region> sample=dc.wav key=62 ampeg_release=2\n";
        synth.setSampleRate ((float) rate);
        ASSERT_TRUE (synth.loadSoundfont ("Inst", (dir.path() / "inst.sfz").string()));
    }

    // Left channel of the next `frames` frames.
    std::vector<float> render (int frames)
    {
        std::vector<float> out;
        std::vector<float> block (2 * 256);
        // Renders whole blocks and drops the surplus: 22050 frames take 87 blocks, or 22272
        // frames, so the synth ends up 222 frames past the returned data.
        for (int done = 0; done < frames; done += 256)
        {
            std::fill (block.begin(), block.end(), 0.0f);
            synth.render (block.data(), 256, 2);
            for (int i = 0; i < 256; ++i)
                out.push_back (block[(size_t) (2 * i)]);
        }
        out.resize ((size_t) frames);
        return out;
    }
};

struct EnvelopeCase
{
    const char* name;
    int key;
    float attack, decay, sustain, release; // the track's; below 0 = unset
    double levelAt5ms, levelAt50ms;        // of the sustained level
    double releaseSeconds;                 // the time a release takes to fall by 80 dB
};

TEST_F (TrackEnvelope, FileStagesHoldAndAnOverrideChangesOnlyItsStage)
{
    // Zero counts as a set attack, hence full level at 5 ms in the third row. With the file's 0.1
    // s attack the rise is linear: 5 ms gives 0.05 and 50 ms gives 0.5.
    const EnvelopeCase cases[] = {
        { "nothing set: the region's own attack and release", 60, -1, -1, -1, -1, 0.05, 0.5, 0.5 },
        { "release only: the file's attack stays", 60, -1, -1, -1, 0.1f, 0.05, 0.5, 0.1 },
        { "attack only: the file's release stays", 60, 0.0f, -1, -1, -1, 1.0, 1.0, 0.5 },
        { "sustain only: the file's attack and release stay", 60, -1, -1, 0.5f, -1, 0.05, 0.5, 0.5 },
        { "another region keeps its own release", 62, -1, -1, -1, -1, 1.0, 1.0, 2.0 },
    };
    // Taken from the first row, which must therefore leave the sustain unset; later rows are
    // measured against it.
    double unitySustain = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (synth.noteOn (0, "Inst", 0, c.key, 1.0f, 0.0f, c.attack, c.decay, c.sustain, c.release, -1.0f, 0, 0));
        const auto held = render (rate / 2);
        const double full = held[(size_t) (rate * 0.45)];
        // Stops before a silent note is used as a divisor below.
        ASSERT_GT (full, 0.01);
        const double sustainLevel = c.sustain >= 0.0f ? c.sustain : 1.0;
        if (unitySustain == 0.0)
            unitySustain = full;
        EXPECT_NEAR (full / unitySustain, sustainLevel, 1e-3);
        // Equal levels at 0.3 s and 0.45 s show that the note has settled on its sustain.
        EXPECT_NEAR (full, held[(size_t) (rate * 0.3)], 1e-4);
        // Multiplying by the sustain turns the ratio into a share of the peak. With sustain 0.5,
        // the level at 50 ms equals the held level, and 1 * 0.5 gives the expected 0.5.
        EXPECT_NEAR (held[(size_t) (rate * 0.005)] / full * sustainLevel, c.levelAt5ms, 0.01);
        EXPECT_NEAR (held[(size_t) (rate * 0.05)] / full * sustainLevel, c.levelAt50ms, 0.01);

        // Half the release: 40 dB down.
        synth.noteOff (0);
        const auto tail = render ((int) (rate * c.releaseSeconds));
        const double half = tail[(size_t) (rate * c.releaseSeconds / 2)];
        // The release falls evenly in decibels, so half its time gives half of the 80 dB. The
        // floor keeps the logarithm finite if the tail is already silent.
        EXPECT_NEAR (20.0 * std::log10 (std::max (half, 1e-9) / full), -40.0, 2.0);
        synth.allNotesOffQuick();
        // Plays on for 0.1 s after the cut, so that the next case does not measure leftovers of
        // this one.
        render (rate / 10);
    }
}

TEST_F (TrackEnvelope, GainScalesTheNote)
{
    // Key 62 has no attack in the file, so the level read 50 ms in is already the full one.
    ASSERT_TRUE (synth.noteOn (0, "Inst", 0, 62, 1.0f, 0.0f, -1, -1, -1, -1, 1.0f, 0, 0));
    const double unity = render (rate / 10)[(size_t) (rate / 20)];
    synth.allNotesOffQuick();
    render (rate / 10);
    ASSERT_TRUE (synth.noteOn (0, "Inst", 0, 62, 1.0f, 0.0f, -1, -1, -1, -1, 0.25f, 0, 0));
    const double quarter = render (rate / 10)[(size_t) (rate / 20)];
    // Both notes are read at the same frame and differ only in gain, so the ratio is the gain
    // itself.
    EXPECT_NEAR (quarter / unity, 0.25, 1e-3);
}
} // namespace
