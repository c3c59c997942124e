/*
 * Six small stereo utilities: a constant offset, a fractional delay, a channel swap, a polarity
 * switch, a bit-depth reducer and a sample-and-hold rate reducer. Parameters arrive as values
 * meant to run from 0 to 1, are turned into working state by setParameter, and are read by the
 * process methods. Each loop reads both input samples of a frame before it writes either output,
 * so the outputs may be the same buffers as the inputs. The delay and the rate reducer share one
 * state between their float and double paths.
 */
#include "effects/zibroutils/RoutingEffects.h"

#include <cmath>

namespace zibroutils
{
// ---- DCOffset

bool DCOffset::getEffectName (char* name) const
{
    text::put (name, "DC Offset");
    return true;
}

void DCOffset::processReplacing (float** in, float** out, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        const float l = in[0][i], r = in[1][i];
        out[0][i] = l + offset;
        out[1][i] = r + offset;
    }
}

void DCOffset::processDoubleReplacing (double** in, double** out, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        const double l = in[0][i], r = in[1][i];
        out[0][i] = l + (double) offset;
        out[1][i] = r + (double) offset;
    }
}

// The inverse of setParameter's mapping, so a stored value reads back as it was set: an offset of
// 0.5 gives 0.75.
float DCOffset::getParameter (int index) const { return index == 0 ? (offset + 1.0f) / 2.0f : 0.0f; }

void DCOffset::setParameter (int index, float value)
{
    // Stored unclamped; NaN is refused so the output never turns NaN.
    if (index == 0 && ! std::isnan (value))
        offset = 2.0f * value - 1.0f;
}

void DCOffset::getParameterLabel (int index, char* t) const
{
    if (index == 0)
        text::put (t, "%");
}

void DCOffset::getParameterName (int index, char* t) const
{
    if (index == 0)
        text::put (t, "Offset");
}

void DCOffset::getParameterDisplay (int index, char* t) const
{
    // The offset is shown as a share of full scale with its sign: parameter 0.75 is an offset of
    // 0.5 and reads "+50.0".
    if (index == 0)
        text::format (t, "%+0.1f", 100.0f * offset);
}

// ---- LatencyTrim

bool LatencyTrim::getEffectName (char* name) const
{
    text::put (name, "Latency Trim");
    return true;
}

// A circular delay line with linear interpolation between two neighbouring samples. The delay is
// worked out once, before the loop, so a new setting takes effect at the next block. Double input
// is stored in single precision.
template <typename T>
void LatencyTrim::run (T** in, T** out, int frames) noexcept
{
    int whole = 0;
    float fraction = 0.0f;
    // The interpolation also reads the sample one further back than whole, so the delay stops at
    // 4094 with no fraction, which keeps the furthest read 4095 samples behind the write position.
    if (delaySamples > 4094.0f)
        whole = 4094;
    else if (delaySamples >= 0.0f)
    {
        // A delay of 2.25 splits into whole 2 and fraction 0.25: the output is 0.75 of the sample
        // two back plus 0.25 of the one three back.
        whole = (int) delaySamples;
        fraction = delaySamples - (float) whole;
    }
    int w = writePosition;
    for (int i = 0; i < frames; ++i)
    {
        // The new sample is written before the line is read, so a delay of 0 returns the current
        // input.
        left[w] = (float) in[0][i];
        right[w] = (float) in[1][i];
        int r = w - whole;
        if (r < 0)
            r += lineLength;
        // r1 is the sample before r in time, wrapped at the start of the line.
        const int r1 = r == 0 ? lineLength - 1 : r - 1;
        out[0][i] = (T) (left[r] + (left[r1] - left[r]) * fraction);
        out[1][i] = (T) (right[r] + (right[r1] - right[r]) * fraction);
        w = w == lineLength - 1 ? 0 : w + 1;
    }
    writePosition = w;
}

void LatencyTrim::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void LatencyTrim::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

float LatencyTrim::getParameter (int index) const { return index == 0 ? delaySamples / 4095.0f : 0.0f; }

void LatencyTrim::setParameter (int index, float value)
{
    // The comparisons are ordered so that NaN fails the first one and becomes 0, like a negative
    // value; anything from 1 up becomes 4095.
    if (index == 0)
        delaySamples = value > 0.0f ? (value < 1.0f ? 4095.0f * value : 4095.0f) : 0.0f;
}

void LatencyTrim::getParameterLabel (int index, char* t) const
{
    if (index == 0)
        text::put (t, "smps");
}

void LatencyTrim::getParameterName (int index, char* t) const
{
    if (index == 0)
        text::put (t, "Latency");
}

void LatencyTrim::getParameterDisplay (int index, char* t) const
{
    if (index == 0)
        text::format (t, "%d", (int) delaySamples);
}

