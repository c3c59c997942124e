#include "analysis/ReferenceAudioTrack.h"

#include "support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < length; ++k)
            b.setSample (c, k, (float) k * (c == 0 ? 1.0f : -1.0f));
    return b;
}

TEST (ReferenceAudioTrack, MixesFromTheFilePositionWithInterpolationAndGain)
{
    ReferenceAudioTrack t;
    float l[4] = {}, r[4] = {};
    t.mixIntoBuffer (l, r, 4, 0.0, 48000.0); // not loaded: nothing
    EXPECT_EQ (l[0], 0.0f);

    t.load (ramp (2, 100), 24000.0, "/a.wav");
    EXPECT_TRUE (t.isLoaded());
    EXPECT_EQ (t.getFilePath(), juce::String ("/a.wav"));
    EXPECT_TRUE (t.hasFilePath ("/a.wav"));
    EXPECT_FALSE (t.hasFilePath ("/b.wav"));
    t.setVolume (0.5f);
    {
        zibrotest::ScopedAllocationCounter counter;
        // 1 ms into a 24 kHz file = sample 24; half a file sample per output sample.
        t.mixIntoBuffer (l, r, 4, 0.001, 48000.0);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FLOAT_EQ (l[0], 12.0f);
    EXPECT_FLOAT_EQ (l[1], 12.25f);
    EXPECT_FLOAT_EQ (r[3], -12.75f);

    // The gain form leaves the shared volume alone.
    float m[2] = {}, n[2] = {};
    t.mixIntoBufferWithGain (m, n, 2, 0.0, 24000.0, 2.0f);
    EXPECT_FLOAT_EQ (m[1], 2.0f);
    EXPECT_EQ (t.getVolume(), 0.5f);

    // Past the end and before the start nothing is added; a mono file feeds both sides.
    t.load (ramp (1, 10), 48000.0, "/mono.wav");
    float a[4] = {}, b[4] = {};
    t.setVolume (1.0f);
    t.mixIntoBuffer (a, b, 4, 8.0 / 48000.0, 48000.0);
    EXPECT_FLOAT_EQ (a[0], 8.0f);
    EXPECT_FLOAT_EQ (b[0], 8.0f);
    EXPECT_EQ (a[1], 0.0f); // index 9 is the last sample: no next one to interpolate to
    t.setEnabled (false);
    t.mixIntoBuffer (a, b, 1, 0.0, 48000.0);
    EXPECT_FLOAT_EQ (a[0], 8.0f);
    t.setVolume (3.0f);
    EXPECT_EQ (t.getVolume(), 1.0f);
}

// Ink rows of one column of an image: the first and last row drawn.
std::pair<int, int> inkRows (const juce::Image& image, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > 0)
        {
            first = first < 0 ? y : first;
            last = y;
        }
    return { first, last };
}

TEST (ReferenceAudioTrack, DrawsThePeaksOfTheBeatsItIsGivenUnlessHiddenOrWithoutTempo)
{
    // One second at half amplitude, then one second of silence, at 1 kHz.
    juce::AudioBuffer<float> audio (1, 2000);
    audio.clear();
    for (int k = 0; k < 1000; ++k)
        audio.setSample (0, k, k % 2 == 0 ? 0.5f : -0.5f);
    ReferenceAudioTrack t;
    auto draw = [&] (double bpm, float startBeat = 0.0f, float endBeat = 2.0f) {
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);
        t.drawWaveform (g, { 0.0f, 0.0f, 200.0f, 100.0f }, startBeat, endBeat, bpm, juce::Colours::white);
        return image;
    };
    EXPECT_EQ (inkRows (draw (60.0), 50).first, -1) << "not loaded";
    t.load (std::move (audio), 1000.0, "/ref.wav");
    EXPECT_TRUE (t.isVisible());

    // At 60 bpm a beat is a second: the first half is drawn 25 px either side of the middle.
    const auto at60 = draw (60.0);
    EXPECT_EQ (inkRows (at60, 50), std::make_pair (25, 74));
    EXPECT_EQ (inkRows (at60, 150).first, -1);
    // At 120 bpm the two beats are one second: sound over the whole width.
    EXPECT_EQ (inkRows (draw (120.0), 150), std::make_pair (25, 74));
    // From beat 1 at 60 bpm: silence only.
    EXPECT_EQ (inkRows (draw (60.0, 1.0f, 2.0f), 50).first, -1);

    for (double bpm : { 0.0, -10.0 })
        EXPECT_EQ (inkRows (draw (bpm), 50).first, -1) << bpm;
    t.setVisible (false);
    EXPECT_EQ (inkRows (draw (60.0), 50).first, -1) << "hidden";
}
} // namespace

