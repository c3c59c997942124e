#include "effects/zibroutils/LimiterClipper.h"

#include <algorithm>
#include <cmath>

namespace zibroutils
{
namespace
{
constexpr float oneThird = 1.0f / 3.0f;
constexpr float twoThirds = 2.0f / 3.0f;
constexpr int doubleChunk = 256;
// The oversampler's buffers hold this many frames at 4x from construction.
constexpr int oversampledChunk = 4096;

template <typename T>
void updateMeters (T** in, int frames, float driveValue, float ceilingValue, float& levelDb, float& ceilingDb) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i)
        peak = std::max (peak, std::max (std::abs ((float) in[0][i]), std::abs ((float) in[1][i])));
    const float level = std::pow (10.0f, 24.0f * driveValue / 20.0f) * peak;
    levelDb = level > 1e-6f ? 20.0f * std::log10 (level) : -120.0f;
    ceilingDb = 24.0f * ceilingValue - 24.0f;
}

const char* oversampText (float v) noexcept { return v < oneThird ? "Off" : (v < twoThirds ? "2x" : "4x"); }
int oversampFactor (float v) noexcept { return v < oneThird ? 1 : (v < twoThirds ? 2 : 4); }

// Runs core(left, right, n) at the base rate or oversampled, in place on the outputs.
template <typename Core>
void runOversampled (Oversampler& os, float oversampValue, float** in, float** out, int frames, Core&& core)
{
    if (oversampValue < oneThird)
    {
        if (out[0] != in[0])
            std::copy (in[0], in[0] + frames, out[0]);
        if (out[1] != in[1])
            std::copy (in[1], in[1] + frames, out[1]);
        core (out[0], out[1], frames, 1);
        return;
    }
    os.setFactor (oversampFactor (oversampValue));
    // In chunks the oversampler's buffers hold from the start, so a long
    // block never grows them; the filters and the core carry their state on.
    for (int start = 0; start < frames; start += oversampledChunk)
    {
        const int n = std::min (oversampledChunk, frames - start);
        os.upsample (in[0] + start, in[1] + start, n);
        core (os.oversampledLeft(), os.oversampledRight(), n * os.factor, os.factor);
        os.downsample (out[0] + start, out[1] + start, n);
    }
}

// The double path runs the core at the base rate on single-precision chunks.
template <typename Core>
void runDouble (double** in, double** out, int frames, Core&& core) noexcept
{
    float l[doubleChunk], r[doubleChunk];
    for (int start = 0; start < frames; start += doubleChunk)
    {
        const int n = std::min (doubleChunk, frames - start);
        for (int i = 0; i < n; ++i)
        {
            l[i] = (float) in[0][start + i];
            r[i] = (float) in[1][start + i];
        }
        core (l, r, n, 1);
        for (int i = 0; i < n; ++i)
        {
            out[0][start + i] = l[i];
            out[1][start + i] = r[i];
        }
    }
}
} // namespace

// ---- FennoLimiter