// ---- ChannelSwap

bool ChannelSwap::getEffectName (char* name) const
{
    text::put (name, "Channel Swap");
    return true;
}

void ChannelSwap::processReplacing (float** in, float** out, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // Both samples are held in locals first; writing out[0] straight from in[1] would lose the
        // left sample when the buffers are shared.
        const float l = in[0][i], r = in[1][i];
        out[0][i] = r;
        out[1][i] = l;
    }
}

void ChannelSwap::processDoubleReplacing (double** in, double** out, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        const double l = in[0][i], r = in[1][i];
        out[0][i] = r;
        out[1][i] = l;
    }
}

// There is nothing to set, so every index reads 0, writes are ignored and the texts come back
// empty.
float ChannelSwap::getParameter (int) const { return 0.0f; }
void ChannelSwap::setParameter (int, float) {}
void ChannelSwap::getParameterLabel (int, char* t) const { text::clear (t); }
void ChannelSwap::getParameterName (int, char* t) const { text::clear (t); }
void ChannelSwap::getParameterDisplay (int, char* t) const { text::clear (t); }

// ---- PolarityInvert

bool PolarityInvert::getEffectName (char* name) const
{
    text::put (name, "Polarity Invert");
    return true;
}

void PolarityInvert::processReplacing (float** in, float** out, int frames)
{
    // The flags are read once per block, so a switch never falls inside a block; it takes effect
    // as a step, without a fade.
    const float gl = invertLeft > 0.5f ? -1.0f : 1.0f, gr = invertRight > 0.5f ? -1.0f : 1.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float l = in[0][i], r = in[1][i];
        out[0][i] = l * gl;
        out[1][i] = r * gr;
    }
}

void PolarityInvert::processDoubleReplacing (double** in, double** out, int frames)
{
    const bool il = invertLeft > 0.5f, ir = invertRight > 0.5f;
    for (int i = 0; i < frames; ++i)
    {
        const double l = in[0][i], r = in[1][i];
        out[0][i] = il ? -l : l;
        out[1][i] = ir ? -r : r;
    }
}

float PolarityInvert::getParameter (int index) const
{
    return index == 0 ? invertLeft.load() : (index == 1 ? invertRight.load() : 0.0f);
}

void PolarityInvert::setParameter (int index, float value)
{
    // The flag is stored as exactly 0 or 1, so getParameter returns the switched state and not the
    // value passed in. Exactly 0.5 counts as normal.
    const float flag = value > 0.5f ? 1.0f : 0.0f;
    if (index == 0)
        invertLeft = flag;
    else if (index == 1)
        invertRight = flag;
}

void PolarityInvert::getParameterLabel (int, char* t) const { text::clear (t); }

void PolarityInvert::getParameterName (int index, char* t) const
{
    if (index == 0 || index == 1)
        text::put (t, index == 0 ? "L" : "R");
}

void PolarityInvert::getParameterDisplay (int index, char* t) const
{
    if (index == 0 || index == 1)
        text::put (t, getParameter (index) > 0.5f ? "Invert" : "Normal");
}

// ---- BitCrusher

bool BitCrusher::getEffectName (char* name) const
{
    text::put (name, "Bit Crusher");
    return true;
}

namespace
{
// A linear congruential generator; the unsigned arithmetic wraps modulo 2^32 by definition, and
// that wrap is part of the sequence.
inline std::uint32_t nextNoise (std::uint32_t s) noexcept { return s * 1664525u + 1013904223u; }
} // namespace

// Rounds each sample to a grid of 1 / steps, after adding optional noise. The result is not
// clamped, so input beyond full scale stays beyond it.
void BitCrusher::processReplacing (float** in, float** out, int frames)
{
    // n runs from 0 to 20 and stands for n + 4 bits, the number the display shows. With bits at
    // 0.6, n is 12 and steps is 2^15 = 32768; the range from -1 to 1 then spans 2^16 steps, which
    // is 16 bits.
    const int n = (int) (bits * 20.0f + 0.5f);
    const float steps = (float) (1u << (n + 3));
    const float amplitude = dither > 0.5f ? 2.0f / steps : 0.0f;
    std::uint32_t s = floatNoise;
    for (int i = 0; i < frames; ++i)
    {
        const float l = in[0][i], r = in[1][i];
        const std::uint32_t s1 = nextNoise (s), s2 = nextNoise (s1);
        s = s2;
        // The sum of two uniform values has a triangular distribution between -1 and 1; scaled by
        // amplitude, it reaches up to two grid steps either way. Both channels get the same noise
        // value.
        const float d = (((float) s1 / 4294967296.0f - 0.5f) + ((float) s2 / 4294967296.0f - 0.5f)) * amplitude;
        // Without dither, input smaller than half a step rounds to zero: at 4 bits steps is 8, so
        // 0.05 becomes 0 while 0.1 becomes 0.125.
        out[0][i] = std::round ((l + d) * steps) / steps;
        out[1][i] = std::round ((r + d) * steps) / steps;
    }
    floatNoise = s;
}

