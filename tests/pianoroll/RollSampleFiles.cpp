/*
 * Writes sample data to WAV files for the roll's sample tests and reads the roll's count of
 * waveform level builds.
 */
#include "RollSampleFiles.h"

#include "pianoroll/PianoRollWaveformPeaks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace rolltest
{
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate,
               int bitsPerSample)
{
    // The first vector sets the frame count for the file, so the others must be at least as long.
    const int frames = channels.empty() ? 0 : (int) channels.front().size();
    juce::AudioBuffer<float> audio ((int) channels.size(), frames);
    for (int c = 0; c < (int) channels.size(); ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, channels[(size_t) c][(size_t) i]);
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // A writer that was made owns the stream, so it is released here to avoid a second delete. On
    // the failure path above, the unique_ptr still owns and deletes it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, frames);
}

int waveformLevelBuilds (PianoRollComponent& roll) { return roll.getWaveformPeaks().levelBuilds; }
} // namespace rolltest
