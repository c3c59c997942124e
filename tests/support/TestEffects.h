#pragma once

// Small effects for tests: a built-in gain effect and the chain entry that
// holds one. Header-only: only tests that link the effect chain include it.
// A hosted plug-in stand-in is in LatencyPlugin.h, apart, so that tests of
// built-in effects need no plug-in module.

#include "effects/EffectChain.h"

#include <memory>

namespace zibrotest
{
class Gain final : public zibro::fx::BuiltInEffect
{
public:
    explicit Gain (float g = 1.0f) : gain (g) {}
    juce::String getName() const override { return "Gain"; }
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return gain; }
    void setParameter (int, float v) override { gain = v; }
    void setSampleRate (double r) override { rate = r; }
    void processReplacing (float** in, float** out, int n) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = in[c][i] * gain;
    }
    float gain;
    double rate = 0.0;
};

inline AirwindowsEffectChain::Entry builtIn (std::unique_ptr<zibro::fx::BuiltInEffect> effect)
{
    AirwindowsEffectChain::Entry e;
    e.kind = AirwindowsEffectChain::Kind::builtIn;
    e.builtIn = std::move (effect);
    return e;
}
} // namespace zibrotest
