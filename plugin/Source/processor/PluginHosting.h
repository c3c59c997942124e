#pragma once

// Hosted plug-ins: the scan cache, in-process and sandboxed hosting,
// hosted instruments and their legacy-tuning copies, note effects, plug-ins
// inside node graphs and the plug-in editor windows.

#include "processor/HostedBackendEntry.h"
#include "processor/ProcessorLimits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AirwindowsEffectChain;
class HostedPluginBackend;
class HostedPluginReaper;
class LegacyTuningManager;
class VST3PluginScanner;
struct NoteEffect;
namespace juce
{
class AudioPluginFormatManager;
class AudioPluginInstance;
class KnownPluginList;
class PluginDescription;
template <typename ValueType>
class Point;
}
struct ChainEffect;
namespace Sonvale::grid
{
class ZibroGraphEngine;
struct GraphDoc;
namespace hostedplugin
{
struct Config;
}
}
namespace zibro::output
{
class HostedRouteState;
}
class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class PluginHosting
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit PluginHosting (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~PluginHosting();
    PluginHosting (const PluginHosting&) = delete;
    PluginHosting& operator= (const PluginHosting&) = delete;

    // --- hosted plug-ins inside node graphs (ProcessorGraphHostedPlugins.cpp), message thread ---
    // One graph whose hosted nodes get backends: a chain's node-graph entry
    // or a track's graph instrument, identified by its engine's address.
    struct GraphHostScope
    {
        Sonvale::grid::ZibroGraphEngine* engine = nullptr;
        std::shared_ptr<Sonvale::grid::GraphDoc> doc;
        juce::int64 id = 0;
        std::function<void()> audioBarrier;     // returns once no block of the owner runs
        std::function<void()> onPayloadChanged; // recompiles the graph and syncs it again
    };
    using HostedBackendEntry = ::HostedBackendEntry;
    void syncGraphHostedBackends (const GraphHostScope& scope);
    void syncChainEffectHostedBackends (AirwindowsEffectChain& chain, ChainEffect& effect);
    void syncTrackGraphInstrumentHostedBackends (int trackId);
    void syncAllHostedBackends();
    // The graph whose scope this is (a chain entry's or a track's graph
    // instrument), synced; false when no graph has it.
    bool syncHostedScope (juce::int64 scopeId);
    void liveRecompileGraphEffect (AirwindowsEffectChain& chain, ChainEffect& effect);
    void spawnHostedBackend (const GraphHostScope& scope, int nodeId, const Sonvale::grid::hostedplugin::Config& config,
                             bool isInstrument);
    void feedHostedLatency (const GraphHostScope& scope, int nodeId, int latencySamples);
    void reapHostedScope (juce::int64 scopeId);
    std::shared_ptr<HostedPluginBackend>* findReadyHostedEntry (juce::int64 scopeId, int nodeId);
    std::shared_ptr<HostedPluginBackend>* findReadyHostedEntry (ChainEffect& effect, int nodeId);
    bool openHostedPluginEditor (ChainEffect& effect, int nodeId, bool open);
    // Asks the node's worker to capture its editor into the frame region
    // `shmName` and returns at once: false (and nothing asked) without a
    // ready backend. `done` gets the editor's size on the message thread,
    // (0, 0) when it did not open, unless this object or the node's backend
    // is gone by then. Until then the node shows "waiting"
    // (isHostedPluginEmbedWaiting, getGraphNodeStatus); how long the worker
    // may take is the worker request time-out preference.
    using EmbedSizeDone = std::function<void (juce::Point<int> size)>;
    bool embedHostedPluginEditor (ChainEffect& effect, int nodeId, const juce::String& shmName, bool parkOffscreen,
                                  EmbedSizeDone done = {});
    bool embedHostedPluginEditorByScope (juce::int64 scopeId, int nodeId, const juce::String& shmName,
                                         bool parkOffscreen, EmbedSizeDone done = {});
    // The same, waiting on the calling thread at most timeoutMs for the
    // editor's size (the answer comes on the worker client's request thread,
    // so the message thread may wait): (0, 0) without a ready backend, when
    // the editor did not open, or on time-out.
    juce::Point<int> embedHostedPluginEditorWaiting (ChainEffect& effect, int nodeId, const juce::String& shmName,
                                                     bool parkOffscreen, int timeoutMs);
    bool isHostedPluginEmbedWaiting (juce::int64 scopeId, int nodeId) const;
    bool closeHostedPluginEmbed (ChainEffect& effect, int nodeId);
    bool closeHostedPluginEmbedByScope (juce::int64 scopeId, int nodeId);
    bool sendHostedPluginEmbedInput (ChainEffect& effect, int nodeId, const juce::String& type, int x, int y, int button,
                                     int wheelDir, juce::int64 keysym, int modifiers);
    bool sendHostedPluginEmbedInputByScope (juce::int64 scopeId, int nodeId, const juce::String& type, int x, int y,
                                            int button, int wheelDir, juce::int64 keysym, int modifiers);
    const std::map<juce::int64, std::map<int, HostedBackendEntry>>& getHostedScopes() const noexcept;

    // --- plug-in scan cache (ProcessorPluginScan.cpp) ---
    // Message thread. Load reads the cache and, when there is one, starts an
    // incremental scan whose completion writes it again (an unreadable cache
    // is deleted, logged once, and a full scan takes its place); save writes
    // it (file errors are ignored).
    void loadVST3ScanCache();
    void saveVST3ScanCache();
    static juce::File getVST3ScanCacheFile();
    const VST3PluginScanner& getVST3Scanner() const noexcept;
    VST3PluginScanner& getVST3Scanner() noexcept;
    juce::KnownPluginList& getKnownPluginList() noexcept;

    // --- hosted chain effects (ProcessorHostedEffects.cpp), message thread ---
    // The formats hosted plug-ins are created with (VST3), made on first use.
    juce::AudioPluginFormatManager& getPluginFormatManager();
    // --- hosting mode (ProcessorHostingMode.cpp) ---
    // Whether plug-ins loaded from now on run in the worker process: the
    // ZIBRO_SANDBOX_PLUGINS number (read once per process) is not 0, or the
    // "PluginHosting" preference's mode is 1. Loaded plug-ins stay where they are.
    bool sandboxHostingEnabled() const;
    // The plug-in host worker: ZIBRO_PLUGIN_HOST_BIN when it names a file, else
    // "ZibroPluginHost" beside the executable or in a build tree above it; the
    // path beside the executable when none exists. The variable and the build
    // tree count only for files owned by the user or root that nobody else
    // may write.
    static juce::File getPluginHostBinary();
    // A restored chain effect runs in the worker when sandbox hosting is on,
    // it has no sidechain source and the worker exists.
    bool shouldSandboxChainEffect (int sidechainSourceTrackId) const;
    // Background loads (worker starts) not yet finished, over every processor.
    static int getHostedLoadsInFlight() noexcept;

    // --- hosted instruments (ProcessorHostedInstruments.cpp), message thread ---
    // Replaces the track's hosted instrument by a new instance, in process
    // (asynchronously) or in the worker (started on a background thread).
    void loadVST3Instrument (int trackId, const juce::PluginDescription& description);
    void loadVST3InstrumentSandboxed (int trackId, const juce::PluginDescription& description);
    // Removes the instance, keeping its state in the track's vst3State.
    void unloadVST3Instrument (int trackId);
    // Loads the known instrument (or, failing that, effect) with that
    // identifier; an empty id unloads. The track keeps an unknown id.
    void setTrackVST3Plugin (int trackId, const juce::String& pluginId);
    juce::String getTrackVST3PluginId (int trackId) const;
    // -1..7; values outside are clamped. NoteOn.tuning (1), note
    // expression (2) and the two together (6) reach a loaded instrument only
    // by its MTS or MPE support: on one that has neither the mode is
    // refused, logged and described in `refusal`, and the track keeps its
    // mode (false).
    int getTrackHostedVST3TuningMode (int trackId) const;
    bool setTrackHostedVST3TuningMode (int trackId, int mode, juce::String* refusal = nullptr);
    // How per-note tuning reaches the instrument in each slot, by track
    // position (zibro::output::HostedTuningReach values): set when an
    // instance goes into its slot, read by the note emitters.
    const std::atomic<std::uint8_t>* getHostedTuningReaches() const noexcept { return hostedTuningReaches.data(); }
    // The ready instance in the track's slot (owned by the slot), or null.
    juce::AudioPluginInstance* getVST3Instrument (int trackId);
    bool isVST3InstrumentReady (int trackId) const;
    // Audio thread: fn (the slot's ready instance) runs while the slot's lock
    // is held; the lock is only tried, so a slot being changed is skipped.
    // False, fn not called, when the lock is busy or no instance is ready.
    template <typename Fn>
    bool tryWithHostedInstrument (int trackIndex, Fn&& fn) noexcept
    {
        if (trackIndex < 0 || trackIndex >= ProcessorLimits::maxTracks)
            return false;
        const juce::SpinLock::ScopedTryLockType held (hostedInstrumentLocks[(size_t) trackIndex]);
        if (! held.isLocked())
            return false;
        auto* instrument = getReadyVST3InstrumentAt (trackIndex);
        if (instrument == nullptr)
            return false;
        fn (*instrument);
        return true;
    }
    // The ready instance by track position, null when not ready; read it
    // under the slot's lock.
    juce::AudioPluginInstance* getReadyVST3InstrumentAt (int trackIndex) noexcept;
    // Message thread: the instance in the slot at the position, ready or not
    // (read under the slot's lock), or null.
    juce::AudioPluginInstance* getVST3InstrumentInSlot (std::size_t position);
    // Audio thread: the instance threw (see Playback::RenderContext).
    void disableFailedVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                      zibro::output::HostedRouteState& hosted) noexcept;
    // Audio thread: the instance gave a non-finite block (see Playback::RenderContext).
    void muteNonFiniteVST3Instrument (int trackIndex, juce::MidiBuffer& out,
                                      zibro::output::HostedRouteState& hosted) noexcept;

    // --- legacy multi-instance tuning (ProcessorLegacyTuning.cpp) ---
    // A track with the legacy flag plays its in-process instrument on 1..8
    // copies, each detuned as a whole. The copies are made when the
    // instrument loads and go with it; the audio thread try-locks the slot.
    // Message thread: the track's copies, or null.
    const LegacyTuningManager* getLegacyTuningManager (int trackId) const noexcept;
    // Audio thread, for the note emitters (see OutputHost) and the render.
    bool legacyNoteStart (int trackIndex, int cents, int key, int velocity, int sampleOffset, bool withBendRange,
                          int& instance) noexcept;
    void legacyNoteEnd (int trackIndex, int instance, int key, int sampleOffset) noexcept;
    void legacyRetune (int trackIndex, int instance, int cents, int sampleOffset) noexcept;
    void legacyAllNotesOff (int trackIndex) noexcept;
    bool renderLegacyInstrumentCopies (int trackIndex, float* left, float* right, std::array<juce::MidiBuffer, 8>& streams,
                                       int numSamples) noexcept;

    // Message thread: every track's copies take the first copy's state.
    void syncLegacyCopiesFromPrimaries();

    // --- end legacy multi-instance tuning ---

    // --- note effects (ProcessorHostedInstruments.cpp), message thread ---
    // A hosted plug-in that transforms the track's MIDI before its hosted
    // instrument; the list owns it.
    using NoteEffect = ::NoteEffect;
    // Creates the plug-in asynchronously; a negative position inserts first,
    // one past the end appends.
    void insertNoteEffect (int trackId, int position, const juce::PluginDescription& description);
    void addNoteEffectInstance (int trackId, int position, std::unique_ptr<juce::AudioPluginInstance> instance,
                                const juce::String& pluginId, const juce::String& name,
                                const juce::String& manufacturer);
    void removeNoteEffect (int trackId, int index);
    int getNoteEffectCount (int trackId) const;
    const NoteEffect* getNoteEffect (int trackId, int index) const;
    // Audio thread: the track's note effects on its MIDI (try-lock, skipped when busy).
    bool runNoteEffectsAt (int trackIndex, juce::AudioBuffer<float>& scratch, juce::MidiBuffer& midi) noexcept;
    // The list at a track position (null outside), and a restore's clearing
    // and appending by position (the record may not be in the track list yet).
    const std::vector<std::unique_ptr<NoteEffect>>* getNoteEffectsAt (std::size_t position) const noexcept;
    void clearNoteEffectsAt (std::size_t position);
    void appendNoteEffectAt (std::size_t position, std::unique_ptr<juce::AudioPluginInstance> instance,
                             const juce::String& pluginId, const juce::String& name, const juce::String& manufacturer);
    // Message thread: every hosted instrument, legacy copy and note effect of
    // the tracks, taken under their locks.
    void collectTrackPlugins (std::vector<juce::AudioPluginInstance*>& plugins);

    // --- hosted plug-in editors (ProcessorHostedEditors.cpp), message thread ---
    // In-process plug-ins open in a window of ours; sandboxed ones ask the
    // worker to show the plug-in's own window. Effect windows follow their
    // entry (by its effect id) and close when it is removed.
    void openVST3InstrumentEditor (int trackId);
    void closeVST3InstrumentEditor (int trackId);
    bool isVST3InstrumentEditorOpen (int trackId) const;
    void openVST3EffectEditor (int trackId, int effectIndex);
    void closeVST3EffectEditor (int trackId, int effectIndex);
    bool isVST3EffectEditorOpen (int trackId, int effectIndex) const;
    void closeAllVST3Editors();
    void closeAllVST3EditorsForTrack (int trackId);
    // Message thread, or any thread that changes an effect chain: sums the
    // present, unbypassed latencies of every chain, stores them per track
    // (BlockRenderContext) and reports track side + bus + master to the host
    // (ProcessorHostedEffects.cpp).
    void recomputeEffectChainLatency();
    // Message thread: recomputes only when a chain's latency as the audio
    // thread last noted it differs from the one stored, so a setting changed
    // anywhere (automation too) reaches the host without taking chain locks.
    void refreshEffectChainLatency();
    // Starts the worker for the placeholder entry effectId of a chain (-1 the
    // master chain, -3 the bus chain, else a track id) on a background thread;
    // once it runs, the proxy goes into that entry if it is still waiting.
    void loadChainVST3EffectSandboxed (int chainId, int effectId, const juce::PluginDescription& description,
                                       const juce::MemoryBlock& state);
    // Null for a chain id that names no chain.
    AirwindowsEffectChain* findChainForId (int chainId) noexcept;
    // Takes the chain's sandboxed plug-ins out of their entries (under the
    // chain's lock) and hands them to the reaper, before the entries go.
    void releaseChainPlugins (AirwindowsEffectChain& chain);
    // Waits until every sandboxed plug-in handed over for deletion is gone.
    void waitForPluginReaper();

    // Hosted instruments and note effects of a removed track go (off the
    // lists first); later tracks' move up. Only while the audio thread is held out.
    void eraseHostedTrackSlots (std::size_t position);
    // Takes the instance out of its owner's hands: a sandboxed one is released
    // and deleted on the reaper's thread, any other here.
    void disposeHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance);

    // --- sandboxed slots: their state and restart (ProcessorHostedStatus.cpp), message thread ---
    // What a slot shows (the editor and the command server read it).
    struct HostedSlotStatus
    {
        enum class Phase
        {
            empty,   // no plug-in, or one not on this machine
            loading, // its worker is starting (a load, a re-preparation, a restart)
            running,
            failed   // see message
        };
        Phase phase = Phase::empty;
        // "<name> crashed (exit code -1)", "<name> did not start in time (...)",
        // "<name> ran out of memory (...)", ...; "loading" while loading.
        juce::String message;
        std::uint64_t missedBlocks = 0; // blocks its worker answered too late
        // Running, with a request to its worker outstanding (a state
        // transfer): message "waiting".
        bool waiting = false;
        // Set while its worker runs at normal priority because real-time
        // priority was refused (the audio thread runs real-time).
        juce::String priorityNotice;
        bool canRestart = false;        // failed, and restartHostedInstrument / restartChainEffect / restartGraphNode apply
    };
    HostedSlotStatus getHostedInstrumentStatus (int trackId) const;
    // chainId as loadChainVST3EffectSandboxed.
    HostedSlotStatus getChainEffectStatus (int chainId, int effectId) const;
    // The track's instrument and the entries of its chain: the first failed,
    // else the first loading, else running (or empty); missed blocks summed,
    // waiting when any running one waits.
    HostedSlotStatus getTrackHostedStatus (int trackId) const;
    // Any thread: empty, or the notice that some plug-in worker of this
    // program was refused real-time priority and runs at normal priority.
    static juce::String getHostingPriorityNotice();
    // A hosted plug-in node of a graph (scope as findReadyHostedEntry): loading
    // while its worker starts, running, failed with the message when its
    // worker failed or its load did; empty for a node that loads nothing (not
    // configured, or not in the scanned plug-ins). A failed one can restart
    // (restartGraphNode); a sync of the graph also loads one that did not load.
    HostedSlotStatus getGraphNodeStatus (juce::int64 scopeId, int nodeId) const;
    HostedSlotStatus getGraphNodeStatus (const ChainEffect& effect, int nodeId) const;
    // A failed node only (false otherwise), as a slot's restart: a lost worker
    // is replaced, the state and parameter values applied again; a plug-in
    // that did not load is loaded again (with any other of its graph that did not).
    bool restartGraphNode (juce::int64 scopeId, int nodeId);
    // A failed slot only (false otherwise): a plug-in whose worker failed gets
    // a new worker, with its state and parameter values applied again; one
    // that never loaded is loaded again; an instrument muted for a non-finite
    // output plays again, reset first (a sandboxed one in a new worker).
    bool restartHostedInstrument (int trackId);
    bool restartChainEffect (int chainId, int effectId);
    // The address-space limit of workers started from now on (the preference).
    std::uint64_t workerMemoryLimitBytes() const;
    // How long workers started from now on wait for a reply (the preference).
    double workerRequestTimeoutSeconds() const;
    // How long workers started from now on may take to report ready (the preference).
    double workerStartTimeoutSeconds() const;
    // The largest plug-in state workers started from now on exchange (the preference).
    std::size_t workerMaxStateBytes() const;
    struct SlotLoads;
