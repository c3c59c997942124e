#pragma once

// Stand-in for the insert effect chain: the record the processor owns per
// track, for the two buses and by name. It holds no effects yet, so it never
// changes the audio; the real chain replaces this file.
//
// Threads: setSampleRate on the message thread, hasEffects/process on the
// audio thread (both under the chain's spin lock, never blocking for long).

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class AirwindowsEffectChain
{
public:
    using SidechainProvider = std::function<bool (int, const float*&, const float*&)>;

    juce::SpinLock lock;
    std::vector<int> effects; // stable ids; empty in the stand-in
    float sampleRate = 44100.0f;
    int blockSize = 512;

    // Message thread.
    void setSampleRate (float rate, int block);
    // Audio thread.
    bool hasEffects() const noexcept;
    void process (float* left, float* right, int numSamples, const SidechainProvider* sidechain) noexcept;
};
