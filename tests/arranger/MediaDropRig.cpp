/*
 * Fills a mono buffer with a sine tone and writes it as a 16-bit WAV into the folder that the
 * header's Folder removes.
 */
#include "MediaDropRig.h"

#include <juce_audio_formats/juce_audio_formats.h>

juce::File mediadroptest::Folder::wav (const juce::String& name, double seconds)
{
    auto file = dir.getChildFile (name);
    juce::AudioBuffer<float> buffer (1, (int) (seconds * 44100.0));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
    auto out = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    // The writer now owns the stream; keeping it here too would delete it twice.
    out.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}
