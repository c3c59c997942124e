/*
 * Mixes clicks into a stereo block by turning each sample's position into a beat number and
 * starting a click whenever that number changes. process drives this: triggerClick sets pitch,
 * gain and length, then renderClickSample yields one sample per call until the count runs out. The
 * last beat number outlives the block, so a beat already counted does not click again until reset
 * or another beat comes between.
 */
#include "model/MetronomeEngine.h"

#include <algorithm>
#include <cmath>

void MetronomeEngine::prepare (double rate) noexcept
{
    sampleRate = rate;
    phase = 0.0;
    remainingClickSamples = 0;
}

void MetronomeEngine::reset() noexcept
{
    lastClickIndex = -1;
    remainingClickSamples = 0;
    phase = 0.0;
}

void MetronomeEngine::setTimeSignature (int numerator, int denominator, double startBeat) noexcept
{
    beatsPerBar.exchange (std::max (numerator, 1));
    // Beats are measured in quarter notes: a denominator of 8 gives 0.5. The clamp also keeps 0
    // out of the division.
    beatLengthQuarters.exchange (4.0 / (double) std::clamp (denominator, 1, 32));
    signatureStartBeat.exchange (startBeat);
}

void MetronomeEngine::triggerClick (bool downbeat) noexcept
{
    clickFrequency = downbeat ? downbeatFrequency : beatFrequency;
    clickGain = downbeat ? downbeatGain : beatGain;
    phase = 0.0;
    // At 44100 Hz this is 529 samples, of which the attack takes about 44.
    totalClickSamples = (int) (clickSeconds * sampleRate);
    remainingClickSamples = totalClickSamples;
}

float MetronomeEngine::renderClickSample() noexcept
{
    if (remainingClickSamples <= 0)
        return 0.0f;
    const double elapsed = (double) (totalClickSamples - remainingClickSamples);
    const double attack = attackSeconds * sampleRate;
    double env;
    if (elapsed < attack)
        env = elapsed / attack;
    else
    {
        const double decayLength = (double) totalClickSamples - attack;
        // Falls from 1 towards exp(-6), about 0.0025, so the click ends without an audible step.
        env = decayLength > 0.0 ? std::exp (-6.0 * (elapsed - attack) / decayLength) : 0.0;
    }
    const auto value = (float) (env * std::sin (2.0 * M_PI * phase) * clickGain);
    phase += clickFrequency / sampleRate;
    if (phase >= 1.0)
        phase -= std::floor (phase);
    --remainingClickSamples;
    return value;
}

void MetronomeEngine::process (float* left, float* right, int numSamples, double bpm, double startBeat) noexcept
{
    const float vol = volume.load (std::memory_order_relaxed);
    // The negated comparisons also turn away NaN.
    if (! enabled.load (std::memory_order_relaxed) || ! (sampleRate > 0.0) || ! (bpm > 0.0) || ! (vol > 0.0f))
        return;
    const int perBar = std::max (1, beatsPerBar.load (std::memory_order_relaxed));
    double beatLength = beatLengthQuarters.load (std::memory_order_relaxed);
    if (! (beatLength > 0.0))
        beatLength = 1.0;
    const double origin = signatureStartBeat.load (std::memory_order_relaxed);
    const double beatsPerSample = bpm / (60.0 * sampleRate);

    for (int k = 0; k < numSamples; ++k)
    {
        // The small offset keeps a beat that rounds to just under a whole number, such as
        // 2.9999999, from being counted late.
        const double pos = ((double) k * beatsPerSample + startBeat - origin) / beatLength + 1e-6;
        const int beat = (int) std::floor (pos);
        if (beat != lastClickIndex)
        {
            lastClickIndex = beat;
            // % keeps the sign, so beats before the origin need the second step: beat -1 with 4
            // per bar gives -1, then 3, the bar's last beat.
            const int inBar = ((beat % perBar) + perBar) % perBar;
            triggerClick (inBar == 0);
        }
        if (remainingClickSamples > 0)
        {
            const float s = renderClickSample() * vol;
            left[k] += s;
            right[k] += s;
        }
    }
}
