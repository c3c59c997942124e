/*
 * Modulates stereo audio with sine oscillators whose phase is counted in cycles and kept between
 * blocks. The phaser sweeps a chain of allpass sections, the tremolo and auto-pan vary channel
 * gains, and the ring modulator multiplies by a carrier that an LFO can bend. Tremolo and auto-pan
 * take their speed from SyncedLfoEffect, which follows either the Rate value or the host tempo.
 * Parameter values are turned into coefficients once per block, before the sample loop.
 */
#include "effects/zibroutils/LfoEffects.h"

#include "effects/zibroutils/ZibroUtils.h"

#include <cmath>

namespace zibroutils
{
namespace
{
void advancePhase (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}

// Drives the sine into tanh, which flattens its peaks toward a square wave while staying within -1
// and 1. A shape of 0.5 means a drive of 11, so an LFO value of 0.1 becomes about 0.8. At 0 the
// sine passes unchanged.
float shaped (float lfo, float shape) noexcept { return shape > 0.0001f ? std::tanh ((20.0f * shape + 1.0f) * lfo) : lfo; }
} // namespace

// ---- FennoPhaser

FennoPhaser::FennoPhaser() noexcept
    : NormalisedEffect ({ 0.08f, 0.7f, 0.4f, 0.45f, 0.5f }, { "Rate", "Depth", "Feedback", "Stages", "Mix" }, { "Hz", "%", "%", "", "%" })
{
}

bool FennoPhaser::getEffectName (char* name) const
{
    text::put (name, "Fenno Phaser");
    return true;
}

template <typename T>
void FennoPhaser::run (T** in, T** out, int frames) noexcept
{
    const double increment = (4.95 * values[rate] + 0.05) / effectiveRate (sampleRate);
    const int count = sectionCount (values[stages]);
    // Together with the 0.15 offset below, this sets the coefficient's sweep: the default depth
    // 0.7 gives a span of 0.685, so it moves from 0.15 to 0.835.
    const float span = values[depth] * 0.55f + 0.3f;
    const float fb = values[feedback] * 0.95f, wet = values[mix], dry = 1.0f - wet;
    // Runs one sample through count sections in series. The state array must have at least count
    // entries, and each channel needs its own.
    auto chain = [count] (float x, float a, float* s) noexcept {
        for (int k = 0; k < count; ++k)
        {
            // A first-order allpass with a single state: it changes phase but not level. The
            // notches appear only when the result is mixed with the dry signal.
            const float y = a * x + s[k];
            s[k] = x - a * y;
            x = y;
        }
        return x;
    };
    for (int i = 0; i < frames; ++i)
    {
        const float l = (float) in[0][i], r = (float) in[1][i];
        const float aL = (std::sin ((float) (twoPi * phase)) * 0.5f + 0.5f) * span + 0.15f;
        // The right channel sweeps a quarter cycle ahead, so the notches of the two sides move
        // apart.
        const float aR = (std::sin ((float) (twoPi * (phase + 0.25))) * 0.5f + 0.5f) * span + 0.15f;
        // The chain's previous output is fed back, one sample late and scaled to 0.95 at most. It
        // is taken before the mix, so the Mix value doesn't alter the resonance.
        lastLeft = chain (l + lastLeft * fb, aL, stateLeft);
        lastRight = chain (r + lastRight * fb, aR, stateRight);
        out[0][i] = (T) (l * dry + lastLeft * wet);
        out[1][i] = (T) (r * dry + lastRight * wet);
        advancePhase (phase, increment);
    }
}

void FennoPhaser::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoPhaser::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoPhaser::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case rate: text::format (t, "%.2f", 4.95f * v + 0.05f); break;
        case depth:
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        case feedback: text::format (t, "%.0f", 95.0f * v); break;
        case stages: text::format (t, "%d", sectionCount (v)); break;
        default: text::clear (t); break;
    }
}

// ---- Synced LFO effects

template <int N>
double SyncedLfoEffect<N>::lfoRate() const noexcept
{
    // Beats per second divided by beats per cycle: 120 BPM and a sync value of 0.5 beats give 4
    // Hz. The same Rate value picks either the beat length or the free speed.
    if (values[1] > 0.5f)
        return (hostBpm() / 60.0) / kSyncBeats[syncIndex (values[0])];
    // Free running covers 0.05 to 12 Hz.
    return 11.95 * values[0] + 0.05;
}

template <int N>
void SyncedLfoEffect<N>::getParameterLabel (int index, char* t) const
{
    // The unit of Rate depends on the Sync value, because a note length has none; the other labels
    // come from the base class.
    if (index == 0)
        text::put (t, values[1] > 0.5f ? "" : "Hz");
    else
        NormalisedEffect<N>::getParameterLabel (index, t);
}

template <int N>
void SyncedLfoEffect<N>::getParameterDisplay (int index, char* t) const
{
    const float v = this->getParameter (index);
    switch (index)
    {
        case 0:
            // The mode comes from the stored Sync value, so Rate's text changes when Sync does,
            // even if Rate itself stays put.
            if (values[1] > 0.5f)
                text::put (t, kSyncLabels[syncIndex (v)]);
            else
                text::format (t, "%.2f", 11.95f * v + 0.05f);
            break;
        case 1: text::put (t, v > 0.5f ? "Sync" : "Free"); break;
        case 2:
        case 3: text::format (t, "%.0f", 100.0f * v); break;
        default: text::clear (t); break;
    }
}

// The template's members are defined in this source file, so each size in use is instantiated
// here: 4 for the auto-pan and 5 for the tremolo. A subclass with another parameter count needs
// its own line.
template class SyncedLfoEffect<4>;
template class SyncedLfoEffect<5>;

// ---- FennoTremolo

