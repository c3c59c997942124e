#pragma once

// Resonant state-variable filters whose cutoff moves per sample: swept by a
// sine LFO (free or tempo-synced) or by an envelope follower on the input.

#include "effects/zibroutils/UtilityCommon.h"

namespace zibroutils
{
// One channel of the trapezoidal state-variable filter (two states).
struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;
};

// The cutoff of normalised position x at rate r, as g = tan(pi fc / r).
float sweptCutoffHz (float x, float rate) noexcept;

class FennoWobble final : public NormalisedEffect<6>
{
public:
    enum Index { rate, sync, depth, cutoff, resonance, type };
    FennoWobble() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterLabel (int index, char* text) const override;
    void getParameterDisplay (int index, char* text) const override;

    SvfState left, right;
    double phase = 0.0;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

class FennoEnvFilter final : public NormalisedEffect<6>
{
public:
    enum Index { sense, attack, release, cutoff, resonance, type };
    FennoEnvFilter() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    SvfState left, right;
    float envelope = 0.0f;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};
} // namespace zibroutils