FennoLimiter::FennoLimiter() noexcept
    : NormalisedEffect ({ 0.92f, 0.35f, 0.4f, 0.0f, 0.0f, 1.0f }, { "Ceiling", "Release", "Lookahead", "Drive", "Oversamp", "Mix" },
                        { "dB", "ms", "ms", "dB", "", "%" })
{
    std::fill (std::begin (targets), std::end (targets), 1.0f);
    std::fill (std::begin (released), std::end (released), 1.0f);

    // A band-limited (sinc) interpolator under a Kaiser window (beta 4)
    // spanning six samples on either side; each phase sums to one, so a
    // steady level reads as itself. Its passband ripple reads a tone up to
    // about 0.01 dB high; the tolerance keeps a tone at the ceiling whole.
    auto besselI0 = [] (double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    constexpr double beta = 4.0, pi = 3.141592653589793238462643383279502884;
    constexpr double halfSpan = trueTaps / 2;
    for (int k = 0; k < truePhases; ++k)
    {
        double taps[trueTaps], sum = 0.0;
        for (int m = 0; m < trueTaps; ++m)
        {
            // From tap m to the point (k + 1) / 4 of a sample after the tap trueAhead - 1.
            const double d = (trueAhead - 1) + (k + 1) / 4.0 - m;
            const double sinc = std::sin (pi * d) / (pi * d);
            const double r = d / halfSpan;
            taps[m] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            sum += taps[m];
        }
        for (int m = 0; m < trueTaps; ++m)
            trueCoefficients[k][m] = (float) (taps[m] / sum / trueTolerance);
    }
}

bool FennoLimiter::getEffectName (char* name) const
{
    text::put (name, "Fenno Limiter");
    return true;
}

void FennoLimiter::resizeWindows (int newMinWindow, int newSumWindow) noexcept
{
    // Rebuild the minimum queue and the sum over the last samples of each
    // window (position writePosition - 1 is the newest).
    minWindow = newMinWindow;
    sumWindow = newSumWindow;
    queueHead = 0;
    queueSize = 0;
    releasedSum = 0.0;
    for (int age = newMinWindow - 1; age >= 0; --age)
    {
        const int p = (writePosition - 1 - age + 2 * lineLength) % lineLength;
        while (queueSize > 0 && targets[queue[(queueHead + queueSize - 1) % lineLength]] >= targets[p])
            --queueSize;
        queue[(queueHead + queueSize++) % lineLength] = p;
    }
    for (int age = newSumWindow - 1; age >= 0; --age)
        releasedSum += released[(writePosition - 1 - age + 2 * lineLength) % lineLength];
}

float FennoLimiter::truePeak() const noexcept
{
    // The newest trueTaps samples, oldest first.
    const float* hl = historyLeft + historyPosition + 1;
    const float* hr = historyRight + historyPosition + 1;
    float peak = std::max ({ std::abs (hl[trueAhead - 1]), std::abs (hl[trueAhead]), std::abs (hr[trueAhead - 1]),
                             std::abs (hr[trueAhead]) });
    for (int k = 0; k < truePhases; ++k)
    {
        const float* c = trueCoefficients[k];
        float sl = 0.0f, sr = 0.0f;
#pragma omp simd reduction(+ : sl, sr)
        for (int m = 0; m < trueTaps; ++m)
        {
            sl += c[m] * hl[m];
            sr += c[m] * hr[m];
        }
        peak = std::max ({ peak, std::abs (sl), std::abs (sr) });
    }
    return peak;
}

int FennoLimiter::coreDelay (float rate, int factor) const noexcept
{
    const int look = std::clamp ((int) (values[lookahead] * 0.01f * rate), 0, lineLength - 1);
    if (look == 0)
        return 0;
    // Whole samples of the base rate, so the reported latency is exact.
    const int wanted = (std::max (look, trueSpan) + factor - 1) / factor * factor;
    return std::min (wanted, (lineLength - 1) / factor * factor);
}

int FennoLimiter::getLatencySamples() const noexcept
{
    const int factor = oversampFactor (values[oversamp]);
    const int filters = factor > 1 ? Oversampler::latencySamples (factor) : 0;
    return filters + coreDelay (effectiveRate (sampleRate) * (float) factor, factor) / factor;
}

void FennoLimiter::core (float* left, float* right, int n, float rate, int factor) noexcept
{
    const float ceilingGain = std::pow (10.0f, (24.0f * values[ceiling] - 24.0f) / 20.0f);
    const float driveGain = std::pow (10.0f, 24.0f * values[drive] / 20.0f);
    const float c = std::exp (-1.0f / ((499.0f * values[release] + 1.0f) * 0.001f * rate));
    const float wet = values[mix], dry = 1.0f - wet;
    // A target read when sample t arrives concerns the samples from
    // t - trueSpan to t - trueAhead + 1 + trueReach. So the delay is at least
    // trueSpan, the ramp over a sample leaving the line starts once all its
    // targets have arrived, and the minimum holds them until it left.
    delay = coreDelay (rate, factor);
    const bool holdsTruePeaks = delay > 0;
    const int newSumWindow = holdsTruePeaks ? delay - trueSpan + 1 : 1;
    const int newMinWindow = holdsTruePeaks ? std::min (delay - trueAhead + 2 + trueReach, lineLength - 1) : 1;
    if (newMinWindow != minWindow || newSumWindow != sumWindow)
        resizeWindows (newMinWindow, newSumWindow);

    const double inverseWindow = 1.0 / sumWindow;
    int w = writePosition;
    float g = limiterGain;
    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i], inR = right[i];
        const float xL = inL * driveGain, xR = inR * driveGain;
        // The oldest samples of the windows leave before this one enters.
        const int leavingMin = (w - minWindow + lineLength) % lineLength;
        if (queueSize > 0 && queue[queueHead] == leavingMin)
        {
            queueHead = (queueHead + 1) % lineLength;
            --queueSize;
        }
        releasedSum -= released[(w - sumWindow + lineLength) % lineLength];

        // The line holds the input undriven: the dry share leaves it too,
        // so a partial mix does not comb against the delayed wet share.
        lineLeft[w] = inL;
        lineRight[w] = inR;
        const int r = (w - delay + lineLength) % lineLength;
        const float dL = lineLeft[r], dR = lineRight[r];

        const int h = historyPosition;
        historyLeft[h] = historyLeft[h + trueTaps] = xL;
        historyRight[h] = historyRight[h + trueTaps] = xR;
        const float peak = holdsTruePeaks ? truePeak() : std::max (std::abs (xL), std::abs (xR));
        historyPosition = h + 1 == trueTaps ? 0 : h + 1;

        const float target = peak > ceilingGain && peak > 1e-9f ? ceilingGain / peak : 1.0f;
        targets[w] = target;
        while (queueSize > 0 && targets[queue[(queueHead + queueSize - 1) % lineLength]] >= target)
            --queueSize;
        queue[(queueHead + queueSize++) % lineLength] = w;

        const float minimum = targets[queue[queueHead]];
        g = minimum < g ? minimum : minimum * (1.0f - c) + g * c;
        released[w] = g;
        releasedSum += g;
        const float gain = std::min ((float) (releasedSum * inverseWindow), 1.0f);

        left[i] = std::clamp (dL * driveGain * gain, -ceilingGain, ceilingGain) * wet + dL * dry;
        right[i] = std::clamp (dR * driveGain * gain, -ceilingGain, ceilingGain) * wet + dR * dry;
        w = w + 1 == lineLength ? 0 : w + 1;
    }
    writePosition = w;
    limiterGain = g;
}

