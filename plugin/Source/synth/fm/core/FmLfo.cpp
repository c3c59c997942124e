/*
 * Steps a 32-bit phase once per chunk and shapes it into a wave, while a separate sample counter
 * drives the fade-in. Both setSampleRate and reset finish in updateRates, which derives the phase
 * step and delay lengths from the stored bytes. Only keydown rewinds the counter.
 */
#include "synth/fm/core/FmLfo.h"

#include "synth/fm/core/Dx7Tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fmcore
{
double Lfo::speedToHz (int s) noexcept
{
    return dx7::lfoSpeedHz (s);
}

double Lfo::delayToSeconds (int d) noexcept
{
    return dx7::lfoDelayTimes (d).onset;
}

void Lfo::setSampleRate (double rate) noexcept
{
    sampleRate = rate > 1000.0 ? rate : 44100.0;
    updateRates();
}

void Lfo::updateRates() noexcept
{
    // Phase units per sample: 1 Hz at 44100 Hz gives 97392.
    increment = static_cast<std::uint32_t> (std::llround (speedToHz (speed) / sampleRate * 4294967296.0));
    const dx7::LfoDelayTimes times = dx7::lfoDelayTimes (delay);
    delaySamples = times.onset * sampleRate;
    rampSamples = times.ramp * sampleRate;
}

void Lfo::reset (const std::uint8_t params[6]) noexcept
{
    speed = params[0];
    delay = params[1];
    keySync = (params[4] & 1) != 0;
    // Wave bytes above 5 become sampleHold.
    wave = static_cast<Wave> (std::min<int> (params[5], 5));
    updateRates();
}

float Lfo::getsample() noexcept
{
    const std::uint32_t previous = phase;
    phase += increment * static_cast<std::uint32_t> (kChunk);
    // The phase wraps by unsigned overflow, so a smaller sum marks a new cycle.
    const bool wrapped = phase < previous;
    const float p = static_cast<float> (phase) * (1.0f / 4294967296.0f);
    switch (wave)
    {
        case Wave::triangle: return p < 0.5f ? 1.0f - 2.0f * p : 2.0f * p - 1.0f;
        case Wave::sawDown: return 1.0f - p;
        case Wave::sawUp: return p;
        case Wave::square: return p < 0.5f ? 0.0f : 1.0f;
        case Wave::sine: return 0.5f + 0.5f * std::sin (2.0f * std::numbers::pi_v<float> * p);
        case Wave::sampleHold:
            if (wrapped)
            {
                random = random * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly, so held stays below 1.
                held = static_cast<float> (random >> 8) * (1.0f / 16777216.0f);
            }
            return held;
    }
    return 0.5f;
}

float Lfo::getdelay() noexcept
{
    // Tested before the advance: with delaySamples 100, calls see 0, 64, 128, and the third
    // returns 28 / rampSamples.
    const double before = delayElapsed;
    delayElapsed += kChunk;
    if (before < delaySamples)
        return 0.0f;
    if (rampSamples <= 0.0)
        return 1.0f;
    return static_cast<float> (std::min (1.0, (before - delaySamples) / rampSamples));
}

void Lfo::keydown() noexcept
{
    if (keySync)
        phase = 0;
    delayElapsed = 0.0;
}
} // namespace fmcore
