#pragma once

// Stand-in for the insert effect chain: the record the processor owns per
// track, for the two buses and by name. It holds the entry list with the
// shape of the real chain (so the processor's settings that live in a chain
// entry, such as a track's "Reverb", can be read and written), but nothing
// creates built-in effects yet and process() leaves the audio untouched; the
// real chain and the effect library replace this file.
//
// Threads: entries are inserted, removed and read on the message thread; the
// lock guards the entry list against the audio thread (hasEffects/process).

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The instance behind a built-in effect: numbered parameters, each 0..1.
class AirwinConsolidatedBase
{
public:
    virtual ~AirwinConsolidatedBase() = default;
    virtual float getParameter (int index) = 0;
    virtual void setParameter (int index, float value) = 0;
};

// One built-in effect made from the registry.
struct AirwindowsEffect
{
    std::string name;
    std::string category;
    int nParams = 0;
    int sidechainChannels = 0;
    std::unique_ptr<AirwinConsolidatedBase> instance; // may be empty

    // Message thread. Out-of-range index or no instance: nothing; the value is clamped to 0..1.
    void setParameter (int index, float value);
    // Message thread. 0 for an out-of-range index or without an instance.
    float getParameter (int index) const;
};

struct ChainEffect
{
    enum Type : int
    {
        Airwindows = 0,
        VST3 = 1,
        NodeGraph = 2
    };

    Type type = Airwindows;
    int effectId = -1;
    std::unique_ptr<AirwindowsEffect> airwindows; // type Airwindows only
    bool bypassed = false;

    bool hasEffects() const noexcept { return ! bypassed && type == Airwindows && airwindows != nullptr; }
};

class AirwindowsEffectChain
{
public:
    using SidechainProvider = std::function<bool (int, const float*&, const float*&)>;

    juce::SpinLock lock;
    std::vector<std::unique_ptr<ChainEffect>> effects; // processing order
    float sampleRate = 44100.0f;
    int blockSize = 512;

    // Message thread.
    void setSampleRate (float rate, int block);
    int size() const noexcept { return (int) effects.size(); }
    bool empty() const noexcept { return effects.empty(); }
    // Message thread, no lock: null outside 0..size-1 (or not a built-in entry).
    ChainEffect* getChainEffect (int index) noexcept;
    AirwindowsEffect* getEffect (int index) noexcept;
    // Message thread: takes every entry out under the lock and destroys them after it.
    void clear();

    // Audio thread.
    bool hasEffects() const noexcept;
    void process (float* left, float* right, int numSamples, const SidechainProvider* sidechain) noexcept;
};
