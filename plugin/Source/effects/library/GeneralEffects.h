#pragma once

// The library's general-purpose effects: gain trim with balance, a
// three-band parametric EQ (RBJ cookbook biquads), a stereo-linked
// feed-forward compressor with a soft knee, tanh saturation and mid/side
// stereo width. Each computes its coefficients once per block from the
// parameters and the sample rate.

#include "effects/library/AirwinConsolidatedBase.h"

#include <array>

namespace zibro::fx
{
// Parameters in a fixed array, clamped to 0..1, named from tables.
template <int N>
class LibraryEffect : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = N;
    float getParameter (int index) const override;
    void setParameter (int index, float value) override;
    void getParameterName (int index, char* text) const override;
    void getParameterLabel (int index, char* text) const override;

protected:
    LibraryEffect (const std::array<float, N>& defaults, const std::array<const char*, N>& names,
                   const std::array<const char*, N>& labels) noexcept;
    std::array<ParameterWord, N> values;

private:
    std::array<const char*, N> names, labels;
};

class GainTrim final : public LibraryEffect<2>
{
public:
    enum Index { gain, balance };
    GainTrim() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;
};

// One biquad section in transposed direct form II, in double precision.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1[2] {}, z2[2] {};
    enum class Shape { lowShelf, peak, highShelf };
    void design (Shape shape, double rate, double hz, double gainDb, double q) noexcept;
    float run (int channel, float x) noexcept
    {
        const double y = b0 * x + z1[channel];
        z1[channel] = b1 * x - a1 * y + z2[channel];
        z2[channel] = b2 * x - a2 * y;
        return (float) y;
    }
    // Magnitude response at hz.
    double magnitude (double rate, double hz) const noexcept;
};

class ParametricEq final : public LibraryEffect<7>
{
public:
    enum Index { lowFreq, lowGain, midFreq, midGain, midQ, highFreq, highGain };
    ParametricEq() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    // The physical values the parameters map to.
    static double lowHz (float v) noexcept;
    static double midHz (float v) noexcept;
    static double highHz (float v) noexcept;
    static double bandDb (float v) noexcept;
    static double qOf (float v) noexcept;

    // The sections as the next block designs them (for response checks).
    std::array<Biquad, 3> designedSections() const noexcept;

private:
    std::array<Biquad, 3> sections;
};

class Compressor final : public LibraryEffect<6>
{
public:
    enum Index { threshold, ratio, attack, release, knee, makeup };
    Compressor() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    // Static curve: gain reduction in dB (>= 0) for a level in dB.
    static float reductionDb (float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept;

private:
    float reduction = 0.0f; // smoothed gain reduction in dB
};

class Saturation final : public LibraryEffect<3>
{
public:
    enum Index { drive, output, mix };
    Saturation() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;
};

class StereoWidth final : public LibraryEffect<2>
{
public:
    enum Index { width, output };
    StereoWidth() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;
};
} // namespace zibro::fx
