#pragma once

// Effects on circular delay lines with interpolated reading: a stereo chorus
// and a flanger swept by a sine LFO, and a tempo-synced ping-pong delay with
// a tone filter in its feedback path.

#include "effects/zibroutils/UtilityCommon.h"

#include <vector>

namespace zibroutils
{
// Linear interpolation at fractional position p of a line of length n.
float readInterpolated (const float* line, int n, double p) noexcept;

// The chorus and the flanger: a stereo pair of lines, each read at a delay
// swept by a sine LFO, the right side's sweep ahead in phase.
template <int Length>
class SweptStereoLine : public NormalisedEffect<5>
{
public:
    static constexpr int lineLength = Length;

    float lineLeft[lineLength] {};
    float lineRight[lineLength] {};
    int writePosition = 0;
    double phase = 0.0;

protected:
    using NormalisedEffect::NormalisedEffect;

    // delayMs maps an LFO value in [-1, 1] to a delay in milliseconds.
    template <typename T, typename DelayMs>
    void sweep (T** inputs, T** outputs, int frames, double increment, double rightPhaseOffset, DelayMs delayMs,
                float feedback, float wet) noexcept;
};

class FennoChorus final : public SweptStereoLine<8192>
{
public:
    enum Index { rate, depth, width, feedback, mix };
    FennoChorus() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

class FennoFlanger final : public SweptStereoLine<4096>
{
public:
    enum Index { rate, depth, feedback, manual, mix };
    FennoFlanger() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

class FennoDelay final : public NormalisedEffect<5>
{
public:
    enum Index { time, feedback, pingPong, tone, mix };
    static constexpr int lineLength = 576000; // 12 s at 48 kHz
    FennoDelay();
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    // The delay in samples the next block reads at, from tempo, time and rate.
    double delaySamples() const noexcept;

    std::vector<float> lineLeft, lineRight; // allocated once, at creation
    int writePosition = 0;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};
} // namespace zibroutils
