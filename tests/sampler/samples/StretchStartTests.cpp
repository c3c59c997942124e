// The start of a stretched sample note: in tune and without gaps from its
// first milliseconds, at the steady pitch the Rubber Band tool gives.

#include "sampler/samples/AudioStretchEngine.h"
#include "sampler/samples/RubberBandStretcher.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include "SampleTestUtils.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <numbers>

namespace
{
using zibro::samples::SampleAssetPool;
using zibro::samples::SampleOverlayEngine;

constexpr double rate = 48000.0;
constexpr int window = 240; // 5 ms

// Frequency from the upward zero crossings of x[from, from + n), each placed
// by linear interpolation; 0 with fewer than two.
double zeroCrossingFrequency (const float* x, int n)
{
    double first = -1.0, last = -1.0;
    int periods = -1;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            first = first < 0.0 ? t : first;
            last = t;
            ++periods;
        }
    return periods > 0 && last > first ? periods * rate / (last - first) : 0.0;
}

juce::AudioBuffer<float> readWav (const std::filesystem::path& path)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (path.string())), true));
    juce::AudioBuffer<float> b;
    if (reader != nullptr)
    {
        b.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    }
    return b;
}

struct StartCase
{
    double playbackRate;
    double offsetSec; // 0: the note starts where the file does
};

