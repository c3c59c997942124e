#pragma once

// Effects driven by a low-frequency oscillator: a multi-stage allpass
// phaser, an amplitude tremolo, an equal-power auto-panner and a ring
// modulator with an optional carrier sweep. The tremolo and the auto-panner
// can lock their rate to a note division of the host tempo.

#include "effects/zibroutils/UtilityCommon.h"

namespace zibroutils
{
class FennoPhaser final : public NormalisedEffect<5>
{
public:
    enum Index { rate, depth, feedback, stages, mix };
    static constexpr int maxSections = 12;
    FennoPhaser() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    static int sectionCount (float v) noexcept { return 2 * (int) (5.0f * v + 0.5f) + 2; }

    float stateLeft[maxSections] {};
    float stateRight[maxSections] {};
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    double phase = 0.0;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

// Rate, Sync, Depth, Shape (and the tremolo's Stereo): shared by the two
// synced LFO effects.
template <int N>
class SyncedLfoEffect : public NormalisedEffect<N>
{
public:
    // LFO cycles per second for the next block.
    double lfoRate() const noexcept;
    void getParameterLabel (int index, char* text) const override;
    void getParameterDisplay (int index, char* text) const override;

    double phase = 0.0;

protected:
    using NormalisedEffect<N>::NormalisedEffect;
    using NormalisedEffect<N>::values;
};

class FennoTremolo final : public SyncedLfoEffect<5>
{
public:
    enum Index { rate, sync, depth, shape, stereo };
    FennoTremolo() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

class FennoAutoPan final : public SyncedLfoEffect<4>
{
public:
    enum Index { rate, sync, depth, shape };
    FennoAutoPan() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

class FennoRingMod final : public NormalisedEffect<4>
{
public:
    enum Index { freq, lfoRate, lfoDepth, mix };
    FennoRingMod() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    double carrierPhase = 0.0;
    double lfoPhase = 0.0;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};
} // namespace zibroutils