FennoTremolo::FennoTremolo() noexcept
    : SyncedLfoEffect ({ 0.5f, 1.0f, 0.7f, 0.0f, 0.0f }, { "Rate", "Sync", "Depth", "Shape", "Stereo" }, { "Hz", "", "%", "", "%" })
{
}

bool FennoTremolo::getEffectName (char* name) const
{
    text::put (name, "Fenno Tremolo");
    return true;
}

template <typename T>
void FennoTremolo::run (T** in, T** out, int frames) noexcept
{
    // The tempo is read once per block, so a change alters the speed from the next block on, while
    // the phase runs on without a jump.
    const double increment = lfoRate() / effectiveRate (sampleRate);
    const float d = values[depth], s = values[shape];
    // Full Stereo shifts the right side by half a cycle, so one side is loudest while the other is
    // quietest.
    const double offset = values[stereo] * 0.5f;
    for (int i = 0; i < frames; ++i)
    {
        const float l = (float) in[0][i], r = (float) in[1][i];
        const float lL = shaped (std::sin ((float) (twoPi * phase)), s);
        const float lR = shaped (std::sin ((float) (twoPi * (phase + offset))), s);
        // The LFO is mapped to 0 to 1 and only lowers the gain: at depth 0.7 it moves between 1
        // and 0.3.
        out[0][i] = (T) (l * (1.0f - (lL * 0.5f + 0.5f) * d));
        out[1][i] = (T) (r * (1.0f - (lR * 0.5f + 0.5f) * d));
        advancePhase (phase, increment);
    }
}

void FennoTremolo::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoTremolo::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoTremolo::getParameterDisplay (int index, char* t) const
{
    // The shared display covers indexes 0 to 3 only, so Stereo at index 4 is formatted here.
    if (index == stereo)
        text::format (t, "%.0f", 100.0f * values[stereo]);
    else
        SyncedLfoEffect::getParameterDisplay (index, t);
}

// ---- FennoAutoPan

FennoAutoPan::FennoAutoPan() noexcept
    : SyncedLfoEffect ({ 0.45f, 1.0f, 0.7f, 0.0f }, { "Rate", "Sync", "Depth", "Shape" }, { "Hz", "", "%", "" })
{
}

bool FennoAutoPan::getEffectName (char* name) const
{
    text::put (name, "Fenno AutoPan");
    return true;
}

template <typename T>
void FennoAutoPan::run (T** in, T** out, int frames) noexcept
{
    const double increment = lfoRate() / effectiveRate (sampleRate);
    const float d = values[depth], s = values[shape];
    constexpr float halfPi = 1.57079632679f, root2 = 1.41421356237f;
    for (int i = 0; i < frames; ++i)
    {
        const float l = (float) in[0][i], r = (float) in[1][i];
        const float lfo = shaped (std::sin ((float) (twoPi * phase)), s);
        // The pan angle is a quarter turn at most, with the centre at 45 degrees. Depth 0.7 and an
        // LFO value of 1 give 76.5 degrees.
        const float theta = (lfo * d * 0.5f + 0.5f) * halfPi;
        // The factor root2 makes the centre position unity gain on both sides. The squared gains
        // sum to 2 at every angle, so the power split stays constant: at 76.5 degrees the left
        // gain is about 0.33 and the right about 1.38.
        out[0][i] = (T) (l * std::cos (theta) * root2);
        out[1][i] = (T) (r * std::sin (theta) * root2);
        advancePhase (phase, increment);
    }
}

void FennoAutoPan::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoAutoPan::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

// ---- FennoRingMod

FennoRingMod::FennoRingMod() noexcept
    : NormalisedEffect ({ 0.25f, 0.0f, 0.0f, 0.5f }, { "Freq", "LFO Rate", "LFO Depth", "Mix" }, { "Hz", "Hz", "%", "%" })
{
}

bool FennoRingMod::getEffectName (char* name) const
{
    text::put (name, "Fenno RingMod");
    return true;
}

template <typename T>
void FennoRingMod::run (T** in, T** out, int frames) noexcept
{
    const double rate = effectiveRate (sampleRate);
    const double lfoIncrement = (11.95 * values[lfoRate] + 0.05) / rate;
    // The default 0.25 gives a 500 Hz carrier.
    const double f0 = 2000.0 * values[freq];
    const float depthValue = values[lfoDepth], wet = values[mix], dry = 1.0f - wet;
    for (int i = 0; i < frames; ++i)
    {
        const float l = (float) in[0][i], r = (float) in[1][i];
        const float lfo = std::sin ((float) (twoPi * lfoPhase));
        const float carrier = std::sin ((float) (twoPi * carrierPhase));
        // Multiplying by the carrier replaces each input frequency with its sum and difference:
        // 440 Hz against 500 Hz yields 60 and 940 Hz. Both channels share the carrier.
        out[0][i] = (T) (l * carrier * wet + l * dry);
        out[1][i] = (T) (r * carrier * wet + r * dry);
        // The LFO scales the carrier's step rather than its phase, so the pitch bends without
        // clicks. At full depth a 500 Hz carrier swings between 0 and 1000 Hz.
        carrierPhase += (1.0 + lfo * depthValue) * f0 / rate;
        if (carrierPhase >= 1.0)
            carrierPhase -= 1.0;
        if (carrierPhase < 0.0)
            carrierPhase += 1.0;
        advancePhase (lfoPhase, lfoIncrement);
    }
}

void FennoRingMod::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoRingMod::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoRingMod::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case freq: text::format (t, "%.0f", 2000.0f * v); break;
        case lfoRate: text::format (t, "%.2f", 11.95f * v + 0.05f); break;
        case lfoDepth:
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        default: text::clear (t); break;
    }
}
} // namespace zibroutils
