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

    float lineLeft[lineLength] {};
    float lineRight[lineLength] {};
    int writePosition = 0;
    float limiterGain = 1.0f; // the released window minimum
    float levelMeterDb = -120.0f;
    float ceilingMeterDb = 0.0f;
    Oversampler oversampler;

    // The look-ahead in samples the core used last.
    int lookaheadSamples() const noexcept { return window - 1; }

private:
    void core (float* left, float* right, int n, float rate) noexcept;
    void resizeWindow (int newWindow) noexcept;

    // Target gains and released gains of the last lineLength samples, the
    // sliding-minimum queue (positions into targets) and the running sum of
    // the released gains inside the window.
    float targets[lineLength];
    float released[lineLength];
    int queue[lineLength] {};
    int queueHead = 0, queueSize = 0;
    int window = 1;
    double releasedSum = 1.0;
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

    float levelMeterDb = -120.0f;
    float ceilingMeterDb = 0.0f;
    Oversampler oversampler;

private:
    void core (float* left, float* right, int n) noexcept;
};
} // namespace zibroutils