TEST (StretchStart, InTuneFromTheFirstMillisecondsAtEveryRate)
{
    zibrotest::ScopedTempDir dir;
    SampleAssetPool pool { nullptr, SampleAssetPool::defaultBudgetBytes, [] (const juce::String&) {} };
    SampleOverlayEngine engine { &pool };
    engine.prepare (rate, 512);
    const auto path = dir.path() / "sine.wav";
    const auto sine = samplestest::sine (440.0, rate, static_cast<int> (rate * 3));
    ASSERT_TRUE (samplestest::writeWav (path, { sine, sine }, rate));
    const bool haveTool = std::system ("command -v rubberband >/dev/null 2>&1") == 0;
    std::vector<float> gains (256, 1.0f);

    const StartCase cases[] = { { 0.5, 0.0 }, { 0.5, 0.5 }, { 0.75, 0.0 }, { 1.0, 0.0 }, { 2.0, 0.0 }, { 2.0, 0.5 } };
    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.playbackRate) + " offset " + std::to_string (c.offsetSec));
        Sonvale::Note n;
        n.id = id++;
        n.midiNote = 69;
        n.lengthBeats = 4.0f; // 2 s
        n.velocity = 127;
        n.editDetails().samplePath = juce::String (path.string());
        n.editDetails().sampleMode = 1;
        n.editDetails().samplePlaybackRate = static_cast<float> (c.playbackRate);
        n.editDetails().sampleOffsetSec = c.offsetSec;
        std::vector<Sonvale::Note> notes { n };
        engine.ensureSamplesLoaded (notes);
        const int frames = static_cast<int> (0.5 * rate);
        std::vector<float> l (static_cast<size_t> (frames), 0.0f), r (l);
        for (int pos = 0; pos < frames; pos += 512)
            engine.mixSampleOverlays (notes, l.data() + pos, r.data() + pos, std::min (512, frames - pos), pos / rate, rate, 120.0,
                                      gains.data(), -1, nullptr, {});

        // Every 5 ms from the first: at pitch and at level (a gap or a fade-in shows as a quiet window).
        for (int at = 0; at + window <= frames; at += window)
        {
            const double f = zeroCrossingFrequency (l.data() + at, window);
            ASSERT_GT (f, 0.0) << at;
            EXPECT_NEAR (samplestest::centsBetween (f, 440.0), 0.0, 2.0) << "at frame " << at;
            EXPECT_GT (samplestest::rms (l.data() + at, window), 0.3) << "at frame " << at;
        }

        // The settled pitch is the tool's.
        if (haveTool)
        {
            const auto out = dir.path() / "tool.wav";
            const std::string cmd = "rubberband -q -3 -t " + std::to_string (1.0 / c.playbackRate) + " '" + path.string() + "' '"
                                    + out.string() + "' >/dev/null 2>&1";
            ASSERT_EQ (std::system (cmd.c_str()), 0);
            const auto tool = readWav (out);
            ASSERT_GT (tool.getNumSamples(), frames);
            const int from = frames / 2, len = frames / 2;
            const double ours = samplestest::measureFrequency (l.data() + from, len, rate);
            const double theirs = samplestest::measureFrequency (tool.getReadPointer (0) + from, len, rate);
            EXPECT_NEAR (samplestest::centsBetween (ours, theirs), 0.0, 1.0);
        }

        // Past its end: the voice and its stretcher are retired.
        engine.mixSampleOverlays (notes, l.data(), r.data(), 512, 10.0, rate, 120.0, gains.data(), -1, nullptr, {});
    }
    if (! haveTool)
        GTEST_SKIP() << "rubberband not installed: checked against the request only";
}
TEST (StretchStart, OfflineStretchIsInTuneFromItsFirstMilliseconds)
{
    // Consolidation's stretch of a note starting at the file's start.
    const int inFrames = static_cast<int> (rate);
    const auto sine = samplestest::sine (440.0, rate, inFrames);
    juce::AudioBuffer<float> input (2, inFrames);
    for (int c = 0; c < 2; ++c)
        input.copyFrom (c, 0, sine.data(), inFrames);
    for (double timeRatio : { 2.0, 1.5, 0.5 })
    {
        SCOPED_TRACE (timeRatio);
        zibro::samples::RubberBandStretch stretcher (rate, zibro::samples::RubberBandStretch::Quality::finer);
        ASSERT_TRUE (stretcher.configure (2, static_cast<int> (0.12 * rate), static_cast<int> (0.03 * rate), 8192));
        const int target = static_cast<int> (inFrames * timeRatio);
        const auto out = zibro::samples::AudioStretchEngine::processOffline (stretcher, input, target);
        ASSERT_EQ (out.getNumSamples(), target);
        for (int at = 0; at + window <= target / 2; at += window)
        {
            const double f = zeroCrossingFrequency (out.getReadPointer (0) + at, window);
            ASSERT_GT (f, 0.0) << at;
            EXPECT_NEAR (samplestest::centsBetween (f, 440.0), 0.0, 2.0) << "at frame " << at;
            EXPECT_GT (samplestest::rms (out.getReadPointer (0) + at, window), 0.3) << "at frame " << at;
        }
    }
}
// A transposed note (a 220 Hz saw sounded at 275 Hz, a just major third up)
// from a quarter to four times the speed: in tune and whole from its first
// milliseconds, and settled where the Rubber Band tool settles on the same
// input. A quarter speed started silent for 35 ms and ran dry every 45 ms
// after: the engine holds back more input than the lag covered.
TEST (StretchStart, TransposedNoteInTuneFromItsStartFromAQuarterToFourTimesTheSpeed)
{
    zibrotest::ScopedTempDir dir;
    SampleAssetPool pool { nullptr, SampleAssetPool::defaultBudgetBytes, [] (const juce::String&) {} };
    SampleOverlayEngine engine { &pool };
    engine.prepare (rate, 512);
    const auto path = dir.path() / "saw.wav";
    std::vector<float> saw (static_cast<size_t> (rate * 2), 0.0f);
    for (int k = 1; k * 220.0 < 20000.0; ++k)
        for (size_t i = 0; i < saw.size(); ++i)
            saw[i] += static_cast<float> (0.3 * std::sin (2.0 * std::numbers::pi * 220.0 * k * static_cast<double> (i) / rate) / k);
    ASSERT_TRUE (samplestest::writeWav (path, { saw, saw }, rate));
    const bool haveTool = std::system ("command -v rubberband >/dev/null 2>&1") == 0;
    std::vector<float> gains (256, 1.0f);
    constexpr double target = 275.0;
    constexpr int span = 4 * window; // 20 ms: five periods and a half

    int id = 1;
    for (double playbackRate : { 0.25, 0.5, 1.5, 4.0 })
    {
        SCOPED_TRACE ("rate " + std::to_string (playbackRate));
        Sonvale::Note n;
        n.id = id++;
        n.midiNote = 61;
        n.centsOffset = static_cast<float> (1200.0 * std::log2 (target / 220.0) - 400.0);
        n.lengthBeats = 2.0f; // 1 s
        n.velocity = 127;
        n.editDetails().samplePath = juce::String (path.string());
        n.editDetails().sampleMode = 1;
        n.editDetails().sampleReferencePitch = 57;
        n.editDetails().samplePlaybackRate = static_cast<float> (playbackRate);
        std::vector<Sonvale::Note> notes { n };
        engine.ensureSamplesLoaded (notes);
        const int frames = static_cast<int> (0.3 * rate);
        std::vector<float> l (static_cast<size_t> (frames), 0.0f), r (l);
        // Blocks of changing size, as hosts send them: a short block after a
        // full one is no transport jump (it restarted the stretcher).
        constexpr int blockSizes[] = { 512, 64, 300, 512, 17 };
        for (int pos = 0, b = 0; pos < frames; ++b)
        {
            const int count = std::min (blockSizes[b % 5], frames - pos);
            engine.mixSampleOverlays (notes, l.data() + pos, r.data() + pos, count, pos / rate, rate, 120.0, gains.data(), -1,
                                      nullptr, {});
            pos += count;
        }

        for (int at = 0; at + span <= frames; at += window)
        {
            EXPECT_NEAR (samplestest::centsBetween (samplestest::measureFrequency (l.data() + at, span, rate), target), 0.0, 1.0)
                << "from frame " << at;
            EXPECT_GT (samplestest::rms (l.data() + at, window), 0.2) << "at frame " << at;
        }
        if (haveTool)
        {
            const auto out = dir.path() / "tool.wav";
            const std::string cmd = "rubberband -q -3 -t " + std::to_string (1.0 / playbackRate) + " -f " + std::to_string (target / 220.0)
                                    + " '" + path.string() + "' '" + out.string() + "' >/dev/null 2>&1";
            ASSERT_EQ (std::system (cmd.c_str()), 0);
            const auto tool = readWav (out);
            ASSERT_GT (tool.getNumSamples(), frames);
            const int from = frames / 2, len = frames / 2;
            EXPECT_NEAR (samplestest::centsBetween (samplestest::measureFrequency (l.data() + from, len, rate),
                                                    samplestest::measureFrequency (tool.getReadPointer (0) + from, len, rate)),
                         0.0, 1.0);
        }
        engine.mixSampleOverlays (notes, l.data(), r.data(), 512, 10.0, rate, 120.0, gains.data(), -1, nullptr, {});
    }
    if (! haveTool)
        GTEST_SKIP() << "rubberband not installed: checked against the request only";
}
} // namespace
