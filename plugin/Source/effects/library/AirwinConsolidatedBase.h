#pragma once

// The base of every built-in effect: the library's own effects, the utility
// effects and the per-track send reverb's engine. An effect is a fixed set of
// parameters normalised to 0..1 and an in-place stereo process on float or
// double buffers (the sidechain effects read two more input channels).
//
// Threads: the effect is created and configured on the message thread;
// processReplacing / processDoubleReplacing run on the audio thread and never
// allocate. Parameters are plain floats read once per block; setSampleRate is
// called by the owning chain under its lock, so it never races a block.
//
// Text slots (name, label, display) write into buffers of textCapacity bytes
// including the terminator.

#include <juce_core/juce_core.h>

#include <atomic>

// One parameter value of an effect: the message thread sets it while the
// audio thread reads it, outside any lock, so each is a relaxed atomic word.
class ParameterWord
{
public:
    ParameterWord (float initial = 0.0f) noexcept : value (initial) {}
    ParameterWord (const ParameterWord& other) noexcept : value (other.load()) {}
    ParameterWord& operator= (const ParameterWord& other) noexcept
    {
        store (other.load());
        return *this;
    }
    ParameterWord& operator= (float v) noexcept
    {
        store (v);
        return *this;
    }
    operator float() const noexcept { return load(); }
    float load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (float v) noexcept { value.store (v, std::memory_order_relaxed); }

private:
    std::atomic<float> value;
};

class AirwinConsolidatedBase
{
public:
    static constexpr float defaultSampleRate = 44100.0f;
    static constexpr int textCapacity = 33;

    explicit AirwinConsolidatedBase (int numParameters = 0) noexcept : parameterCount (numParameters) {}
    virtual ~AirwinConsolidatedBase() = default;

    AirwinConsolidatedBase (const AirwinConsolidatedBase&) = delete;
    AirwinConsolidatedBase& operator= (const AirwinConsolidatedBase&) = delete;

    // The effect's display name; false when it has none.
    virtual bool getEffectName (char* name) const;
    virtual void setNumInputs (int inputs) { numInputs = inputs; }
    virtual void setNumOutputs (int outputs) { numOutputs = outputs; }
    virtual void setUniqueID (int id) { uniqueId = id; }
    virtual bool canProcessReplacing() const { return true; }
    virtual bool canDoubleReplacing() const { return true; }
    virtual void programsAreChunks (bool) {}

    // Audio thread. Outputs may be the inputs (in-place).
    virtual void processReplacing (float** inputs, float** outputs, int sampleFrames) = 0;
    // Audio thread. By default the float process runs on converted chunks.
    virtual void processDoubleReplacing (double** inputs, double** outputs, int sampleFrames);

    virtual float getParameter (int index) const = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual void getParameterLabel (int index, char* text) const;
    virtual void getParameterName (int index, char* text) const;
    virtual void getParameterDisplay (int index, char* text) const;
    virtual bool parameterTextToValue (int index, const char* text, float& value) const;
    virtual bool canConvertParameterTextToValue (int index) const;

    // The chain's view: display name, parameter count and sample rate.
    virtual juce::String getName() const;
    virtual int getNumParameters() const { return parameterCount; }
    virtual void setSampleRate (double rate) { sampleRate = (float) rate; }
    float getSampleRate() const noexcept { return sampleRate; }
    // Samples the effect delays its whole output by at the present settings
    // and rate (look-ahead, oversampling filters); a delay that is the
    // effect's sound (an echo, a manual trim) is not latency. Any thread:
    // plain reads of the parameters.
    virtual int getLatencySamples() const noexcept { return 0; }
    // The most getLatencySamples answers at any setting and rate: the chain
    // sizes the line that delays the dry side of a bypass fade by it.
    virtual int getMaxLatencySamples() const noexcept { return 0; }
    int getNumInputs() const noexcept { return numInputs; }
    int getNumOutputs() const noexcept { return numOutputs; }

protected:
    float sampleRate = defaultSampleRate;

private:
    int parameterCount = 0;
    int numInputs = 2;
    int numOutputs = 2;
    int uniqueId = 0;
};
