#pragma once

// Stand-in for the insert effect chain: the record the processor owns per
// track, for the two buses and by name. Entries are run in order; built-in
// effects and hosted plug-ins are processed, node-graph entries are kept but
// not run (the node-graph effect runs them). The full insert chain replaces
// this file.
//
// Threads: entries are added, removed and prepared on the message thread;
// an entry is prepared while the audio thread cannot reach it, and only the
// swap of the list happens under the chain's spin lock. hasEffects, process
// and getLatencySamples run on the audio thread and only try the lock: while
// the message thread holds it the block passes the chain by (dry) and the
// queries answer what they last saw.

#include "effects/BuiltInEffect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AirwindowsEffectChain
{
public:
    using SidechainProvider = std::function<bool (int, const float*&, const float*&)>;

    enum class Kind
    {
        builtIn = 0,
        hostedPlugin = 1,
        nodeGraph = 2
    };

    struct Entry
    {
        Kind kind = Kind::builtIn;
        int stableId = 0;
        bool bypassed = false;
        std::unique_ptr<zibro::fx::BuiltInEffect> builtIn;     // kind builtIn
        std::unique_ptr<juce::AudioPluginInstance> hosted;     // kind hostedPlugin
        int graphLatencySamples = 0;                           // kind nodeGraph
        bool isLive() const noexcept { return hosted != nullptr || builtIn != nullptr; }
    };

    juce::SpinLock lock;
    std::vector<Entry> effects;
    float sampleRate = 44100.0f;
    int blockSize = 512;

    // Message thread. Prepares every entry for the rate.
    void setSampleRate (float rate, int block);
    // Message thread: appends an entry, prepared for the chain's rate; its
    // stable id.
    int addEffect (Entry entry);
    void clear();
    // Audio thread.
    bool hasEffects() const noexcept;
    void process (float* left, float* right, int numSamples, const SidechainProvider* sidechain) noexcept;
    // Sum of the latencies of present, unbypassed hosted and graph entries.
    int getLatencySamples() const noexcept;

private:
    int nextStableId = 1;
    mutable std::atomic<bool> lastHasEffects { false };
    mutable std::atomic<int> lastLatency { 0 };
};
