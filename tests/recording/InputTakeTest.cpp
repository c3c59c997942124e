/*
 * Exercises the path of a recorded input take, from audio blocks to a WAV file. Memory is set
 * aside with allocate, capture then appends blocks without allocating, and copyTake yields a
 * separate RecordedTake that writeTakeAsWav puts on disk. A full buffer refuses more audio until
 * clearTake, which keeps the memory, while release gives it up. The last cases cover failed writes
 * and the minimum length and beat length of a take.
 */
#include "recording/InputTakeBuffer.h"
#include "recording/TakeWavWriter.h"

#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <vector>

using namespace zibro::recording;

namespace
{
// A sawtooth that repeats every 97 samples. The block lengths used here are not multiples of 97,
// so audio joined at the wrong place does not line up with the expected values.
std::vector<float> ramp (int n, float scale)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = scale * (float) (i % 97) / 97.0f;
    return v;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    // The raw stream passes to the reader, which owns it from then on; the true makes the format
    // delete it when no reader can be made.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}
} // namespace

TEST (InputTake, MonoInputWritesAWavWithTwoIdenticalChannels)
{
    zibrotest::ScopedTempDir tmp;
    const juce::File dir (tmp.path().string());
    InputTakeBuffer take;
    ASSERT_TRUE (take.allocate (8000));
    const auto mono = ramp (3000, 0.8f);
    const float* channels[] = { mono.data() };
    EXPECT_EQ (take.capture (channels, 1, 1000, false), InputTakeBuffer::Capture::captured);
    // Passes the same pointer again, so the take restarts the ramp at sample 1000. Sample 1500 of
    // the file must therefore equal mono[500], which is what the expected index works out.
    EXPECT_EQ (take.capture (channels, 1, 2000, false), InputTakeBuffer::Capture::captured);
    ASSERT_EQ (take.writtenSamples(), 3000);

    const auto copy = take.copyTake();
    const auto file = dir.getChildFile ("take.wav");
    juce::String error;
    ASSERT_TRUE (writeTakeAsWav (file, copy, &error)) << error;

    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ ((int) reader->sampleRate, 8000);
    ASSERT_EQ (reader->lengthInSamples, 3000);
    juce::AudioBuffer<float> back (2, 3000);
    reader->read (&back, 0, 3000, 0, true, true);
    for (int i = 0; i < 3000; ++i)
    {
        const float expected = mono[(size_t) (i < 1000 ? i : i - 1000)];
        ASSERT_EQ (back.getSample (0, i), back.getSample (1, i)) << i;
        // One 24-bit step is about 1.2e-7, so this tolerance covers the file's rounding and little
        // else.
        ASSERT_NEAR (back.getSample (0, i), expected, 1.0e-6f) << i;
    }
}

TEST (InputTake, StereoKeepsChannelsAndAClearInputWritesZeros)
{
    InputTakeBuffer take;
    ASSERT_TRUE (take.allocate (1000));
    const auto l = ramp (10, 0.5f), r = ramp (10, -0.5f);
    // Only the first two of the three inputs are kept. The third repeats the left one, so picking
    // it for the right channel would show up.
    const float* channels[] = { l.data(), r.data(), l.data() };
    take.capture (channels, 3, 10, false);
    // With the last argument true the block still takes up its 10 samples in the take, but as
    // zeros, so what follows keeps its place in time.
    take.capture (channels, 3, 10, true);
    const auto copy = take.copyTake();
    ASSERT_EQ (copy.samples, 20);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (copy.audio.getSample (0, i), l[(size_t) i]);
        EXPECT_EQ (copy.audio.getSample (1, i), r[(size_t) i]);
        EXPECT_EQ (copy.audio.getSample (0, 10 + i), 0.0f);
        EXPECT_EQ (copy.audio.getSample (1, 10 + i), 0.0f);
    }
}