namespace
{
// A temporary folder removed with its files.
struct Folder
{
    juce::File dir = juce::File::createTempFile ("reference-audio");
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};

// Silence or a ramp of `frames` frames written by JUCE's own writer for the extension.
juce::File writeAudio (const juce::File& file, std::int64_t frames, int channels, double rate)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (file.createOutputStream().release(), rate, (unsigned) channels, 16, {}, 0));
    juce::AudioBuffer<float> chunk (channels, 1 << 20);
    chunk.clear();
    for (std::int64_t done = 0; done < frames;)
    {
        const int n = (int) std::min<std::int64_t> (chunk.getNumSamples(), frames - done);
        if (done == 0)
            for (int k = 0; k < std::min (n, 100); ++k)
                chunk.setSample (0, k, (float) k / 128.0f);
        writer->writeFromAudioSampleBuffer (chunk, 0, n);
        if (done == 0)
            chunk.clear();
        done += n;
    }
    return file;
}

TEST (ReferenceAudioTrack, StartsAudibleVisibleAtHalfVolumeAndClearsToItsEmptyState)
{
    ReferenceAudioTrack t;
    EXPECT_FLOAT_EQ (t.getVolume(), 0.5f);
    EXPECT_TRUE (t.isAudible());
    EXPECT_TRUE (t.isVisible());
    EXPECT_DOUBLE_EQ (t.getDurationSeconds(), 0.0);
    t.setAudible (false);
    EXPECT_FALSE (t.isEnabled()) << "enabled is the same flag";
    t.setEnabled (true);
    EXPECT_TRUE (t.isAudible());
    t.toggleVisible();
    EXPECT_FALSE (t.isVisible());
    t.setVolume (-1.0f);
    EXPECT_FLOAT_EQ (t.getVolume(), 0.0f);

    t.load (juce::AudioBuffer<float> (2, 4800), 48000.0, "/a.wav");
    EXPECT_DOUBLE_EQ (t.getDurationSeconds(), 0.1);
    t.clear();
    EXPECT_FALSE (t.isLoaded());
    EXPECT_EQ (t.getFilePath(), juce::String());
    EXPECT_DOUBLE_EQ (t.getDurationSeconds(), 0.0);
    // The rate is back at 44100: a buffer loaded without a usable rate keeps it.
    t.load (juce::AudioBuffer<float> (1, 44100), 0.0, "/b.wav");
    EXPECT_DOUBLE_EQ (t.getDurationSeconds(), 1.0);
}

TEST (ReferenceAudioTrack, LoadsRealFilesThroughItsOwnFormatsAndRefusesWhatItCannotRead)
{
    Folder folder;
    ReferenceAudioTrack t;
    EXPECT_GE (t.getFormatManager().getNumKnownFormats(), 2);
    struct Case
    {
        juce::File file;
        bool loads;
        double seconds; // of the track afterwards
        int channelsHeard; // 2: the right side carries the second channel's data
    } cases[] = {
        { writeAudio (folder.dir.getChildFile ("stereo.wav"), 24000, 2, 48000.0), true, 0.5, 2 },
        { writeAudio (folder.dir.getChildFile ("mono.flac"), 44100, 1, 44100.0), true, 1.0, 1 },
        { folder.dir.getChildFile ("missing.wav"), false, 1.0, 1 },
        { [&] { auto f = folder.dir.getChildFile ("text.wav"); f.replaceWithText ("RIFF but not really"); return f; }(), false, 1.0, 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (t.loadFile (c.file), c.loads) << c.file.getFileName();
        EXPECT_NEAR (t.getDurationSeconds(), c.seconds, 1e-9) << c.file.getFileName();
        EXPECT_TRUE (t.isLoaded());
    }
    EXPECT_EQ (t.getFilePath(), folder.dir.getChildFile ("mono.flac").getFullPathName());
    // The ramp at the file's start is heard on both sides of a mono file.
    float l[4] = {}, r[4] = {};
    t.setVolume (1.0f);
    t.mixIntoBuffer (l, r, 4, 0.0, 44100.0);
    EXPECT_NEAR (l[2], 2.0f / 128.0f, 1e-4f);
    EXPECT_FLOAT_EQ (l[2], r[2]);
}

TEST (ReferenceAudioTrack, AFileLongerThanThirtyMinutesAt48kIsRefusedAndTheOldAudioStays)
{
    Folder folder;
    ReferenceAudioTrack t;
    ASSERT_TRUE (t.loadFile (writeAudio (folder.dir.getChildFile ("short.wav"), 4800, 1, 48000.0)));
    // FLAC keeps silence small on disk; its header gives the frame count the reader trusts.
    const auto tooLong = writeAudio (folder.dir.getChildFile ("long.flac"), ReferenceAudioTrack::maxFileFrames + 1, 1, 48000.0);
    {
        std::unique_ptr<juce::AudioFormatReader> reader (t.getFormatManager().createReaderFor (tooLong));
        ASSERT_NE (reader, nullptr) << "readable: only its length refuses it";
        ASSERT_EQ (reader->lengthInSamples, ReferenceAudioTrack::maxFileFrames + 1);
    }
    EXPECT_FALSE (t.loadFile (tooLong));
    EXPECT_NEAR (t.getDurationSeconds(), 0.1, 1e-9);
    EXPECT_EQ (t.getFilePath(), folder.dir.getChildFile ("short.wav").getFullPathName());
}
} // namespace
