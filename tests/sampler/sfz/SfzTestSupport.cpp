/*
 * Makes sound and text files for tests, renders a player into plain sample vectors and measures
 * what came out. The generators return mono vectors that writeAudio encodes, and
 * writeFixtureSamples combines the two into a fixed set of files. On the way back, render fills an
 * Audio whose two channels have equal length, and its queries and estimateFrequency work on those
 * samples by frame index. Ranges are half open: from is included, to is not.
 */
#include "SfzTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fstream>

namespace sfztest
{
// Both ends must lie inside the buffer, since the index isn't checked here. An empty range gives
// 0, because the divisor is raised to 1.
float Audio::meanLeft (size_t from, size_t to) const
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += left[i];
    return (float) (s / (double) std::max<size_t> (1, to - from));
}

float Audio::meanRight (size_t from, size_t to) const
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += right[i];
    return (float) (s / (double) std::max<size_t> (1, to - from));
}

// Unlike the means, this stops at the end of the buffer, so to may overshoot. The right channel is
// read with the left one's length.
float Audio::peak (size_t from, size_t to) const
{
    float p = 0;
    for (size_t i = from; i < to && i < left.size(); ++i)
        p = std::max ({ p, std::fabs (left[i]), std::fabs (right[i]) });
    return p;
}

size_t Audio::firstNonZero() const
{
    for (size_t i = 0; i < left.size(); ++i)
        if (std::fabs (left[i]) > 1e-6f || std::fabs (right[i]) > 1e-6f)
            return i;
    return left.size();
}

size_t Audio::lastNonZero() const
{
    // i stays one past the frame being tested, so the unsigned counter can reach 0 without
    // wrapping. Silence gives 0.
    for (size_t i = left.size(); i > 0; --i)
        if (std::fabs (left[i - 1]) > 1e-6f || std::fabs (right[i - 1]) > 1e-6f)
            return i;
    return 0;
}

void writeAudio (const std::filesystem::path& file, const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                 long loopStart, long loopEnd, Format format)
{
    std::filesystem::create_directories (file.parent_path());
    juce::File out (juce::String (file.string()));
    // A FileOutputStream opened on an existing file continues at its end, so the old file has to
    // go first.
    out.deleteFile();
    std::unique_ptr<juce::AudioFormat> fmt;
    int bits = 32;
    switch (format)
    {
        // JUCE writes 32-bit WAV as floating point, so samples outside -1..1 keep their value in
        // this format.
        case Format::wavFloat: fmt = std::make_unique<juce::WavAudioFormat>(); bits = 32; break;
        case Format::wavPcm16: fmt = std::make_unique<juce::WavAudioFormat>(); bits = 16; break;
        case Format::flac: fmt = std::make_unique<juce::FlacAudioFormat>(); bits = 24; break;
        case Format::ogg: fmt = std::make_unique<juce::OggVorbisAudioFormat>(); bits = 16; break;
        case Format::aiff: fmt = std::make_unique<juce::AiffAudioFormat>(); bits = 24; break;
    }
    juce::StringPairArray meta;
    // A negative start means no loop, and loopEnd is then ignored.
    if (loopStart >= 0)
    {
        meta.set ("NumSampleLoops", "1");
        meta.set ("Loop0Identifier", "0");
        meta.set ("Loop0Type", "0");
        meta.set ("Loop0Start", juce::String (loopStart));
        meta.set ("Loop0End", juce::String (loopEnd));
        meta.set ("Loop0Fraction", "0");
        meta.set ("Loop0PlayCount", "0");
    }
    const int channels = right.empty() ? 1 : 2;
    auto* stream = new juce::FileOutputStream (out);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        fmt->createWriterFor (stream, sampleRate, (unsigned int) channels, bits, meta, format == Format::ogg ? 8 : 0));
    // A writer that was made owns the stream and finishes the file when it is destroyed. When none
    // was made, the stream is still ours to delete.
    if (writer == nullptr)
    {
        delete stream;
        return;
    }
    // The left channel sets the length, so a right channel must have the same number of frames.
    juce::AudioBuffer<float> buffer (channels, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    if (channels == 2)
        buffer.copyFrom (1, 0, right.data(), (int) right.size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

void writeText (const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << text;
}

std::vector<float> constant (float value, size_t frames) { return std::vector<float> (frames, value); }

std::vector<float> sine (double hz, size_t frames, double sampleRate, float amplitude)
{
    std::vector<float> x (frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / sampleRate);
    return x;
}

std::vector<float> ramp (size_t frames)
{
    std::vector<float> x (frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = (float) i / (float) frames;
    return x;
}

Audio render (sfz::Player& player, size_t frames, int block)
{
    Audio a;
    a.left.assign (frames, 0.0f);
    a.right.assign (frames, 0.0f);
    // The last block is cut to fit: 1000 frames in blocks of 512 render as 512 and 488. block must
    // be above 0, or the loop doesn't advance.
    for (size_t at = 0; at < frames; at += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, frames - at);
        float* out[2] = { a.left.data() + at, a.right.data() + at };
        player.renderBlock (out, n);
    }
    return a;
}

double estimateFrequency (const std::vector<float>& x, size_t from, double sampleRate)
{
    double first = -1, last = -1;
    long crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Interpolates between the two samples: -0.25 followed by 0.75 crosses a quarter of a
            // sample after the first.
            const double t = (double) (i - 1) + (double) (-x[i - 1]) / (double) (x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    if (crossings < 2)
        return 0.0;
    // n crossings enclose n - 1 periods: 10 crossings spread over 900 samples at 44100 give 9 *
    // 44100 / 900 = 441 Hz.
    return (double) (crossings - 1) * sampleRate / (last - first);
}

double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

void writeFixtureSamples (const std::filesystem::path& dir)
{
    writeAudio (dir / "a.wav", constant (0.5f, 44100));
    writeAudio (dir / "b.wav", constant (0.25f, 44100));
    // One period is exactly 100 samples, so the jump from frame 44099 back to 0 continues the wave
    // without a step.
    writeAudio (dir / "sine.wav", sine (441.0, 44100), {}, rate, 0, 44099);
    writeAudio (dir / "ramp.wav", ramp (44100));
    writeAudio (dir / "short.wav", constant (0.5f, 4410));
}
} // namespace sfztest
