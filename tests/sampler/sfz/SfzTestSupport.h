#pragma once

// Fixtures for the SFZ tests: WAV files and .sfz text written into a fresh
// folder, a renderer and a pitch estimate.

#include "sampler/sfz/SfzPlayer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sfztest
{
static constexpr double rate = 44100.0;

struct Audio
{
    std::vector<float> left, right;
    float meanLeft (size_t from, size_t to) const;
    float meanRight (size_t from, size_t to) const;
    float peak (size_t from, size_t to) const; // of both channels, absolute
    size_t firstNonZero() const;               // index of the first frame above 1e-6, or size
    size_t lastNonZero() const;                // index after the last frame above 1e-6
};

enum class Format { wavFloat, wavPcm16, flac, ogg, aiff };

// Writes a mono (right empty) or stereo file; a loop (inclusive end) becomes a "smpl" chunk.
void writeAudio (const std::filesystem::path& file, const std::vector<float>& left, const std::vector<float>& right = {},
                 double sampleRate = rate, long loopStart = -1, long loopEnd = -1, Format format = Format::wavFloat);
void writeText (const std::filesystem::path& file, const std::string& text);

std::vector<float> constant (float value, size_t frames);
std::vector<float> sine (double hz, size_t frames, double sampleRate = rate, float amplitude = 0.5f);
std::vector<float> ramp (size_t frames); // i / frames

// Renders `frames` frames in blocks of `block` into fresh buffers.
Audio render (sfz::Player& player, size_t frames, int block = 512);

// Frequency from upward zero crossings of `x[from..]`.
double estimateFrequency (const std::vector<float>& x, size_t from, double sampleRate = rate);
double cents (double measured, double expected);

// Writes the standard fixture samples into `dir`:
//   a.wav   mono DC 0.5, 1 s          b.wav   mono DC 0.25, 1 s
//   sine.wav 441 Hz, 1 s, looped whole by a smpl chunk (441 periods)
//   ramp.wav 0..1 over 1 s            short.wav DC 0.5, 4410 frames
void writeFixtureSamples (const std::filesystem::path& dir);
} // namespace sfztest