TEST (InputTake, FillsUpAtCapacityAndStopsUntilCleared)
{
    InputTakeBuffer take;
    ASSERT_TRUE (take.allocate (10)); // 3000 samples
    ASSERT_EQ (take.capacity(), 10 * InputTakeBuffer::maxSeconds);
    const auto block = ramp (1024, 1.0f);
    const float* channels[] = { block.data(), block.data() };
    EXPECT_EQ (take.capture (channels, 2, 1024, false), InputTakeBuffer::Capture::captured);
    EXPECT_EQ (take.capture (channels, 2, 1024, false), InputTakeBuffer::Capture::captured);
    // Two blocks fill 2048 of the 3000 samples, so only the first 952 of this one fit. That
    // partial write reports filledUp once; later calls report skipped and change nothing.
    EXPECT_EQ (take.capture (channels, 2, 1024, false), InputTakeBuffer::Capture::filledUp);
    EXPECT_TRUE (take.isFull());
    EXPECT_EQ (take.writtenSamples(), 3000);
    EXPECT_EQ (take.capture (channels, 2, 1024, false), InputTakeBuffer::Capture::skipped);
    EXPECT_DOUBLE_EQ (take.durationSeconds(), 300.0);
    EXPECT_DOUBLE_EQ (take.copyTake().durationSeconds(), 300.0);

    take.clearTake(); // memory kept for the next take
    EXPECT_FALSE (take.isFull());
    EXPECT_EQ (take.writtenSamples(), 0);
    EXPECT_EQ (take.capture (channels, 2, 100, false), InputTakeBuffer::Capture::captured);

    take.release();
    // After release there is no room to write to, so capture must turn the block away instead of
    // touching freed memory.
    EXPECT_EQ (take.capture (channels, 2, 100, false), InputTakeBuffer::Capture::skipped);
    EXPECT_EQ (take.writtenSamples(), 0);
}

TEST (InputTake, CaptureAllocatesNothing)
{
    InputTakeBuffer take;
    ASSERT_TRUE (take.allocate (48000));
    const auto block = ramp (512, 1.0f);
    const float* channels[] = { block.data(), block.data() };
    // Counting starts after the take and the test block have their memory, so only capture itself
    // is measured, with the clear flag both on and off.
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
        take.capture (channels, 2, 512, (i % 2) == 0);
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (InputTake, FailedWriteLeavesNoFileAndSaysWhy)
{
    zibrotest::ScopedTempDir tmp;
    const juce::File dir (tmp.path().string());
    RecordedTake take;
    take.sampleRate = 8000;
    take.samples = 800;
    take.audio.setSize (2, 800);
    take.audio.clear();

    // The folder does not exist (its would-be parent is a plain file).
    const auto blocker = dir.getChildFile ("blocker");
    // A plain file where the parent folder should be makes creating that folder impossible,
    // whatever rights the test runs with.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    juce::String error;
    EXPECT_FALSE (writeTakeAsWav (blocker.getChildFile ("take.wav"), take, &error));
    EXPECT_EQ (error, "Could not create the recorded WAV file.");

    // An existing file is never written over.
    const auto existing = dir.getChildFile ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    EXPECT_FALSE (writeTakeAsWav (existing, take, &error));
    // The refusal must come before the file is opened for writing, or its old content would
    // already be gone.
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

TEST (InputTake, MinimumLengthAndBeatLength)
{
    struct MinCase { int rate, samples; };
    // The minimum is 50 ms but at least 512 samples: 44100 x 0.05 = 2205, while 8000 x 0.05 = 400
    // is raised to 512, as is the result for a rate of 0.
    for (const auto& c : { MinCase { 8000, 512 }, MinCase { 44100, 2205 }, MinCase { 48000, 2400 }, MinCase { 0, 512 } })
        EXPECT_EQ (minimumTakeSamples (c.rate), c.samples) << c.rate;

    struct BeatCase { double seconds, bpm; float beats; };
    // Beats are seconds x bpm / 60, so 2 s at 90 bpm is 3. A tempo of zero or below counts as 120,
    // and a very short take is raised from 0.02 to 0.05 beats.
    for (const auto& c : { BeatCase { 1.5, 120.0, 3.0f }, BeatCase { 1.5, 0.0, 3.0f }, BeatCase { 1.5, -10.0, 3.0f },
                           BeatCase { 2.0, 90.0, 3.0f }, BeatCase { 0.01, 120.0, 0.05f } })
        EXPECT_FLOAT_EQ (takeLengthInBeats (c.seconds, c.bpm), c.beats) << c.seconds << " s at " << c.bpm;
}
