/*
 * Builds patches as raw voice bytes, plays them through a Dx7VoiceManager and measures the samples
 * that come out. A test usually starts from initVoice, edits bytes through opByte, renders with
 * renderNote or with prepare and renderMono, and passes the vector to one of the measuring
 * functions. Those work on plain samples and keep no state, so the sample rate has to be handed to
 * them again.
 */
#pragma once

// Patch builders and signal measurements shared by the FM tests.

#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/fm/core/VoiceLayout.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace fmtest
{
using Voice = std::array<std::uint8_t, 156>;
namespace v = fmcore::voice;

inline Voice initVoice() { return Dx7PresetManager::makeInitVoice().data; }

// Returns a reference into the voice, so assigning to the result edits the patch. The callers
// number operators from 1 to 6.
inline std::uint8_t& opByte (Voice& voice, int op, int offset)
{
    return voice[static_cast<std::size_t> (v::operatorBase (op) + offset)];
}

inline void prepare (Dx7VoiceManager& m, const Voice& voice, double rate = 48000.0)
{
    m.init (rate);
    m.setPatch (voice.data());
}

inline std::vector<float> renderMono (Dx7VoiceManager& m, int samples, int block = 256)
{
    std::vector<float> out (static_cast<std::size_t> (samples), 0.0f);
    // The last block is cut to what is left: 1000 samples in blocks of 256 end with one of 232.
    // The block size must be positive, or pos would not advance.
    for (int pos = 0; pos < samples; pos += block)
        m.processBlock (out.data() + pos, std::min (block, samples - pos), false);
    return out;
}

// Renders one note of the voice for the given time and returns the samples.
inline std::vector<float> renderNote (const Voice& voice, int key, int velocity, double seconds, double rate = 48000.0)
{
    Dx7VoiceManager m;
    prepare (m, voice, rate);
    m.noteOn (key, velocity);
    return renderMono (m, static_cast<int> (seconds * rate));
}

inline double rms (const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    // The default end of SIZE_MAX is cut to the vector's length here, so it means up to the end.
    // An empty range gives 0 instead of a division by zero.
    to = std::min (to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

inline double peak (const std::vector<float>& x)
{
    double p = 0.0;
    for (float s : x)
        p = std::max (p, static_cast<double> (std::abs (s)));
    return p;
}

// Amplitude of the component at hz in x[from, from + n), Blackman-Harris windowed.
inline double amplitudeAt (const std::vector<float>& x, std::size_t from, std::size_t n, double hz, double rate)
{
    // The caller must keep from + n within x, and n must be at least 2 because the window divides
    // by n - 1.
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = 2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n - 1);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate;
        re += w * x[from + i] * std::cos (phase);
        im -= w * x[from + i] * std::sin (phase);
        windowSum += w;
    }
    // A real sine splits evenly between hz and -hz, hence the factor 2. Dividing by the window's
    // sum undoes its attenuation, so a sine of amplitude 0.5 at hz reads about 0.5.
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

// Frequency from the first and last rising zero crossings (linear interpolation).
inline double zeroCrossingFrequency (const std::vector<float>& x, std::size_t from, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Places the crossing between the two samples: with -0.25 before and 0.75 after, -0.25
            // / -1.0 adds 0.25 to the index i - 1.
            const double t = static_cast<double> (i - 1) + x[i - 1] / (static_cast<double> (x[i - 1]) - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    // N crossings enclose N - 1 periods. With fewer than two there is no period to measure, and
    // the result is 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

inline double keyHz (double key) { return 440.0 * std::exp2 ((key - 69.0) / 12.0); }
} // namespace fmtest
