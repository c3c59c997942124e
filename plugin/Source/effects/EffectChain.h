#pragma once

// The insert effect chain: an ordered list of entries that processes one
// stereo block in place. The processor owns one per track, the master and bus
// chains and one per sample path. An entry is a built-in effect (made by name
// from the effect registry, or handed in as an object), a hosted plug-in (in
// process or a sandbox proxy; may be an empty placeholder that keeps its
// identity and state) or a node-graph effect. Entries run strictly in order,
// each replacing the signal; a bypassed entry is skipped outright once its
// bypass fade has run: switching bypass crossfades the entry's output with
// its input over 5 ms (the input delayed by the entry's latency), so a toggle
// never steps the signal. A sandboxed plug-in whose worker stops answering
// (crashed, stalled, restarting) fades to that dry the same way, and back in
// once a worker answers again.
//
// An entry whose output holds a NaN or an infinity would poison every
// filter and reverb after it: that block becomes silence and the entry is
// muted (skipped, flagged and counted for the editor and the command
// server) until it is switched on again or the chain is prepared anew. A
// chain input that is not finite is silenced before the first entry.
//
// Threads: every operation but process, hasEffects, size and
// getLatencySamples runs on the message thread. Entries are built, prepared
// and compiled before the chain's spin lock is taken; under it only the list
// changes (its room is made beforehand, so nothing allocates under the lock).
// setSampleRate takes the entries out while it prepares them and swaps them
// back. Removed entries are destroyed after the lock is released. The audio
// side never waits: process tries the lock and lets a busy block pass dry;
// hasEffects and getLatencySamples try it and answer their last value when
// busy; size answers the count it last saw when busy.
// bypassed and sidechainSourceTrackId are written by the message thread
// without the lock and read once per block, so they are relaxed atomics; the
// fault flag and counter are written by the audio thread the same way.

#include "effects/BuiltInEffect.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class AudioPluginInstance;
}

namespace Sonvale::grid
{
class ZibroGraphEngine;
struct GraphDoc;
struct EvalState;
} // namespace Sonvale::grid

