#pragma once

// The library's stereo reverb: each channel passes two Schroeder allpass
// diffusers and feeds an eight-line feedback delay network (Householder
// feedback matrix, a one-pole damping low-pass and a decay gain per line set
// from the wanted RT60). Size scales the line lengths and the decay time
// together (about 0.25 s to 12 s); Mix is the wet share of the output.
//
// Lines are sized for the sample rate in setSampleRate (message thread, or
// the chain's lock held), never while processing.

#include "effects/library/AirwinConsolidatedBase.h"

#include <array>
#include <vector>

namespace zibro::fx
{
class Reverb final : public AirwinConsolidatedBase
{
public:
    static constexpr int numParameters = 3;
    enum Index { size, mix, damping };

    Reverb();

    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    float getParameter (int index) const override;
    void setParameter (int index, float value) override;
    void getParameterLabel (int index, char* text) const override;
    void getParameterName (int index, char* text) const override;
    void getParameterDisplay (int index, char* text) const override;
    void setSampleRate (double rate) override;

    // In place over one stereo block (audio thread).
    void process (float* left, float* right, int frames) noexcept;
    // Clears every line and filter state (not while processing).
    void clear() noexcept;
    // The decay time the size gives, in seconds.
    static float decaySeconds (float sizeValue) noexcept;

private:
    static constexpr int lines = 8;
    struct Delay
    {
        std::vector<float> buffer;
        int position = 0;
        int length = 1;
    };
    void sizeFor (float rate);

    std::array<ParameterWord, numParameters> values { 0.3f, 0.0f, 0.4f };
    std::array<Delay, lines> network;
    std::array<Delay, 4> diffusers; // left: 0, 1; right: 2, 3
    std::array<float, lines> lowpass {};
    float preparedRate = 0.0f;
};
} // namespace zibro::fx