void FennoLimiter::processReplacing (float** in, float** out, int frames)
{
    updateMeters (in, frames, values[drive], values[ceiling], levelMeterDb, ceilingMeterDb);
    const float rate = effectiveRate (sampleRate);
    runOversampled (oversampler, values[oversamp], in, out, frames,
                    [&] (float* l, float* r, int n, int factor) { core (l, r, n, rate * (float) factor, factor); });
}

void FennoLimiter::processDoubleReplacing (double** in, double** out, int frames)
{
    updateMeters (in, frames, values[drive], values[ceiling], levelMeterDb, ceilingMeterDb);
    const float rate = effectiveRate (sampleRate);
    runDouble (in, out, frames, [&] (float* l, float* r, int n, int) { core (l, r, n, rate, 1); });
}

void FennoLimiter::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case ceiling: text::format (t, "%.1f", 24.0f * v - 24.0f); break;
        case release: text::format (t, "%.0f", 499.0f * v + 1.0f); break;
        case lookahead: text::format (t, "%.1f", 10.0f * v); break;
        case drive: text::format (t, "%.1f", 24.0f * v); break;
        case oversamp: text::put (t, oversampText (v)); break;
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        default: text::clear (t); break;
    }
}

// ---- FennoClipper

FennoClipper::FennoClipper() noexcept
    : NormalisedEffect ({ 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f }, { "Ceiling", "Drive", "Hardness", "Oversamp", "Mix", "Output" },
                        { "dB", "dB", "%", "", "%", "dB" })
{
}

bool FennoClipper::getEffectName (char* name) const
{
    text::put (name, "Fenno Clipper");
    return true;
}

int FennoClipper::getLatencySamples() const noexcept
{
    const int factor = oversampFactor (values[oversamp]);
    return factor > 1 ? Oversampler::latencySamples (factor) : 0;
}

void FennoClipper::core (float* left, float* right, int n) noexcept
{
    const float ceilingGain = std::pow (10.0f, (24.0f * values[ceiling] - 24.0f) / 20.0f);
    const float driveGain = std::pow (10.0f, 24.0f * values[drive] / 20.0f);
    const float outputGain = std::pow (10.0f, (24.0f * values[output] - 12.0f) / 20.0f);
    const float h = values[hardness];
    const float wetShare = values[mix], dry = 1.0f - wetShare;
    auto clip = [&] (float in) noexcept {
        float wet = 0.0f;
        if (ceilingGain >= 1e-9f)
        {
            const float x = in * driveGain / ceilingGain;
            const float hard = x < -1.0f ? -h : (x > 1.0f ? h : h * x);
            // At full hardness the soft share is zero: skip its tanh.
            const float soft = h < 1.0f ? (1.0f - h) * std::tanh (x) : 0.0f;
            wet = (soft + hard) * ceilingGain * outputGain;
        }
        return in * dry + wet * wetShare;
    };
    for (int i = 0; i < n; ++i)
    {
        left[i] = clip (left[i]);
        right[i] = clip (right[i]);
    }
}

void FennoClipper::processReplacing (float** in, float** out, int frames)
{
    updateMeters (in, frames, values[drive], values[ceiling], levelMeterDb, ceilingMeterDb);
    runOversampled (oversampler, values[oversamp], in, out, frames, [&] (float* l, float* r, int n, int) { core (l, r, n); });
}

void FennoClipper::processDoubleReplacing (double** in, double** out, int frames)
{
    updateMeters (in, frames, values[drive], values[ceiling], levelMeterDb, ceilingMeterDb);
    runDouble (in, out, frames, [&] (float* l, float* r, int n, int) { core (l, r, n); });
}

void FennoClipper::getParameterDisplay (int index, char* t) const
{
    const float v = getParameter (index);
    switch (index)
    {
        case ceiling: text::format (t, "%.1f", 24.0f * v - 24.0f); break;
        case drive: text::format (t, "%.1f", 24.0f * v); break;
        case hardness: text::format (t, "%.0f", 100.0f * v); break;
        case oversamp: text::put (t, oversampText (v)); break;
        case mix: text::format (t, "%.0f", 100.0f * v); break;
        case output: text::format (t, "%.1f", 24.0f * v - 12.0f); break;
        default: text::clear (t); break;
    }
}
} // namespace zibroutils
