/*
 * Writes a take to a new WAV file, then reopens that file and checks it before reporting success.
 * A target that already exists is refused untouched, while failures after the stream was made
 * delete the target.
 */
#include "recording/TakeWavWriter.h"

#include "safeio/UntrustedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace zibro::recording
{
namespace
{
bool fail (juce::String* error, const char* text)
{
    if (error != nullptr)
        *error = text;
    return false;
}
} // namespace

bool writeTakeAsWav (const juce::File& target, const RecordedTake& take, juce::String* error)
{
    if (target.exists() || ! target.getParentDirectory().isDirectory())
        return fail (error, "Could not create the recorded WAV file.");
    auto stream = std::make_unique<juce::FileOutputStream> (target, 32768);
    if (! stream->openedOk())
    {
        // Closes the stream before its file is deleted.
        stream.reset();
        target.deleteFile();
        return fail (error, "Could not create the recorded WAV file.");
    }

    bool written = false;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), (double) take.sampleRate, 2, 24, {}, 0));
        // A null writer has not taken the stream, so it is still ours to close here.
        if (writer == nullptr)
        {
            stream.reset();
            target.deleteFile();
            return fail (error, "Could not create a WAV writer for the recording.");
        }
        auto* out = stream.release(); // the writer owns it now
        written = writer->writeFromAudioSampleBuffer (take.audio, 0, take.samples);
        writer->flush();
        // Read while the writer lives, since the stream is destroyed with it.
        written = written && out->getStatus().wasOk();
    } // the writer completes the header and closes the file

    // A full disk can cut the file short without the writer noticing.
    if (written)
    {
        juce::AudioFormatManager wav;
        wav.registerFormat (new juce::WavAudioFormat(), true);
        const auto opened = zibro::safeio::openUntrustedAudio (target.createInputStream(), wav);
        const auto& reader = opened.reader;
        // The header alone could promise more than the disk holds, so the size is checked too: 3
        // bytes for each of 2 channels, so 48000 samples need at least 288000 bytes.
        written = reader != nullptr && reader->lengthInSamples == take.samples && reader->numChannels == 2
                  && target.getSize() >= (juce::int64) take.samples * 2 * 3;
    }
    if (! written)
    {
        target.deleteFile();
        return fail (error, "Could not write the recorded WAV file.");
    }
    return true;
}
} // namespace zibro::recording
