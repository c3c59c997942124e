#pragma once

// Small effects for tests: a built-in gain effect, one that emits a bad
// sample once, and the chain entry that holds one. Header-only: only tests
// that link the effect chain include it.
// A hosted plug-in stand-in is in LatencyPlugin.h, apart, so that tests of
// built-in effects need no plug-in module.

#include "effects/EffectChain.h"

#include <algorithm>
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

// Passes its input through but for one bad sample (a NaN or an infinity)
// at a given sample of the stream it has seen, on the left.
class BlowsUpOnce final : public zibro::fx::BuiltInEffect
{
public:
    BlowsUpOnce (float bad, long at) : zibro::fx::BuiltInEffect (1), value (bad), when (at) {}
    float getParameter (int) const override { return 0.0f; }
    void setParameter (int, float) override {}
    void processReplacing (float** in, float** out, int n) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            if (out[c] != in[c])
                std::copy (in[c], in[c] + n, out[c]);
        if (when >= seen && when < seen + n)
            out[0][when - seen] = value;
        seen += n;
    }
    float value;
    long when, seen = 0;
};

inline AirwindowsEffectChain::Entry builtIn (std::unique_ptr<zibro::fx::BuiltInEffect> effect)
{
    AirwindowsEffectChain::Entry e;
    e.kind = AirwindowsEffectChain::Kind::builtIn;
    e.builtIn = std::move (effect);
    return e;
}
} // namespace zibrotest
