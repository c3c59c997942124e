/*
 * Computes a stereo reverb in place: each input channel passes two allpass diffusers and then
 * feeds eight delay lines, whose damped and attenuated outputs are mixed back into their inputs.
 * sizeFor allocates for the largest room, while process only chooses how much of each buffer is in
 * use, so moving Size never allocates. The constructor already sizes the buffers, so process can
 * run before setSampleRate is called.
 */
#include "effects/library/Reverb.h"

#include "effects/library/EffectText.h"

#include <algorithm>
#include <cmath>

namespace zibro::fx
{
namespace
{
// Line lengths in samples at 48 kHz for the largest room: mutually prime,
// spread over 40..83 ms so the echo density builds quickly.
constexpr int networkBase[8] = { 1931, 2213, 2473, 2767, 3089, 3371, 3677, 3989 };
// The first pair diffuses the left input and the second pair the right; unequal lengths give the
// two sides different echo patterns.
constexpr int diffuserBase[4] = { 241, 563, 263, 587 };
// The magnitude must stay below 1, or the allpass feedback would not die away.
constexpr float diffuserGain = 0.6f;
constexpr float referenceRate = 48000.0f;

// The smallest room still uses a quarter of each length: 1931 samples become 482.
float lengthScale (float sizeValue) noexcept { return 0.25f + 0.75f * sizeValue; }

// The old sample is read before its slot is overwritten, so the delay equals length. The position
// wraps at length, not at the buffer's end, and must be below length on entry.
float allpass (std::vector<float>& buffer, int& position, int length, float x) noexcept
{
    const float delayed = buffer[(size_t) position];
    const float v = x + diffuserGain * delayed;
    buffer[(size_t) position] = v;
    position = position + 1 >= length ? 0 : position + 1;
    return delayed - diffuserGain * v;
}
} // namespace

Reverb::Reverb() : AirwinConsolidatedBase (numParameters) { sizeFor (referenceRate); }

// Runs from 0.25 s to 12 s; a Size of 0.5 gives about 1.73 s.
float Reverb::decaySeconds (float sizeValue) noexcept { return 0.25f * std::pow (48.0f, text::clamp01 (sizeValue)); }

void Reverb::sizeFor (float rate)
{
    // Room for the largest size at this rate (and never less than at 48 kHz).
    const float scale = std::max (rate, referenceRate) / referenceRate;
    // Buffers only grow. Returning from 96 kHz to 44.1 kHz keeps the larger ones, along with the
    // sound still in them.
    if (preparedRate >= std::max (rate, referenceRate))
        return;
    for (int i = 0; i < lines; ++i)
        network[(size_t) i].buffer.assign ((size_t) (networkBase[i] * scale) + 4, 0.0f);
    for (int i = 0; i < 4; ++i)
        diffusers[(size_t) i].buffer.assign ((size_t) (diffuserBase[i] * scale) + 4, 0.0f);
    clear();
    preparedRate = std::max (rate, referenceRate);
}

void Reverb::setSampleRate (double rate)
{
    AirwinConsolidatedBase::setSampleRate (rate);
    sizeFor (text::effectiveRate ((float) rate));
}

void Reverb::clear() noexcept
{
    for (auto& d : network)
    {
        std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
        d.position = 0;
    }
    for (auto& d : diffusers)
    {
        std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
        d.position = 0;
    }
    lowpass.fill (0.0f);
}

bool Reverb::getEffectName (char* name) const
{
    text::put (name, "Reverb");
    return true;
}

void Reverb::process (float* left, float* right, int frames) noexcept
{
    const float rate = text::effectiveRate (sampleRate);
    const float capacityScale = preparedRate / referenceRate;
    // Capped by the allocated capacity, so a rate above the prepared one shortens the delays
    // instead of outgrowing the buffers.
    const float rateScale = std::min (rate / referenceRate, capacityScale);
    const float lineScale = lengthScale (values[size]) * rateScale;
    const float rt60 = decaySeconds (values[size]);

    // Gain per pass through each line. Longer lines lose more per pass, so all fade at the same
    // speed: at 48 kHz and Size 0.5, the first line has 1206 samples and a gain of about 0.905.
    float decay[lines];
    for (int i = 0; i < lines; ++i)
    {
        auto& d = network[(size_t) i];
        d.length = std::clamp ((int) (networkBase[i] * lineScale), 1, (int) d.buffer.size());
        // A smaller Size can leave the position beyond the new end, so it restarts inside the span
        // in use.
        if (d.position >= d.length)
            d.position = 0;
        // -60 dB after rt60 seconds: g = 10^(-3 L / (rt60 R)).
        decay[i] = std::pow (10.0f, -3.0f * (float) d.length / (rt60 * rate));
    }
    for (int i = 0; i < 4; ++i)
    {
        auto& d = diffusers[(size_t) i];
        d.length = std::clamp ((int) (diffuserBase[i] * rateScale), 1, (int) d.buffer.size());
        if (d.position >= d.length)
            d.position = 0;
    }
    // At most 0.65, so the lowpass below always keeps moving towards its input.
    const float damp = 0.05f + 0.6f * values[damping];
    const float wet = values[mix], dry = 1.0f - wet;
    constexpr float inputGain = 0.35f, outputGain = 0.5f, householder = 2.0f / lines;

    for (int s = 0; s < frames; ++s)
    {
        const float inL = left[s], inR = right[s];
        float dl = allpass (diffusers[0].buffer, diffusers[0].position, diffusers[0].length, inL * inputGain);
        dl = allpass (diffusers[1].buffer, diffusers[1].position, diffusers[1].length, dl);
        float dr = allpass (diffusers[2].buffer, diffusers[2].position, diffusers[2].length, inR * inputGain);
        dr = allpass (diffusers[3].buffer, diffusers[3].position, diffusers[3].length, dr);

        float v[lines];
        float sum = 0.0f;
        // All eight outputs must be gathered before any line is written, because each write needs
        // their sum.
        for (int i = 0; i < lines; ++i)
        {
            auto& d = network[(size_t) i];
            const float out = d.buffer[(size_t) d.position];
            float& lp = lowpass[(size_t) i];
            lp += (1.0f - damp) * (out - lp);
            // Cuts the tail off well before it reaches the slow denormal range.
            if (std::abs (lp) < 1e-20f)
                lp = 0.0f;
            v[i] = lp * decay[i];
            sum += v[i];
        }
        // Subtracting a quarter of the sum from every line preserves energy, so only decay and
        // damping drain the network. A lone 1 becomes 0.75 in its own line and -0.25 in the other
        // seven: 0.5625 + 7 * 0.0625 = 1.
        const float reflect = sum * householder;
        float wetL = 0.0f, wetR = 0.0f;
        for (int i = 0; i < lines; ++i)
        {
            auto& d = network[(size_t) i];
            const float tap = d.buffer[(size_t) d.position];
            // Even lines feed the left output and odd lines the right, with alternating signs.
            // Inputs enter by the same parity, so the sides mix only through reflect.
            if ((i & 1) == 0)
                wetL += (i & 2) == 0 ? tap : -tap;
            else
                wetR += (i & 2) == 0 ? tap : -tap;
            d.buffer[(size_t) d.position] = v[i] - reflect + ((i & 1) == 0 ? dl : dr);
            d.position = d.position + 1 >= d.length ? 0 : d.position + 1;
        }
        left[s] = inL * dry + wetL * outputGain * wet;
        right[s] = inR * dry + wetR * outputGain * wet;
    }
}

void Reverb::processReplacing (float** in, float** out, int frames)
{
    // process works in place, so the input is first copied to the output unless they already share
    // a buffer.
    if (out[0] != in[0])
        std::copy (in[0], in[0] + frames, out[0]);
    if (out[1] != in[1])
        std::copy (in[1], in[1] + frames, out[1]);
    process (out[0], out[1], frames);
}

float Reverb::getParameter (int index) const
{
    return index >= 0 && index < numParameters ? values[(size_t) index].load() : 0.0f;
}

void Reverb::setParameter (int index, float value)
{
    if (index >= 0 && index < numParameters)
        values[(size_t) index] = text::clamp01 (value);
}

void Reverb::getParameterLabel (int index, char* t) const
{
    index == size ? text::put (t, "s") : (index == mix || index == damping ? text::put (t, "%") : text::clear (t));
}

void Reverb::getParameterName (int index, char* t) const
{
    static const char* const names[numParameters] = { "Size", "Mix", "Damping" };
    index >= 0 && index < numParameters ? text::put (t, names[index]) : text::clear (t);
}

void Reverb::getParameterDisplay (int index, char* t) const
{
    // Size is shown as the decay time it produces, matching its label in seconds.
    if (index == size)
        text::format (t, "%.2f", decaySeconds (values[size]));
    else if (index == mix || index == damping)
        text::format (t, "%.0f", 100.0f * values[(size_t) index]);
    else
        text::clear (t);
}
} // namespace zibro::fx
