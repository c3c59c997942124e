#pragma once

// Routing and lo-fi utilities: DC offset, whole-sample latency trim, channel
// swap, polarity inversion, bit crusher and sample-rate decimator. Each reads
// both inputs of a frame before writing its outputs, so in-place processing
// equals separate buffers.

#include "effects/zibroutils/UtilityCommon.h"

#include <cstdint>

namespace zibroutils
{
#define ZIBRO_UTILITY_SLOTS                                                           \
    bool getEffectName (char* name) const override;                                   \
    void processReplacing (float** inputs, float** outputs, int frames) override;     \
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override; \
    float getParameter (int index) const override;                                    \
    void setParameter (int index, float value) override;                              \
    void getParameterLabel (int index, char* text) const override;                    \
    void getParameterName (int index, char* text) const override;                     \
    void getParameterDisplay (int index, char* text) const override;

class DCOffset final : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = 1;
    DCOffset() noexcept : AirwinConsolidatedBase (numParameters) {}
    ZIBRO_UTILITY_SLOTS

    ParameterWord offset { 0.0f };
};

class LatencyTrim final : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = 1;
    static constexpr int lineLength = 4096;
    LatencyTrim() noexcept : AirwinConsolidatedBase (numParameters) {}
    ZIBRO_UTILITY_SLOTS

    ParameterWord delaySamples { 0.0f };
    float left[lineLength] {};
    float right[lineLength] {};
    int writePosition = 0;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

class ChannelSwap final : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = 0;
    ChannelSwap() noexcept : AirwinConsolidatedBase (numParameters) {}
    ZIBRO_UTILITY_SLOTS
};

class PolarityInvert final : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = 2;
    PolarityInvert() noexcept : AirwinConsolidatedBase (numParameters) {}
    ZIBRO_UTILITY_SLOTS

    ParameterWord invertLeft { 0.0f };
    ParameterWord invertRight { 0.0f };
};

// Dither noise is per instance (each path starts from its own fixed seed), so
// a render is the same on every run and independent of other instances.
class BitCrusher final : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = 2;
    static constexpr std::uint32_t floatSeed = 12648430u;
    static constexpr std::uint32_t doubleSeed = 912559u;
    BitCrusher() noexcept : AirwinConsolidatedBase (numParameters) {}
    ZIBRO_UTILITY_SLOTS

    ParameterWord bits { 1.0f };
    ParameterWord dither { 0.0f };
    std::uint32_t floatNoise = floatSeed;
    std::uint32_t doubleNoise = doubleSeed;
};

class FennoDecimator final : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = 2;
    FennoDecimator() noexcept : AirwinConsolidatedBase (numParameters) {}
    ZIBRO_UTILITY_SLOTS

    ParameterWord rate { 0.97f };
    ParameterWord mix { 1.0f };
    float holdPhase = 1.0f;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};
#undef ZIBRO_UTILITY_SLOTS
} // namespace zibroutils
