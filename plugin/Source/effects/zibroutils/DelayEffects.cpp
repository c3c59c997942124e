/*
 * Runs stereo effects on circular lines: each frame reads a delayed sample at a fractional
 * position, writes input plus feedback at writePosition, then steps that index. The chorus and
 * flanger share the sweep loop and pass it their own delay function, feedback and phase offset,
 * while FennoDelay has a loop with cross-feed and a tone filter. Float and double blocks go
 * through the same templated code, and the lines hold float for both. Line contents, write index
 * and LFO phase carry over from block to block.
 */
#include "effects/zibroutils/DelayEffects.h"

#include "effects/zibroutils/ZibroUtils.h"

#include <algorithm>
#include <cmath>

namespace zibroutils
{
float readInterpolated (const float* line, int n, double p) noexcept
{
    // Callers pass writePosition minus a delay, which is often negative. With n = 8 and p = -2.25,
    // the wrap gives 5.75, and the result is a quarter of line[5] plus three quarters of line[6].
    if (p >= n || p < 0.0)
    {
        p = std::fmod (p, (double) n);
        if (p < 0.0)
            p += n;
        if (p >= n) // fmod of a tiny negative value may round up to n
            p = 0.0;
    }
    const int i = (int) p;
    const float f = (float) (p - i);
    // The neighbour of the last slot is slot 0, so a read between the end and the start of the
    // line stays in bounds.
    const int j = i + 1 >= n ? 0 : i + 1;
    return line[i] * (1.0f - f) + line[j] * f;
}

namespace
{
void advancePhase (double& phase, double increment) noexcept
{
    // One subtraction is enough because the callers' increments are far below one cycle per
    // sample.
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}
} // namespace

// The body is defined in this source file, so only classes whose run is instantiated here can use
// it.
template <int Length>
template <typename T, typename DelayMs>
void SweptStereoLine<Length>::sweep (T** in, T** out, int frames, double increment, double rightPhaseOffset,
                                     DelayMs delayMs, float fb, float wet) noexcept
{
    const float r = effectiveRate (sampleRate);
    const float dry = 1.0f - wet;
    for (int i = 0; i < frames; ++i)
    {
        // Both inputs are copied before either output is written, so a block can be processed in
        // place.
        const float l = (float) in[0][i], rr = (float) in[1][i];
        const float lfoL = std::sin ((float) (twoPi * phase));
        // The sum may pass 1 without wrapping, since the sine repeats each cycle.
        const float lfoR = std::sin ((float) (twoPi * (phase + rightPhaseOffset)));
        // Milliseconds times samples per second times 0.001 gives samples: 12 ms at 48 kHz is 576.
        const double delayL = delayMs (lfoL) * r * 0.001f;
        const double delayR = delayMs (lfoR) * r * 0.001f;
        const float wetL = readInterpolated (lineLeft, lineLength, writePosition - delayL);
        const float wetR = readInterpolated (lineRight, lineLength, writePosition - delayR);
        // The write comes after both reads, so the slot still holds the oldest sample when the
        // frame starts and feedback returns one full delay later.
        lineLeft[writePosition] = l + wetL * fb;
        lineRight[writePosition] = rr + wetR * fb;
        out[0][i] = (T) (l * dry + wetL * wet);
        out[1][i] = (T) (rr * dry + wetR * wet);
        writePosition = writePosition == lineLength - 1 ? 0 : writePosition + 1;
        advancePhase (phase, increment);
    }
}

// ---- FennoChorus

FennoChorus::FennoChorus() noexcept
    : SweptStereoLine ({ 0.092f, 0.3f, 0.5f, 0.0f, 0.5f }, { "Rate", "Depth", "Width", "Feedback", "Mix" }, { "Hz", "%", "%", "%", "%" })
{
}

bool FennoChorus::getEffectName (char* name) const
{
    text::put (name, "Fenno Chorus");
    return true;
}

template <typename T>
void FennoChorus::run (T** in, T** out, int frames) noexcept
{
    // The rate runs from 0.05 to 6 Hz, and dividing by the sample rate gives cycles per sample.
    const double increment = (5.95 * values[rate] + 0.05) / effectiveRate (sampleRate);
    const float sweepMs = values[depth] * 8.0f;
    // The delay swings around 12 ms by up to 8 ms: a depth of 0.3 gives 9.6 to 14.4 ms. Full width
    // puts the right LFO half a cycle ahead. Feedback stops at 0.7, so the loop decays.
    sweep (in, out, frames, increment, values[width] * 0.5f, [sweepMs] (float lfo) { return 12.0f + lfo * sweepMs; },
           values[feedback] * 0.7f, values[mix]);
}

void FennoChorus::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoChorus::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoChorus::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case rate: text::format (t, "%.2f", 5.95f * v + 0.05f); break;
        case depth:
        case width:
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        case feedback: text::format (t, "%.0f", 70.0f * v); break;
        default: text::clear (t); break;
    }
}

// ---- FennoFlanger

FennoFlanger::FennoFlanger() noexcept
    : SweptStereoLine ({ 0.25f, 0.6f, 0.78f, 0.2f, 0.5f }, { "Rate", "Depth", "Feedback", "Manual", "Mix" }, { "Hz", "%", "%", "ms", "%" })
{
}

