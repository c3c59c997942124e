#pragma once

// The base every built-in insert effect derives from: a fixed number of
// parameters in 0..1 and an in-place stereo process.
//
// Threads: setSampleRate and setParameter from any thread (parameters are
// plain values the effect reads once per block); processReplacing on the
// audio thread only, allocation-free.

#include <juce_core/juce_core.h>

namespace zibro::fx
{
class BuiltInEffect
{
public:
    virtual ~BuiltInEffect() = default;

    virtual juce::String getName() const = 0;
    virtual int getNumParameters() const = 0;
    virtual float getParameter (int index) const = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual void setSampleRate (double rate) = 0;
    // inputs and outputs are two channels each; they may be the same buffers.
    virtual void processReplacing (float** inputs, float** outputs, int sampleFrames) noexcept = 0;
};
} // namespace zibro::fx
