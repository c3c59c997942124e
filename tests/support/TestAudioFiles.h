#pragma once

// Audio files for tests: a quiet tone written in a chosen format, rate,
// channel count and length (the analysis, the preview and the exports read
// such files), and what sox's soxi reads of a file.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace zibrotest
{
// By the file's extension: FLAC, AIFF, else WAV; 16 bits. False when not written.
inline bool writeTestAudio (const juce::File& file, double rate, int channels, double seconds)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat* format = file.hasFileExtension (".flac")                               ? static_cast<juce::AudioFormat*> (&flac)
                                : file.hasFileExtension (".aif") || file.hasFileExtension (".aiff") ? static_cast<juce::AudioFormat*> (&aiff)
                                                                                                      : static_cast<juce::AudioFormat*> (&wav);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (file);
    if (! out->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), rate, (unsigned) channels, 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    const int frames = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> tone (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            tone.setSample (c, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    return writer->writeFromAudioSampleBuffer (tone, 0, frames);
}

// soxi's answer to one option ("-r" rate, "-c" channels, "-b" bits, "-s"
// samples, "-D" seconds); empty when soxi cannot run.
inline juce::String soxi (const char* option, const juce::File& file)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "soxi", option, file.getFullPathName() }))
        return {};
    const auto text = p.readAllProcessOutput().trim();
    p.waitForProcessToFinish (5000);
    return text;
}
inline bool haveSoxi() { return juce::File ("/usr/bin/soxi").existsAsFile(); }
} // namespace zibrotest
