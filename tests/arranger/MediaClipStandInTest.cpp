// The media operations' audio clip from a file really adds the clip: placed
// at its beat (never below 0), as long as the sound at the preview tempo,
// under the next free clip id; unknown tracks, relative paths and missing or
// unreadable files add nothing.

#include "ArrangerRig.h"

#include "model/Clip.h"
#include "video/MediaClipOperations.h"

#include <gtest/gtest.h>

namespace
{
using namespace arrangertest;

// Deletes the file first because JUCE's output stream appends to an existing one. The writer is
// destroyed on return, which completes the WAV header before the caller reads the file.
juce::File writeSilence (const juce::File& file, double seconds, double rate)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    if (writer != nullptr)
    {
        // The writer owns the stream only once it has been created. If creation fails, the
        // unique_ptr keeps the stream and deletes it.
        stream.release();
        juce::AudioBuffer<float> buffer (1, (int) (seconds * rate));
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return file;
}

TEST (MediaClipStandIn, AudioClipsFromFilesAreReallyAdded)
{
    ArrangerRig r (2);
    Sonvale::MediaClipOperations ops;
    ops.tracks = &r.tracks();
    // Id 41 sits on the other track, so the 42 expected below shows that ids are counted across
    // tracks, not per track.
    r.addClip (1, 41, 0.0f, 1.0f);
    const juce::TemporaryFile temp (".wav");
    const auto wav = writeSilence (temp.getFile().getSiblingFile ("My Song.wav"), 1.5, 48000.0);
    const int t = r.tracks()[0].id;

    // A duration of 0 makes the length come from the file: 1.5 s * 120 / 60 = 3 beats. previewBpm
    // is still at its default here.
    const int id = ops.addAudioClipFromFile (wav.getFullPathName(), t, -2.0f, 0.0, 0.0);
    EXPECT_EQ (id, 42);
    ASSERT_EQ (r.tracks()[0].clips.size(), 1u);
    const auto& clip = r.tracks()[0].clips[0];
    EXPECT_EQ (clip.kind, Sonvale::Clip::kindAudio);
    EXPECT_EQ (clip.name, "My Song");
    EXPECT_EQ (clip.audioFilePath, wav.getFullPathName());
    EXPECT_FLOAT_EQ (clip.startBeat, 0.0f);
    EXPECT_NEAR (clip.lengthBeats, 3.0f, 1e-4f) << "1.5 s at 120 bpm";

    // At 60 bpm a beat lasts one second, so the given 4.0 s must yield 4 beats; the file's own 1.5
    // s would yield 1.5.
    ops.previewBpm = 60.0f;
    EXPECT_EQ (ops.addAudioClipFromFile (wav.getFullPathName(), t, 8.0f, 4.0, 44100.0), 43);
    EXPECT_NEAR (r.tracks()[0].clips[1].lengthBeats, 4.0f, 1e-4f) << "the given duration";

    const auto text = temp.getFile().getSiblingFile ("not-audio.wav");
    text.replaceWithText ("hello");
    // Each pair spoils either the track or the path and keeps the other valid, so a failure points
    // to one cause.
    for (const auto& [path, track] : { std::pair { wav.getFullPathName(), 999 }, std::pair { juce::String ("My Song.wav"), t },
                                       std::pair { wav.getFullPathName() + ".gone", t }, std::pair { text.getFullPathName(), t } })
        EXPECT_EQ (ops.addAudioClipFromFile (path, track, 0.0f, 0.0, 0.0), -1) << path;
    EXPECT_EQ (r.tracks()[0].clips.size(), 2u);
    wav.deleteFile();
    text.deleteFile();
}
} // namespace