// A word the message thread writes and the audio thread reads once per block.
template <typename T>
class SharedWord
{
public:
    SharedWord (T initial = {}) noexcept : value (initial) {}
    SharedWord (const SharedWord& other) noexcept : value (other.load()) {}
    SharedWord& operator= (const SharedWord& other) noexcept
    {
        store (other.load());
        return *this;
    }
    SharedWord& operator= (T v) noexcept
    {
        store (v);
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T v) noexcept { value.store (v, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

// One built-in effect made by name from the registry.
struct AirwindowsEffect
{
    std::string name;     // the registry name, also the entry's display name
    std::string category; // copied from the registry
    int nParams = 0;
    int sidechainChannels = 0; // above 3: the effect takes a sidechain
    std::unique_ptr<zibro::fx::BuiltInEffect> instance; // may be empty

    // Message thread. Empty for a name the registry does not know.
    static std::unique_ptr<AirwindowsEffect> create (const std::string& name, float sampleRate);

    // Clamped to 0..1; an index outside [0, nParams) does nothing.
    void setParameter (int index, float value);
    float getParameter (int index) const;
    std::string getParameterName (int index) const;
    std::string getParameterLabel (int index) const;
    std::string getParameterDisplay (int index) const;
    void setSampleRate (float rate);
    bool wantsSidechain() const noexcept { return sidechainChannels > 3; }

    // Audio thread, in place.
    void process (float* left, float* right, int numSamples) noexcept;
    void process (float* left, float* right, int numSamples, const float* sidechainLeft,
                  const float* sidechainRight) noexcept;
};

// A callback run once, first thing, when the entry holding it is destroyed;
// a moved-from hook is empty, so a moved entry never runs it twice.
class DestroyHook
{
public:
    DestroyHook() = default;
    DestroyHook (DestroyHook&& other) noexcept : fn (std::exchange (other.fn, nullptr)) {}
    DestroyHook& operator= (DestroyHook&& other) noexcept
    {
        fn = std::exchange (other.fn, nullptr);
        return *this;
    }
    DestroyHook& operator= (std::function<void()> f)
    {
        fn = std::move (f);
        return *this;
    }
    explicit operator bool() const noexcept { return static_cast<bool> (fn); }
    void run()
    {
        if (auto f = std::exchange (fn, nullptr))
            f();
    }

private:
    std::function<void()> fn;
};

// One entry of a chain (owned by it). Members are declared in the order
// opposite to their release: the hook runs first, the built-in goes last.
struct ChainEffect
{
    enum class Type
    {
        builtIn = 0,      // "Airwindows"
        hostedPlugin = 1, // "VST3"
        nodeGraph = 2     // "NodeGraph"
    };

    // Given by the caller: receives another track's audio of this block (or
    // the previous one when the source renders later); false when it has none.
    using SidechainSourceFn = std::function<bool (int trackId, const float*& left, const float*& right)>;

    ChainEffect();
    ~ChainEffect();
    ChainEffect (ChainEffect&&) noexcept;
    ChainEffect& operator= (ChainEffect&&) noexcept;

    Type kind = Type::builtIn;
    int stableId = -1; // the entry's id within its chain, never reused
    std::unique_ptr<zibro::fx::BuiltInEffect> builtIn; // a built-in handed in as an object
    std::unique_ptr<AirwindowsEffect> airwindows;      // a built-in made by name
    std::unique_ptr<juce::AudioPluginInstance> hosted; // empty: a placeholder
    juce::String pluginId, pluginName, manufacturer;
    juce::MemoryBlock pluginState; // kept for a placeholder so it saves again
    SharedWord<int> sidechainSourceTrackId { -1 };
    juce::AudioBuffer<float> pluginBuffer; // wide or sidechained hosted plug-ins
    static constexpr int hostedMidiBytes = 4096;
    juce::MidiBuffer hostedMidi; // a hosted plug-in's MIDI out, dropped
    std::unique_ptr<Sonvale::grid::ZibroGraphEngine> graphEngine;
    std::shared_ptr<Sonvale::grid::GraphDoc> graphDoc; // shared with the patch editor
    juce::String graphName, graphDescription;
    juce::AudioBuffer<float> graphBuffer; // the dry input the graph reads
    const Sonvale::grid::EvalState* evalState = nullptr; // set by the renderer before the chain runs
    bool graphRunnable = false;   // the bound plan compiled without errors and its audio plan is ready
    int graphLatencySamples = 0;  // of the bound plan
    std::vector<int> auxTrackIds; // own sidechain source first, then tapped tracks, no repeats
    std::vector<std::array<const float*, 2>> auxChannelPairs;
    std::vector<const float* const*> auxChannelRefs;
    std::vector<int> auxIdsThisBlock;
    DestroyHook onDestroy;
    SharedWord<bool> bypassed { false };
    // Set by the audio thread when a block of the entry's output was not
    // finite: the block became silence and the entry is skipped from then on.
    SharedWord<bool> faultMuted { false };
    SharedWord<int> nonFiniteBlocks { 0 }; // blocks silenced so far

    static constexpr double bypassFadeSeconds = 0.005;

    // The built-in effect instance of a builtIn entry, whichever way it came.
    zibro::fx::BuiltInEffect* builtInEffect() const noexcept;
    bool isLive() const noexcept { return hosted != nullptr || builtInEffect() != nullptr; }

    // Switching an entry on also lifts a fault mute.
    void setBypassed (bool b) noexcept
    {
        bypassed = b;
        if (! b)
            faultMuted = false;
    }
    bool isBypassed() const noexcept { return bypassed; }
    bool isMutedByFault() const noexcept { return faultMuted; }
    int getNonFiniteBlocks() const noexcept { return nonFiniteBlocks; }
    int getBypassFadeSamples() const noexcept { return fadeSamples; }
    void setGraphEvalState (const Sonvale::grid::EvalState* s) noexcept { evalState = s; }

    // Able to run (a built-in or plug-in present, or a graph whose plan
    // compiled cleanly and is ready), not muted by a fault, and not bypassed
    // or still fading out of its bypass.
    bool hasEffects() const noexcept;
    // The entry's latency, bypassed or not: a built-in's at its present
    // settings, a plug-in's report, a graph plan's. Any thread.
    int reportedLatency() const noexcept;
    // "Airwindows", "VST3" or "NodeGraph".
    static const char* typeName (Type type) noexcept;
    juce::String getDisplayName() const;
    // The name a built-in entry is made by again: the made effect's registry
    // name, or the registry name of a handed-in object's class (its display
    // name when no record makes that class). Empty for other kinds and for a
    // built-in entry without its effect.
    juce::String builtInRegistryName() const;

    // Message thread, while the audio thread cannot reach the entry. Also
    // lifts a fault mute and settles the bypass fade.
    void setSampleRate (float sampleRate, int blockSize);
    // Message thread, before the audio thread can reach the entry: the bypass
    // fade's length and room for blocks of blockSize (buffers grow only).
    void prepareBypassFade (float sampleRate, int blockSize);
    // Callers hold the chain's lock once the entry is visible.
    void recompileGraph();
    void rebuildGraphInputTaps();

    // Audio thread, in place. A bypassed entry whose fade has run, and a
    // muted one, return at once.
    void process (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept;

private:
    bool runnable() const noexcept;
    // A sandboxed plug-in whose worker does not answer blocks now.
    bool sandboxPassesDry() const noexcept;
    void runEffect (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept;
    // Feeds the input into the dry line and, given room, writes the input
    // delayed by the entry's latency.
    void delayDry (const float* left, const float* right, int numSamples, float* dryLeft, float* dryRight) noexcept;
    // False (and the block silenced, the entry muted) when not finite.
    bool keepFinite (float* left, float* right, int numSamples) noexcept;

    // The bypass fade, kept by the audio thread: the effect's share of the
    // output in steps of 1 / fadeSamples (fadeSamples: heard alone, 0:
    // passing the input), one step a sample toward its target. An entry the
    // audio thread has not met yet starts settled on its bypass. wetHeard
    // tells the queries whether the effect is still heard.
    int wetSteps = 0;
    SharedWord<bool> met { false }, wetHeard { false };
    int fadeSamples = 1;
    int fadeRoom = 0; // samples per channel of fadeDry
    std::vector<float> fadeDry;
    int dryRoom = 0, dryWrite = 0; // entries that may have latency: the delayed input
    std::vector<float> dryLine;
    void processBuiltIn (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept;
    void processHosted (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept;
    void processGraph (float* left, float* right, int numSamples, const SidechainSourceFn* sidechain) noexcept;
};

// Requests the stereo layout on the main input, the main output and every
// further input bus (enabling a bus without channels first), ignoring
// refusals. Called before a hosted effect is prepared.
void configureHostedEffectAudioBuses (juce::AudioPluginInstance& plugin);

// The state graph entries run against when the renderer gave none: no
// transport, no notes, no tempo. Never written.
const Sonvale::grid::EvalState& kSilentGraphEvalState();

class AirwindowsEffectChain
{
public:
    using Entry = ChainEffect;
    using Kind = ChainEffect::Type;
    using SidechainProvider = ChainEffect::SidechainSourceFn;
    using SidechainSourceFn = ChainEffect::SidechainSourceFn;

    AirwindowsEffectChain() = default;
    AirwindowsEffectChain (const AirwindowsEffectChain&) = delete;
    AirwindowsEffectChain& operator= (const AirwindowsEffectChain&) = delete;
    // Moves take the source's lock while its entries, rate and ids move.
    AirwindowsEffectChain (AirwindowsEffectChain&& other) noexcept;
    AirwindowsEffectChain& operator= (AirwindowsEffectChain&& other) noexcept;

    juce::SpinLock lock;
    std::vector<Entry> effects;
    float sampleRate = 44100.0f;
    int blockSize = 512;

    // Message thread. Stores the rate (the block size only when above 0) and
    // prepares every entry, bypassed ones too, outside the lock.
    void setSampleRate (float rate, int block);

    // Message thread: appends an entry handed in whole, prepared for the
    // chain's rate; returns its id.
    int addEffect (Entry entry);
    // A built-in made by name, appended or inserted before index (negative:
    // the front; at or past the end: appended). Null for an unknown name.
    AirwindowsEffect* addEffect (const std::string& name);
    AirwindowsEffect* insertEffect (const std::string& name, int index);
    // Hosted entries: the plug-in (may be empty) is configured and prepared
    // by the caller first.
    void addVST3Effect (std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::String& pluginId,
                        const juce::String& name, const juce::String& manufacturer, const juce::MemoryBlock& state);
    void insertVST3Effect (int index, std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::String& pluginId,
                           const juce::String& name, const juce::String& manufacturer);
    // Installs a finished load into its placeholder; false (and the plug-in is
    // destroyed) when no empty entry with that id and plug-in id is left.
    bool adoptVST3Instance (int effectId, std::unique_ptr<juce::AudioPluginInstance> plugin,
                            const juce::String& pluginId);
    // The engine is prepared and the document compiled before the entry shows.
    void insertGraphEffect (int index, std::unique_ptr<Sonvale::grid::ZibroGraphEngine> engine,
                            std::shared_ptr<Sonvale::grid::GraphDoc> doc, const juce::String& name,
                            const juce::String& description);
    void addGraphEffect (std::unique_ptr<Sonvale::grid::ZibroGraphEngine> engine,
                         std::shared_ptr<Sonvale::grid::GraphDoc> doc, const juce::String& name,
                         const juce::String& description);

    // Out of range: nothing happens.
    void removeEffectAt (int index);
    // Both in range and different: the entry leaves `from` and goes before
    // `to` of the shortened list (at most its end). Otherwise false.
    bool moveEffect (int from, int to);
    void clear();
    // Swaps entries and id counters with another chain (tracks moving slots).
    void swapEntries (AirwindowsEffectChain& other);

    // On return the audio thread is not inside this chain's process.
    void audioBarrier();
    void recompilePublished (Entry& effect);

    // Message thread, no lock.
    Entry* getChainEffect (int index) noexcept;
    AirwindowsEffect* getEffect (int index) noexcept;
    Entry* getChainEffectById (int effectId) noexcept;
    int indexForEffectId (int effectId) const noexcept;
    // The state reader: an entry keeps its saved id (a negative one gets a new
    // id); once every entry is back, the counter becomes the largest of its
    // value, the saved counter and one past the largest id, so no id repeats.
    int addRestoredEffect (Entry entry);
    void restoreNextEffectId (int savedNextEffectId) noexcept;
    int assignEffectId() noexcept { return nextEffectId++; }
    int peekNextEffectId() const noexcept { return nextEffectId; }
    void setNextEffectId (int next) noexcept { nextEffectId = next; }
    bool empty() const noexcept { return size() == 0; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    // Any thread; never waits.
    int size() const noexcept;
    // Audio thread.
    bool hasEffects() const noexcept;
    void process (float* left, float* right, int numSamples, const SidechainProvider* sidechain) noexcept;
    // Sum of the latencies of present, unbypassed entries: built-ins at
    // their present settings, hosted plug-ins and graphs.
    int getLatencySamples() const noexcept;
    // The same sum as hasEffects or getLatencySamples last found it; never
    // touches the lock, so a message-thread poll never makes a block pass dry.
    int peekLatencySamples() const noexcept { return lastLatency.load (std::memory_order_relaxed); }
    // Blocks whose input arrived not finite and were silenced.
    int getNonFiniteInputBlocks() const noexcept { return nonFiniteInputBlocks; }

private:
    int nextEffectId = 0;
    mutable std::atomic<int> count { 0 };
    std::atomic<bool> preparing { false };
    mutable std::atomic<bool> lastHasEffects { false };
    mutable std::atomic<int> lastLatency { 0 };
    SharedWord<int> nonFiniteInputBlocks { 0 };

    // Inserts under the lock with room made beforehand; returns the entry.
    Entry& insertPrepared (Entry entry, int index);
    void publishCount() noexcept { count.store ((int) effects.size(), std::memory_order_release); }
};