// The same scheme in double precision, with a noise state of its own, so running one path does not
// advance the other's sequence.
void BitCrusher::processDoubleReplacing (double** in, double** out, int frames)
{
    const int n = (int) (bits * 20.0f + 0.5f);
    const double steps = (double) (1u << (n + 3));
    const double amplitude = dither > 0.5f ? 2.0 / steps : 0.0;
    std::uint32_t s = doubleNoise;
    for (int i = 0; i < frames; ++i)
    {
        const double l = in[0][i], r = in[1][i];
        const std::uint32_t s1 = nextNoise (s), s2 = nextNoise (s1);
        s = s2;
        const double d = (((double) s1 / 4294967296.0 - 0.5) + ((double) s2 / 4294967296.0 - 0.5)) * amplitude;
        out[0][i] = std::round ((l + d) * steps) / steps;
        out[1][i] = std::round ((r + d) * steps) / steps;
    }
    doubleNoise = s;
}

float BitCrusher::getParameter (int index) const { return index == 0 ? bits.load() : (index == 1 ? dither.load() : 0.0f); }

void BitCrusher::setParameter (int index, float value)
{
    if (index == 0)
        bits = clamp01 (value);
    else if (index == 1)
        dither = value > 0.5f ? 1.0f : 0.0f;
}

void BitCrusher::getParameterLabel (int index, char* t) const
{
    if (index == 0)
        text::put (t, "bits");
    else if (index == 1)
        text::clear (t);
}

void BitCrusher::getParameterName (int index, char* t) const
{
    if (index == 0 || index == 1)
        text::put (t, index == 0 ? "Bits" : "Dither");
}

void BitCrusher::getParameterDisplay (int index, char* t) const
{
    if (index == 0)
        text::format (t, "%d", (int) (bits * 20.0f + 0.5f) + 4);
    else if (index == 1)
        text::put (t, dither > 0.5f ? "On" : "Off");
}

// ---- FennoDecimator

bool FennoDecimator::getEffectName (char* name) const
{
    text::put (name, "Fenno Decimator");
    return true;
}

template <typename T>
void FennoDecimator::run (T** in, T** out, int frames) noexcept
{
    // The divisor runs from 1 at full rate to 100 at zero. At rate 0.5 it is 50.5, so a new sample
    // is captured every 50 or 51 frames.
    const float step = 1.0f / ((1.0f - rate) * 99.0f + 1.0f);
    const float wet = mix, dry = 1.0f - mix;
    for (int i = 0; i < frames; ++i)
    {
        const float l = (float) in[0][i], r = (float) in[1][i];
        holdPhase += step;
        if (holdPhase >= 1.0f)
        {
            // Subtracting 1 instead of clearing keeps the remainder, which holds the average rate
            // exact for fractional divisors. step is at most 1, so one subtraction is enough.
            holdPhase -= 1.0f;
            heldLeft = l;
            heldRight = r;
        }
        // The held sample is used as it is, with no low-pass before the capture, so content above
        // half the reduced rate folds back as aliasing.
        out[0][i] = (T) (l * dry + heldLeft * wet);
        out[1][i] = (T) (r * dry + heldRight * wet);
    }
}

void FennoDecimator::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoDecimator::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

float FennoDecimator::getParameter (int index) const { return index == 0 ? rate.load() : (index == 1 ? mix.load() : 0.0f); }

void FennoDecimator::setParameter (int index, float value)
{
    if (index == 0)
        rate = clamp01 (value);
    else if (index == 1)
        mix = clamp01 (value);
}

void FennoDecimator::getParameterLabel (int index, char* t) const
{
    index == 0 ? text::put (t, "Hz") : (index == 1 ? text::put (t, "%") : text::clear (t));
}

void FennoDecimator::getParameterName (int index, char* t) const
{
    index == 0 ? text::put (t, "Rate") : (index == 1 ? text::put (t, "Mix") : text::clear (t));
}

void FennoDecimator::getParameterDisplay (int index, char* t) const
{
    // Uses the same divisor as run, so the figure is the average capture rate: 441 Hz at rate 0
    // when the effective rate is 44100.
    if (index == 0)
        text::format (t, "%.0f", effectiveRate (sampleRate) / ((1.0f - rate) * 99.0f + 1.0f));
    else if (index == 1)
        text::format (t, "%.0f", 100.0f * mix);
    else
        text::clear (t);
}
} // namespace zibroutils