private:
    // Track position of an id, -1 when no track has it: the hosting files ask
    // the track list here alone (ProcessorHostedStatus.cpp).
    int trackPosition (int trackId) const noexcept;
    // Puts a new note effect at `at` in the list of track position `slot`
    // (clamped to its end); a plug-in with no such position is disposed of.
    void placeNoteEffect (std::size_t slot, std::size_t at, std::unique_ptr<juce::AudioPluginInstance> instance,
                          const juce::String& pluginId, const juce::String& name, const juce::String& manufacturer);
    friend class SonvaleProcessor;

public:
    // The slot at the position takes the instance (loads end here; tests
    // hand in instances of their own).
    void installVST3Instrument (int position, std::unique_ptr<juce::AudioPluginInstance> instance);

private:
    std::unique_ptr<juce::AudioPluginInstance> takeVST3Instrument (int position);
    // Legacy copies (ProcessorLegacyTuning.cpp): made from the instrument
    // just installed at the position when its track has the flag; replaced
    // (null: dropped) under the slot's lock; the editor's edits given to all.
    void loadLegacyTuningCopies (int position, const juce::PluginDescription& description);
    void replaceLegacyTuningManager (int position, std::unique_ptr<LegacyTuningManager> manager);
    void syncLegacyTuningCopies (int trackId);
    // Where a hosted node's plug-in file comes from: the scanned description
    // of the payload's plug-in id, else of its path (a scanned file only). The worker for graph nodes is always the
    // sandbox worker; both lookups stay behind these two members so the
    // hosting-mode code can take them over.
    std::optional<juce::PluginDescription> findKnownPluginForHostedNode (const Sonvale::grid::hostedplugin::Config& config) const;
    juce::File graphHostedWorkerBinary() const;
    std::unique_ptr<juce::AudioPluginFormatManager> pluginFormats;
    // Open editor windows (PluginHostingWindows.h).
    struct EditorWindows;
    std::unique_ptr<EditorWindows> editorWindows;
    std::unique_ptr<SlotLoads> slotLoads; // HostedSlotLoads.h
    // Deletes sandboxed plug-ins off the message thread (stopping a worker
    // waits for it); shared with loads still running.
    std::shared_ptr<HostedPluginReaper> pluginReaper;
    int busSideLatency = 0; // the bus and master chains' sum at the last recompute

    // hosted plug-ins of node graphs: scope id -> node id -> entry
    std::map<juce::int64, std::map<int, HostedBackendEntry>> hostedScopes;
    // Why a node's last load failed, by scope and node; gone with a new load or the node.
    struct NodeFailure
    {
        juce::String pluginId, message;
    };
    std::map<juce::int64, std::map<int, NodeFailure>> hostedNodeFailures;
    void forgetHostedNodeFailure (juce::int64 scopeId, int nodeId);
    std::unique_ptr<VST3PluginScanner> vst3Scanner;
    // Hosted instruments and note effects by track position (declared after
    // the formats, so they go first). Slots and lists change under their
    // locks; the audio thread try-locks them.
    std::array<std::unique_ptr<juce::AudioPluginInstance>, ProcessorLimits::maxTracks> hostedInstruments;
    std::array<std::atomic<bool>, ProcessorLimits::maxTracks> hostedInstrumentReady {};
    // Muted by the audio thread for a non-finite block; cleared with the instance.
    std::array<std::atomic<bool>, ProcessorLimits::maxTracks> hostedInstrumentNonFinite {};
    std::array<std::atomic<std::uint8_t>, ProcessorLimits::maxTracks> hostedTuningReaches {};
    std::array<juce::SpinLock, ProcessorLimits::maxTracks> hostedInstrumentLocks;
    std::array<std::vector<std::unique_ptr<NoteEffect>>, ProcessorLimits::maxTracks> noteEffects;
    std::array<juce::SpinLock, ProcessorLimits::maxTracks> noteEffectLocks;
    std::array<std::unique_ptr<LegacyTuningManager>, ProcessorLimits::maxTracks> legacyTuningManagers;
    std::array<juce::SpinLock, ProcessorLimits::maxTracks> legacyTuningLocks;
};
