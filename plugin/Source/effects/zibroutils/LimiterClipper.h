#pragma once

// The loudness effects: a stereo-linked look-ahead brickwall limiter and a
// soft/hard clipper, each able to run its core at 2x or 4x the rate, and each
// publishing a ceiling meter (peak of the driven input, ceiling, in dB) that
// the device panel polls.
//
// The limiter's gain is the minimum of the per-sample target gains over the
// look-ahead window (so the gain is already down when a peak leaves the
// delay line), released slowly, then averaged over the same window so the
// reduction ramps in over the look-ahead time instead of stepping. A peak is
// therefore caught by the gain, not by the final safety clamp.
//
// With any look-ahead the limiter holds true peaks: its detector reads the
// peaks between samples through a four-times polyphase interpolator (three
// fractional phases of twelve taps; the fourth phase is the sample itself).
// The interpolator looks six samples ahead, and a peak between samples also
// rides on its neighbours, so a peak's target reaches a few samples on
// either side; the delay is at least trueSpan samples, and the ramp is that
// much shorter than the delay. Without look-ahead it holds sample peaks and
// adds no delay. The dry share of a partial mix is delayed with the wet one.
// Oversampled, the delay is rounded to whole samples of the base rate and
// the filters add Oversampler::latencySamples; both report as latency.

#include "effects/zibroutils/Oversampler.h"
#include "effects/zibroutils/UtilityCommon.h"

#include <cstdint>

namespace zibroutils
{
class FennoLimiter final : public NormalisedEffect<6>
{
public:
    enum Index { ceiling, release, lookahead, drive, oversamp, mix };
    static constexpr int lineLength = 2048;

    FennoLimiter() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;
    // The look-ahead, plus the oversampling filters when they run: the float
    // path the chains run (the double path never oversamples).
    int getLatencySamples() const noexcept override;
    int getMaxLatencySamples() const noexcept override { return lineLength + Oversampler::latencySamples (4); }

    // Samples the interpolator looks ahead, and how far a peak's target
    // reaches on either side of the pair of samples it lies between.
    static constexpr int trueTaps = 12, truePhases = 3, trueAhead = trueTaps / 2, trueReach = 4;
    static constexpr int trueSpan = trueAhead + trueReach;
    // Points between samples count over the ceiling from 0.02 dB above it.
    static constexpr double trueTolerance = 1.0023;

    float lineLeft[lineLength] {};
    float lineRight[lineLength] {};
    int writePosition = 0;
    float limiterGain = 1.0f; // the released window minimum
    float levelMeterDb = -120.0f;
    float ceilingMeterDb = 0.0f;
    Oversampler oversampler;

    // The delay in samples of the core's rate the core used last.
    int lookaheadSamples() const noexcept { return delay; }

private:
    void core (float* left, float* right, int n, float rate, int factor) noexcept;
    // The delay at the core's rate: the look-ahead, at least trueSpan, in
    // whole samples of the base rate; 0 without look-ahead.
    int coreDelay (float rate, int factor) const noexcept;
    void resizeWindows (int newMinWindow, int newSumWindow) noexcept;
    // The largest magnitude on or after the sample trueAhead behind the
    // newest one, up to the next sample, over both channels.
    float truePeak() const noexcept;

    // Target gains and released gains of the last lineLength samples, the
    // sliding-minimum queue (positions into targets) and the running sum of
    // the released gains inside the ramp window.
    float targets[lineLength];
    float released[lineLength];
    int queue[lineLength] {};
    int queueHead = 0, queueSize = 0;
    int minWindow = 1, sumWindow = 1, delay = 0;
    double releasedSum = 1.0;

    // The interpolator's phases (for 1/4, 2/4, 3/4 of a sample), and the
    // last trueTaps driven samples per channel, stored twice over so the
    // newest taps are contiguous.
    float trueCoefficients[truePhases][trueTaps] {};
    float historyLeft[2 * trueTaps] {}, historyRight[2 * trueTaps] {};
    int historyPosition = 0;
};

class FennoClipper final : public NormalisedEffect<6>
{
public:
    enum Index { ceiling, drive, hardness, oversamp, mix, output };
    FennoClipper() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;
    // The oversampling filters' delay when they run.
    int getLatencySamples() const noexcept override;
    int getMaxLatencySamples() const noexcept override { return Oversampler::latencySamples (4); }

    float levelMeterDb = -120.0f;
    float ceilingMeterDb = 0.0f;
    Oversampler oversampler;

private:
    void core (float* left, float* right, int n) noexcept;
};
} // namespace zibroutils
