/*
 * Shapes inputs 0 and 1 by a gain computed from the level on inputs 2 and 3. The compressor
 * smooths the key level and turns its excess over the threshold into a gain cut, while the gate
 * compares the raw key level and smooths the gain instead. Both work on local copies of their
 * state in the loop and store them back at the end, so the next block continues from there.
 */
#include "effects/zibroutils/KeyedDynamics.h"

#include <algorithm>
#include <cmath>

namespace zibroutils
{
namespace
{
// The share of the old value kept per sample. After ms milliseconds the remaining distance to the
// target has fallen to 1/e, about 37 %. At 10 ms and 48 kHz the result is exp(-1/480), about
// 0.9979.
float onePole (float ms, float rate) noexcept { return std::exp (-1.0f / (ms * 0.001f * rate)); }

template <typename T>
float keyLevel (T** in, int i) noexcept
{
    // The louder key channel drives both outputs, so they get the same gain and the stereo balance
    // holds.
    return std::max (std::abs ((float) in[2][i]), std::abs ((float) in[3][i]));
}
} // namespace

// ---- SidechainCompressor

SidechainCompressor::SidechainCompressor() noexcept
    : NormalisedEffect ({ 0.5f, 0.5f, 0.2f, 0.4f, 0.0f, 1.0f }, { "Threshold", "Ratio", "Attack", "Release", "Makeup", "Mix" },
                        { "dB", ":1", "ms", "ms", "dB", "%" })
{
    // The loops read in[0] to in[3] without checking, so four inputs must be declared.
    setNumInputs (4);
}

bool SidechainCompressor::getEffectName (char* name) const
{
    text::put (name, "Sidechain Comp");
    return true;
}

template <typename T>
void SidechainCompressor::run (T** in, T** out, int frames) noexcept
{
    const float rate = effectiveRate (sampleRate);
    const float thresholdDb = 60.0f * values[threshold] - 60.0f;
    const float thresholdGain = std::pow (10.0f, thresholdDb / 20.0f);
    // The share of the excess that is removed. A ratio value of 0 is 1:1 and gives 0; the default
    // 0.5 is 10.5:1 and gives about 0.905.
    const float slope = 1.0f - 1.0f / (19.0f * values[ratio] + 1.0f);
    const float makeupGain = std::pow (10.0f, 24.0f * values[makeup] / 20.0f);
    const float a = onePole (99.9f * values[attack] + 0.1f, rate);
    const float r = onePole (495.0f * values[release] + 5.0f, rate);
    const float wet = values[mix];
    float env = envelope;
    for (int i = 0; i < frames; ++i)
    {
        const float key = keyLevel (in, i);
        // A key above the envelope uses the attack time, otherwise the release time.
        const float c = env < key ? a : r;
        env = (1.0f - c) * key + c * env;
        float gain = makeupGain;
        // An envelope of zero fails this test and never reaches the logarithm.
        if (env > thresholdGain && env > 1e-9f)
        {
            // With the threshold at -30 dB and the envelope at -20 dB, the excess of 10 dB times
            // 0.905 cuts about 9 dB.
            const float reductionDb = (20.0f * std::log10 (env) - thresholdDb) * slope;
            gain = std::pow (10.0f, -reductionDb / 20.0f) * makeupGain;
        }
        const T l = in[0][i], rr = in[1][i];
        // Makeup gain reaches only the wet share. The arithmetic stays in T, so a double block
        // keeps its precision here.
        out[0][i] = l * (T) gain * (T) wet + l * (T) (1.0f - wet);
        out[1][i] = rr * (T) gain * (T) wet + rr * (T) (1.0f - wet);
    }
    envelope = env;
}

void SidechainCompressor::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void SidechainCompressor::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void SidechainCompressor::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case threshold: text::format (t, "%.1f", 60.0f * v - 60.0f); break;
        case ratio: text::format (t, "%.1f", 19.0f * v + 1.0f); break;
        case attack: text::format (t, "%.1f", 99.9f * v + 0.1f); break;
        case release: text::format (t, "%.0f", 495.0f * v + 5.0f); break;
        case makeup: text::format (t, "%.1f", 24.0f * v); break;
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        default: text::clear (t); break;
    }
}

// ---- FennoGate

FennoGate::FennoGate() noexcept
    : NormalisedEffect ({ 0.4f, 0.8f, 0.018f, 0.08f, 0.1156f }, { "Threshold", "Range", "Attack", "Hold", "Release" },
                        { "dB", "dB", "ms", "ms", "ms" })
{
    setNumInputs (4);
}

bool FennoGate::getEffectName (char* name) const
{
    text::put (name, "Fenno Gate");
    return true;
}

template <typename T>
void FennoGate::run (T** in, T** out, int frames) noexcept
{
    const float rate = effectiveRate (sampleRate);
    const float thresholdGain = std::pow (10.0f, (80.0f * values[threshold] - 80.0f) / 20.0f);
    // The gain of the closed gate: the default range 0.8 gives -64 dB, and 0 gives unity, so
    // nothing is attenuated.
    const float floorGain = std::pow (10.0f, -80.0f * values[range] / 20.0f);
    const float a = onePole (49.9f * values[attack] + 0.1f, rate);
    const float r = onePole (995.0f * values[release] + 5.0f, rate);
    // A full hold is 500 ms; the default 0.08 is 40 ms, or 1920 samples at 48 kHz.
    const int holdSamples = (int) (values[hold] * 0.5f * rate);
    float g = gain;
    int counter = holdCounter;
    for (int i = 0; i < frames; ++i)
    {
        float target = floorGain;
        if (keyLevel (in, i) > thresholdGain)
        {
            // Reloaded on every frame above the threshold, so the hold time counts from the last
            // loud frame.
            counter = holdSamples;
            target = 1.0f;
        }
        else if (counter >= 1)
        {
            --counter;
            target = 1.0f;
        }
        // The gain moves a fraction of the remaining distance each sample, quickly or slowly by
        // direction, which avoids a jump when the target switches.
        g += (target - g) * (g < target ? 1.0f - a : 1.0f - r);
        const float l = (float) in[0][i], rr = (float) in[1][i];
        out[0][i] = (T) (l * g);
        out[1][i] = (T) (rr * g);
    }
    gain = g;
    holdCounter = counter;
}

void FennoGate::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoGate::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoGate::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case threshold: text::format (t, "%.1f", 80.0f * v - 80.0f); break;
        case range: text::format (t, "%.0f", 80.0f * v); break;
        case attack: text::format (t, "%.1f", 49.9f * v + 0.1f); break;
        case hold: text::format (t, "%.0f", 500.0f * v); break;
        case release: text::format (t, "%.0f", 995.0f * v + 5.0f); break;
        default: text::clear (t); break;
    }
}
} // namespace zibroutils
