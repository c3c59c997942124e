#pragma once

// The two effects driven by a key signal on inputs 2 and 3 (the chain fills
// them with an aux track's block, or with the effect's own input): a
// feed-forward compressor / ducker and a noise gate with hold and a floor.

#include "effects/zibroutils/UtilityCommon.h"

namespace zibroutils
{
class SidechainCompressor final : public NormalisedEffect<6>
{
public:
    enum Index { threshold, ratio, attack, release, makeup, mix };
    SidechainCompressor() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    float envelope = 0.0f;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};

class FennoGate final : public NormalisedEffect<5>
{
public:
    enum Index { threshold, range, attack, hold, release };
    FennoGate() noexcept;
    bool getEffectName (char* name) const override;
    void processReplacing (float** inputs, float** outputs, int frames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int frames) override;
    void getParameterDisplay (int index, char* text) const override;

    float gain = 0.0f; // a fresh gate is closed
    int holdCounter = 0;

private:
    template <typename T>
    void run (T** inputs, T** outputs, int frames) noexcept;
};
} // namespace zibroutils