bool FennoFlanger::getEffectName (char* name) const
{
    text::put (name, "Fenno Flanger");
    return true;
}

template <typename T>
void FennoFlanger::run (T** in, T** out, int frames) noexcept
{
    const double increment = (4.95 * values[rate] + 0.05) / effectiveRate (sampleRate);
    // Depth sets how far the sweep reaches above the manual delay. The defaults, 0.6 and 0.2, give
    // a span of 2.4 ms on a base of 1.08 ms, so the delay moves between 1.08 and 3.48 ms.
    const float spanMs = values[depth] * 4.0f, baseMs = 4.9f * values[manual] + 0.1f;
    // Feedback is bipolar: 0.5 means none, and the ends give -0.95 and +0.95. The default 0.78
    // becomes 0.532, displayed as +53.
    sweep (
        in, out, frames, increment, 0.25, [spanMs, baseMs] (float lfo) { return (lfo * 0.5f + 0.5f) * spanMs + baseMs; },
        (values[feedback] - 0.5f) * 1.9f, values[mix]);
}

void FennoFlanger::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoFlanger::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoFlanger::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case rate: text::format (t, "%.2f", 4.95f * v + 0.05f); break;
        case depth:
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        case feedback: text::format (t, "%+.0f", (v - 0.5f) * 190.0f); break;
        case manual: text::format (t, "%.2f", 4.9f * v + 0.1f); break;
        default: text::clear (t); break;
    }
}

// ---- FennoDelay

FennoDelay::FennoDelay()
    : NormalisedEffect ({ 0.46f, 0.4f, 1.0f, 0.5f, 0.35f }, { "Time", "Feedback", "Ping-Pong", "Tone", "Mix" }, { "", "%", "%", "", "%" }),
      lineLeft ((size_t) lineLength, 0.0f), lineRight ((size_t) lineLength, 0.0f)
{
}

bool FennoDelay::getEffectName (char* name) const
{
    text::put (name, "Fenno Delay");
    return true;
}

double FennoDelay::delaySamples() const noexcept
{
    // At 120 BPM, a beat value of 1 lasts 0.5 s, or 24000 samples at 48 kHz. The tempo is never
    // zero, because HostTempo stores only positive values.
    const double beats = kDelayBeats[delayIndex (values[time])];
    const double d = 60.0 / hostBpm() * beats * effectiveRate (sampleRate);
    // The lower bound keeps both interpolated samples behind the write position, and the upper one
    // keeps them clear of the slot about to be overwritten. A longer delay is shortened to fit the
    // line.
    return std::clamp (d, 4.0, (double) lineLength - 4.0);
}

template <typename T>
void FennoDelay::run (T** in, T** out, int frames) noexcept
{
    // Taken once per block, so a tempo or time change moves the read position at a block boundary.
    const double d = delaySamples();
    // The distance of tone from its centre sets the filter strength: 0 at the middle, where the
    // low-pass follows its input at once, and 0.97 at either end.
    const float u = std::abs (values[tone] - 0.5f) * 2.0f * 0.97f;
    const bool bright = values[tone] > 0.5f;
    const float g = values[feedback] * 0.95f, x = values[pingPong];
    const float wet = values[mix], dry = 1.0f - wet;
    float* ll = lineLeft.data();
    float* lr = lineRight.data();
    for (int i = 0; i < frames; ++i)
    {
        const float l = (float) in[0][i], rr = (float) in[1][i];
        const float tapL = readInterpolated (ll, lineLength, writePosition - d);
        const float tapR = readInterpolated (lr, lineLength, writePosition - d);
        // Ping-Pong crossfades the feedback source. At 1 each line is fed from the opposite tap,
        // so echoes alternate sides; at 0 each line repeats its own.
        const float toLeft = x * tapR + (1.0f - x) * tapL;
        const float toRight = x * tapL + (1.0f - x) * tapR;
        toneLeft += (toLeft - toneLeft) * (1.0f - u);
        toneRight += (toRight - toneRight) * (1.0f - u);
        // The bright side feeds back what the low-pass removes, which makes it a high-pass.
        const float fbL = bright ? toLeft - toneLeft : toneLeft;
        const float fbR = bright ? toRight - toneRight : toneRight;
        ll[writePosition] = l + fbL * g;
        lr[writePosition] = rr + fbR * g;
        // The output takes the tap before the tone filter, so the first echo is uncoloured and
        // each later repeat has been filtered once more.
        out[0][i] = (T) (l * dry + tapL * wet);
        out[1][i] = (T) (rr * dry + tapR * wet);
        writePosition = writePosition == lineLength - 1 ? 0 : writePosition + 1;
    }
}

void FennoDelay::processReplacing (float** in, float** out, int frames) { run (in, out, frames); }
void FennoDelay::processDoubleReplacing (double** in, double** out, int frames) { run (in, out, frames); }

void FennoDelay::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case time: text::put (t, kDelayLabels[delayIndex (v)]); break;
        case feedback: text::format (t, "%.0f", 95.0f * v); break;
        case pingPong:
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        case tone: text::put (t, v > 0.5f ? "Bright" : (v < 0.5f ? "Dark" : "Flat")); break;
        default: text::clear (t); break;
    }
}
} // namespace zibroutils
