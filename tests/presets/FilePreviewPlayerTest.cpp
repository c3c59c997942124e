#include "presets/FilePreviewPlayer.h"

#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace
{
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < length; ++k)
            b.setSample (c, k, (float) k + (float) c * 100.0f);
    return b;
}

TEST (FilePreviewPlayer, PlaysWithRateAndInterpolationUntilTheEnd)
{
    FilePreviewPlayer p;
    EXPECT_FALSE (p.isPlaying());
    // File at 24 kHz, rate 1, output 48 kHz: half a file sample per output sample.
    p.play (ramp (2, 8), 24000.0, 1.0, 0.5f);
    EXPECT_TRUE (p.isPlaying());
    float l[6] = {}, r[6] = {};
    {
        zibrotest::ScopedAllocationCounter counter;
        p.mixIntoBuffer (l, r, 6, 48000.0);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FLOAT_EQ (l[1], 0.25f);
    EXPECT_FLOAT_EQ (l[5], 1.25f);
    EXPECT_FLOAT_EQ (r[0], 50.0f);
    EXPECT_FLOAT_EQ (p.getProgress(), 3.0f / 8.0f);

    // The last sample holds (next index limited), then the player stops.
    float a[16] = {}, b[16] = {};
    p.mixIntoBuffer (a, b, 16, 48000.0);
    EXPECT_FLOAT_EQ (a[9], 3.5f * 1.0f + 0.0f); // position 7.5 -> 7 held
    EXPECT_EQ (a[10], 0.0f);
    EXPECT_FALSE (p.isPlaying());
}

TEST (FilePreviewPlayer, RateIsClampedAndAnEmptyBufferStops)
{
    FilePreviewPlayer p;
    p.play (ramp (1, 100), 48000.0, 10.0, 1.0f);
    EXPECT_EQ (p.getPlaybackRate(), 4.0);
    float l[3] = {}, r[3] = {};
    p.mixIntoBuffer (l, r, 3, 48000.0);
    EXPECT_FLOAT_EQ (l[2], 8.0f);
    EXPECT_FLOAT_EQ (r[2], 8.0f); // mono feeds both sides

    p.play (juce::AudioBuffer<float>(), 48000.0, 0.1, 1.0f);
    EXPECT_EQ (p.getPlaybackRate(), 0.25);
    p.mixIntoBuffer (l, r, 3, 48000.0);
    EXPECT_FALSE (p.isPlaying());
    p.play (ramp (1, 4), 48000.0, 1.0, 1.0f);
    p.stop();
    EXPECT_FALSE (p.isPlaying());
}

juce::File tempFile (const zibrotest::ScopedTempDir& dir, const char* name)
{
    return juce::File (juce::String (dir.path().string())).getChildFile (name);
}

// A tone written to the folder and played on p, its decode waited for.
juce::File playTone (FilePreviewPlayer& p, const zibrotest::ScopedTempDir& dir, const char* name, double sampleRate,
                     int channels, double seconds)
{
    const auto file = tempFile (dir, name);
    EXPECT_TRUE (zibrotest::writeTestAudio (file, sampleRate, channels, seconds));
    EXPECT_TRUE (p.play (file, 1.0));
    EXPECT_TRUE (p.waitForPendingLoad (20000));
    return file;
}

// A file decodes on the loader: it plays at the fixed gain once it is in,
// mono on both sides, stepping by the file's rate over the output's.
TEST (FilePreviewPlayer, AFileDecodesOnTheLoaderAndPlaysAtItsOwnRate)
{
    zibrotest::ScopedTempDir dir;
    FilePreviewPlayer p;
    const auto mono = playTone (p, dir, "mono.wav", 44100.0, 1, 0.5);
    EXPECT_TRUE (p.isPlaying());
    EXPECT_EQ (p.getCurrentFile(), mono);
    EXPECT_EQ (p.getLoadingFile(), juce::File());

    float l[480] = {}, r[480] = {};
    {
        zibrotest::ScopedAllocationCounter counter;
        p.mixIntoBuffer (l, r, 480, 48000.0);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    const int length = 22050;
    EXPECT_NEAR (p.getProgress(), 480.0 * 44100.0 / 48000.0 / length, 1e-6);
    // Output sample 1 sits 0.91875 file frames in: between file frames 0 (silence) and 1.
    const double frame1 = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0);
    EXPECT_NEAR (l[1], 0.91875 * frame1 * 0.7, 2e-4);
    for (int k = 0; k < 480; ++k)
        ASSERT_EQ (l[k], r[k]);

    // The end clears the flag and the progress reaches 1.
    std::vector<float> a (30000), b (30000);
    p.mixIntoBuffer (a.data(), b.data(), 30000, 48000.0);
    EXPECT_FALSE (p.isPlaying());
    EXPECT_FLOAT_EQ (p.getProgress(), 1.0f);
}

TEST (FilePreviewPlayer, AnUnreadableFileLeavesThePlayingPreview)
{
    zibrotest::ScopedTempDir dir;
    FilePreviewPlayer p;
    const auto good = playTone (p, dir, "good.wav", 48000.0, 2, 0.2);
    const auto mp3 = tempFile (dir, "song.mp3"), text = tempFile (dir, "notes.wav");
    ASSERT_TRUE (mp3.replaceWithText ("ID3 not really"));
    ASSERT_TRUE (text.replaceWithText ("just text"));
    for (const auto& bad : { mp3, text, tempFile (dir, "missing.wav") })
    {
        SCOPED_TRACE (bad.getFileName());
        EXPECT_FALSE (p.play (bad, 1.0));
        EXPECT_TRUE (p.isPlaying());
        EXPECT_EQ (p.getCurrentFile(), good);
    }
}

// Only the first 2,880,000 frames are decoded: a block of 48,000 frames at
// the file's own rate moves the progress by 1/60.
TEST (FilePreviewPlayer, ALongFilePlaysItsFirstMinute)
{
    zibrotest::ScopedTempDir dir;
    FilePreviewPlayer p;
    playTone (p, dir, "long.wav", 48000.0, 1, 61.0);
    std::vector<float> l (48000), r (48000);
    p.mixIntoBuffer (l.data(), r.data(), 48000, 48000.0);
    EXPECT_NEAR (p.getProgress(), 48000.0 / (double) FilePreviewPlayer::maxFileFrames, 1e-6);
}

// The newest request wins; a stop drops a file still decoding; plays and
// stops from the message thread while blocks run leave a sound state
// (scripts/tsan.sh runs it under ThreadSanitizer).
TEST (FilePreviewPlayerConcurrency, TheNewestRequestWinsWhileBlocksRun)
{
    zibrotest::ScopedTempDir dir;
    const auto first = tempFile (dir, "first.wav"), second = tempFile (dir, "second.flac");
    ASSERT_TRUE (zibrotest::writeTestAudio (first, 48000.0, 2, 20.0));
    ASSERT_TRUE (zibrotest::writeTestAudio (second, 44100.0, 1, 0.5));
    FilePreviewPlayer p;
    std::atomic<bool> running { true };
    std::thread blocks ([&] {
        std::vector<float> l (256), r (256);
        while (running.load())
        {
            p.mixIntoBuffer (l.data(), r.data(), 256, 48000.0);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE (p.play (first, 1.0));
        ASSERT_TRUE (p.play (second, 2.0));
    }
    ASSERT_TRUE (p.waitForPendingLoad (20000));
    EXPECT_EQ (p.getCurrentFile(), second);
    EXPECT_DOUBLE_EQ (p.getPlaybackRate(), 2.0);

    ASSERT_TRUE (p.play (first, 1.0));
    EXPECT_EQ (p.getLoadingFile(), first);
    p.stop();
    ASSERT_TRUE (p.waitForPendingLoad (20000));
    EXPECT_FALSE (p.isPlaying());
    EXPECT_EQ (p.getCurrentFile(), juce::File());
    running = false;
    blocks.join();
}
} // namespace
