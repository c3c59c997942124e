#pragma once

// Two- or four-times oversampling for the limiter and the clipper: a
// Blackman-windowed sinc low-pass (64 taps at 2x, 128 at 4x, unity gain at
// DC) used polyphase for the up-sampling and as a plain FIR before
// decimation. The filter is designed only when the factor changes; the
// oversampled block buffers only grow.
//
// Threads: the audio thread of the owning effect.

#include <vector>

namespace zibroutils
{
class Oversampler
{
public:
    static constexpr int maxTaps = 128;

    Oversampler();

    // Switches to factor 2 or 4: a new factor designs the filter and clears
    // the histories; the same factor keeps them.
    void setFactor (int newFactor);
    // Sizes the block buffers for frames at the current factor (grows only).
    void reserve (int frames);

    void upsample (const float* left, const float* right, int frames) noexcept;
    void downsample (float* left, float* right, int frames) noexcept;

    float* oversampledLeft() noexcept { return bufferLeft.data(); }
    float* oversampledRight() noexcept { return bufferRight.data(); }

    int factor = 1;
    int taps = 32;
    float coefficients[maxTaps] {};

    // Designs the low-pass for factor into coefficients[0..length); returns
    // the sum of the single-precision taps before normalising.
    static double designLowPass (int factor, int length, float* coefficients) noexcept;
    // Samples of the base rate an up- and down-sampled signal comes out late:
    // both filters' group delays, (taps - 1) at the high rate, less the
    // factor - 1 the decimation's phase takes back.
    static constexpr int latencySamples (int factor) noexcept { return tapsFor (factor) / factor - 1; }
    static constexpr int tapsFor (int factor) noexcept { return factor == 2 ? 64 : 128; }

private:
    // The taps reversed, whole and split by phase, so every sum runs forward
    // over contiguous memory.
    float reversed[maxTaps] {};
    float phaseReversed[4][maxTaps] {};
    // Each history is stored twice over, so the most recent taps are contiguous.
    float upLeft[2 * maxTaps] {}, upRight[2 * maxTaps] {};
    float downLeft[2 * maxTaps] {}, downRight[2 * maxTaps] {};
    int upPosition = 0;
    int downPosition = 0;
    std::vector<float> bufferLeft, bufferRight;
};
} // namespace zibroutils
