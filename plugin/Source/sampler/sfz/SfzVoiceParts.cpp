/*
 * Produces one envelope value per next() call and filters one sample per process() call, with the
 * costly exponentials and trigonometry done beforehand in start(), releaseOver() and setup(). The
 * envelope is a state machine: value carries over from stage to stage, so a release begins at the
 * current level, and counter holds the samples left in the timed stages, while decay ends by
 * level. The filter needs setType() before setup(), because setup() reads the type.
 */
#include "sampler/sfz/SfzVoiceParts.h"

#include <algorithm>
#include <cmath>

namespace sfz
{
namespace
{
constexpr float floorLevel = 1.0e-4f; // -80 dB: where decays to silence end
constexpr float pi = 3.14159265358979f;

float fallCoeff (float seconds, float rate) noexcept
{
    // The per-sample factor that falls 80 dB in the given time: one second at 44100 Hz gives exp
    // (-9.2103 / 44100), about 0.99979. At least one sample is assumed, which avoids a division by
    // zero.
    const float n = std::max (1.0f, seconds * rate);
    return std::exp (std::log (floorLevel) / n);
}
} // namespace

void Envelope::start (const EnvelopeTimes& t, float sampleRate, Shape s) noexcept
{
    rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    shape = s;
    sustain = std::clamp (t.sustain, 0.0f, 1.0f);
    releaseSeconds = std::max (minRelease, t.release);
    attackSamples = (int) std::lround (t.attack * rate);
    holdSamples = (int) std::lround (t.hold * rate);
    value = std::clamp (t.start, 0.0f, 1.0f);
    // The attack climbs from the start level, not from zero: a start of 0.5 over 100 samples gives
    // a step of 0.005.
    attackStep = attackSamples > 0 ? (1.0f - value) / (float) attackSamples : 0.0f;
    // The decay reaches the sustain level at its time (the floor when the sustain is silent).
    if (t.decay > 0.0f)
        decayCoeff = std::exp (std::log (std::max (floorLevel, sustain)) / std::max (1.0f, t.decay * rate));
    else
        decayCoeff = 0.0f;
    decayStep = t.decay > 0.0f ? (1.0f - sustain) / std::max (1.0f, t.decay * rate) : 0.0f;
    // A delay of n samples makes next() return 0 n times; the start level is heard only once the
    // attack begins.
    counter = (int) std::lround (t.delay * rate);
    stage = Stage::delay;
    if (counter <= 0)
        enterAttack();
}

void Envelope::enterAttack() noexcept
{
    stage = Stage::attack;
    counter = attackSamples;
    // Stages of zero length are passed through at once, so none of them costs a sample.
    if (counter <= 0)
    {
        value = 1.0f;
        stage = Stage::hold;
        counter = holdSamples;
        if (counter <= 0)
            enterDecay();
    }
}

void Envelope::enterDecay() noexcept
{
    stage = Stage::decay;
    const bool decays = shape == Shape::linear ? decayStep > 0.0f : decayCoeff > 0.0f;
    // Without a decay, or when already at or below the sustain level, the envelope settles
    // immediately. A silent sustain ends it, so isDone() can free the voice without waiting for a
    // release.
    if (! decays || value <= sustain)
    {
        value = std::min (value, sustain);
        stage = sustain > 0.0f ? Stage::sustain : Stage::done;
    }
}

void Envelope::release() noexcept { releaseOver (releaseSeconds); }

void Envelope::releaseOver (float seconds) noexcept
{
    if (stage == Stage::done)
        return;
    // A note released during its delay has not sounded yet, so it ends without a release.
    if (stage == Stage::delay)
    {
        stage = Stage::done;
        value = 0.0f;
        return;
    }
    if (stage == Stage::release)
    {
        // Only ever shorten a running release.
        const int n = std::max (1, (int) std::lround (std::max (minRelease, seconds) * rate));
        if (n >= counter)
            return;
    }
    stage = Stage::release;
    const float s = std::max (minRelease, seconds);
    // The fade restarts from the current value, also when it shortens a release already running.
    counter = std::max (1, (int) std::lround (s * rate));
    releaseCoeff = fallCoeff (s, rate);
    releaseStep = value / (float) counter;
}

float Envelope::next() noexcept
{
    switch (stage)
    {
        case Stage::delay:
            if (--counter <= 0)
                enterAttack();
            return 0.0f;
        case Stage::attack:
        {
            const float out = value;
            value += attackStep;
            if (--counter <= 0)
            {
                value = 1.0f;
                stage = Stage::hold;
                counter = holdSamples;
                if (counter <= 0)
                    enterDecay();
            }
            return out;
        }
        case Stage::hold:
            if (--counter <= 0)
                enterDecay();
            return value;
        case Stage::decay:
        {
            const float out = value;
            if (shape == Shape::linear)
                value -= decayStep;
            else
                value *= decayCoeff;
            // An exponential fall never reaches zero by itself, so the floor ends a decay towards
            // a silent sustain.
            if (value <= sustain || value < floorLevel)
            {
                value = sustain;
                stage = sustain > 0.0f ? Stage::sustain : Stage::done;
            }
            return out;
        }
        case Stage::sustain:
            return value;
        case Stage::release:
        {
            const float out = value;
            if (shape == Shape::linear)
                value = std::max (0.0f, value - releaseStep);
            else
                value *= releaseCoeff;
            // The counter ends the release; the exponential shape is then 80 dB below where it
            // started, and the rest is cut to zero.
            if (--counter <= 0)
            {
                value = 0.0f;
                stage = Stage::done;
            }
            return out;
        }
        case Stage::done:
            break;
    }
    return 0.0f;
}

void Filter::setup (float cutoffHz, float resonanceDb, float sampleRate) noexcept
{
    const float nyquistSafe = sampleRate * 0.45f;
    // Stays below half the sample rate, where the formulas break down: at 44100 Hz the highest
    // cutoff is 19845 Hz.
    const float fc = std::clamp (cutoffHz, 10.0f, nyquistSafe);
    const float w = 2.0f * pi * fc / sampleRate;
    g = 1.0f - std::exp (-w);
    if (type == FilterType::lpf2p || type == FilterType::hpf2p || type == FilterType::bpf2p)
    {
        // 0 dB gives the flat Butterworth Q of 0.707, and 20 dB gives ten times that, 7.07.
        const float q = 0.70710678f * std::pow (10.0f, std::clamp (resonanceDb, 0.0f, 40.0f) / 20.0f);
        const float cw = std::cos (w), alpha = std::sin (w) / (2.0f * q);
        const float a0 = 1.0f + alpha;
        float n0 = 0, n1 = 0, n2 = 0;
        if (type == FilterType::lpf2p) { n0 = (1 - cw) / 2; n1 = 1 - cw; n2 = (1 - cw) / 2; }
        else if (type == FilterType::hpf2p) { n0 = (1 + cw) / 2; n1 = -(1 + cw); n2 = (1 + cw) / 2; }
        else { n0 = q * alpha; n1 = 0; n2 = -q * alpha; } // peak gain Q: resonance boosts
        // Dividing by a0 here spares process() a division per sample. The delay state is left
        // alone, so the cutoff can move while a note sounds.
        b0 = n0 / a0; b1 = n1 / a0; b2 = n2 / a0;
        a1 = -2.0f * cw / a0; a2 = (1.0f - alpha) / a0;
    }
}

void Filter::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        z1[c] = z2[c] = lp[c] = lp2[c] = 0.0f;
}

float Filter::process (float x, int c) noexcept
{
    switch (type)
    {
        case FilterType::none: return x;
        case FilterType::lpf1p: lp[c] += g * (x - lp[c]); return lp[c];
        case FilterType::hpf1p: lp[c] += g * (x - lp[c]); return x - lp[c];
        case FilterType::bpf1p:
        {
            lp[c] += g * (x - lp[c]);
            const float hp = x - lp[c];
            lp2[c] += g * (hp - lp2[c]);
            return lp2[c];
        }
        case FilterType::lpf2p:
        case FilterType::hpf2p:
        case FilterType::bpf2p:
        {
            // Transposed direct form II: two state values per channel are enough, and z1 must be
            // updated before z2 because it uses the old z2.
            const float y = b0 * x + z1[c];
            z1[c] = b1 * x - a1 * y + z2[c];
            z2[c] = b2 * x - a2 * y;
            return y;
        }
    }
    return x;
}
} // namespace sfz
