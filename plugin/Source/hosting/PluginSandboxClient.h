#pragma once

// The application's handle on one plug-in running in the sandbox worker
// program: it owns the shared region and both semaphores, starts the worker
// through its own sidecar manager, exchanges one block per processAudio call
// and sends the worker's control requests.
//
// Real-time behaviour: processAudio waits for the worker at most a fraction of
// the block's duration (blockWaitFraction; at least 2 s while rendering
// offline). A late reply is recognised by the block counter the worker echoes
// and never taken for a later block. After stallAfterMisses consecutive misses
// the worker is marked stalled: blocks are silent at once, without waiting,
// and the supervisor thread restarts the worker. Whenever a restarted worker
// reaches ready, the last known state and parameter values are applied again
// before its audio is used. Parameter changes given while no worker takes
// blocks (starting, restarting) are kept, the latest value per parameter,
// and sent with the first block a worker takes, in the order the parameters
// first changed.
//
// Threads:
//  - processAudio: the owner's audio thread only; no lock, no allocation.
//  - start, stop and the requests: any other thread; start and stop must not
//    overlap processAudio (the owner stops its audio use first).
//  - listener callbacks: the message thread (posted by the manager).
//  - one supervisor thread per run: stall restarts and state restores.

#include "PluginHostWorker/PluginHostIpc.h"
#include "sidecar/SidecarProcessManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class PluginSandboxClient : private SidecarProcessManager::Listener
{
public:
    struct Options
    {
        juce::File workerBinary;
        juce::String format;
        juce::String pluginFile;
        int descIndex = 0;
        double sampleRate = 48000.0;
        int blockSize = 512;
        int numChannels = 2;
        double blockTimeoutSeconds = 0.0; // 0 or less: blockWaitFraction of each block's duration
        double blockWaitFraction = 0.5;
        int stallAfterMisses = 8;         // consecutive misses before the worker counts as stalled
        std::size_t maxStateBytes = pluginhostipc::maxStateBytes; // a larger state from the worker is refused
    };

    PluginSandboxClient();
    ~PluginSandboxClient() override;

    PluginSandboxClient (const PluginSandboxClient&) = delete;
    PluginSandboxClient& operator= (const PluginSandboxClient&) = delete;

    // Stops any previous run, then creates the region and semaphores and
    // launches the worker. Does not wait for it (see waitUntilReady).
    bool start (const Options& options);
    void stop();

    bool waitUntilReady (double timeoutSeconds);
    bool isReady() const noexcept;
    bool isRegionMapped() const noexcept { return region.isValid(); }
    int reportedLatencySamples() const noexcept;
    bool isStalled() const noexcept { return stalled.load(); }
    juce::String getBaseName() const { return baseName; }
    // The mapped header (diagnostics and tests), null when stopped.
    const pluginhostipc::SharedHeader* header() const noexcept { return region.isValid() ? region.control() : nullptr; }

    // Audio thread. midiOut may be the same buffer as midiIn. Returns false
    // (with silent outputs, empty MIDI out and no parameter changes) when the
    // worker is not ready or missed the deadline.
    bool processAudio (const float* const* inputs, float* const* outputs, int numChannels, int numSamples,
                       const juce::MidiBuffer& midiIn, juce::MidiBuffer* midiOut,
                       const pluginhostipc::ParamEvent* paramIn, std::uint32_t paramInCount,
                       pluginhostipc::ParamEvent* paramOut, std::uint32_t paramOutCapacity,
                       std::uint32_t* paramOutCount) noexcept;

    void setOfflineRendering (bool shouldBeOffline) noexcept;

    // Requests: block their thread up to their time-out; never the audio thread.
    juce::var getParameters();
    // When the worker cannot answer (not running, an error, no answer in
    // time, a reply that fails the checks): the last known state, with a line
    // in the debug log. States too long for one request line move in pieces
    // (see pluginhostipc::stateChunkBytes); the worker's sizes and pieces are
    // checked against what was asked for and options.maxStateBytes.
    juce::MemoryBlock getState();
    // The last state set or read; empty when none.
    juce::MemoryBlock lastKnownState();
    bool setState (const void* data, std::size_t size);
    void openEditor();
    void closeEditor();
    juce::var openEmbed (const juce::String& shmName, bool parkOffscreen);
    void closeEmbed();
    void sendEmbedInput (const juce::String& type, int x, int y, int button, int wheelDir, juce::int64 keysym,
                         int modifiers);

    // Counters for diagnostics and the benchmark.
    std::uint64_t getProcessedBlocks() const noexcept { return processedBlocks.load (std::memory_order_relaxed); }
    std::uint64_t getMissedBlocks() const noexcept { return missedBlocks.load (std::memory_order_relaxed); }
    int getWorkerProcessId() const noexcept { return manager.getChildProcessId(); }

    static constexpr std::uint32_t rememberedParameters = pluginhostipc::paramCapacity;

private:
    void sidecarStarted() override;
    void sidecarStopped (int exitCode) override;
    void sidecarCrashed (const juce::String& reason) override;
    void onWorkerLost();

    void supervisorRun();
    void restartStalledWorker();
    void restoreAfterRestart();
    juce::var request (const juce::String& method, const juce::var& params, int timeoutMs, juce::String& error);
    // State transfers, in one line or in pieces; one at a time (transferMutex).
    bool fetchState (juce::MemoryBlock& state, juce::String& error);
    bool sendState (const juce::MemoryBlock& state, juce::String& error);

    void silence (float* const* outputs, int numChannels, int numSamples, juce::MidiBuffer* midiOut,
                  std::uint32_t* paramOutCount) noexcept;
    void rememberParams (const pluginhostipc::ParamEvent* events, std::uint32_t count) noexcept;
    std::chrono::steady_clock::duration deadlineFor (int samples) const noexcept;
    // The steps of one processAudio call.
    bool workerTakesBlock() noexcept;
    std::uint32_t gatherMidiIn (const juce::MidiBuffer& midiIn, int numSamples) noexcept;
    std::uint32_t fillChunk (const float* const* inputs, int n, int start, int s, std::uint32_t midiCursor,
                             std::uint32_t midiTotal, bool first, bool replay,
                             const pluginhostipc::ParamEvent* paramIn, std::uint32_t paramsIn) noexcept;
    bool exchangeChunk (int s) noexcept;
    void takeChunkOutput (float* const* outputs, int n, int start, int s, juce::MidiBuffer* midiOut, bool first) noexcept;
    std::uint32_t takeChunkParams (pluginhostipc::ParamEvent* paramOut, std::uint32_t paramOutCapacity,
                                   std::uint32_t paramOutTotal) noexcept;

    SidecarProcessManager manager;
    SidecarProcessManager::Config managerConfig;
    pluginhostipc::Region region;
    pluginhostipc::Semaphore dataReady;
    pluginhostipc::Semaphore resultReady;
    juce::String baseName;
    Options options;
    double blockTimeoutSeconds = 0.01;

    std::atomic<bool> offlineRendering { false };
    std::atomic<bool> drainReplies { false };
    std::atomic<bool> stalled { false };
    std::atomic<bool> restartRequested { false };
    std::atomic<bool> awaitingRestore { false };
    std::atomic<bool> reapplyParams { false };
    std::atomic<bool> blockSucceededSinceRestart { false };
    std::atomic<std::uint64_t> processedBlocks { 0 };
    std::atomic<std::uint64_t> missedBlocks { 0 };

    // Audio thread only (reset by start, which never overlaps it).
    int consecutiveMisses = 0;
    int knownWorkerPid = 0; // the worker process the last answered block came from
    std::unique_ptr<float[]> lastParamValues; // NaN: never set
    // The indices with a known value, in the order they first got one; all
    // of them are sent again, in this order, when a worker comes back.
    std::unique_ptr<std::int32_t[]> changeOrder;
    std::uint32_t changeOrderCount = 0;
    bool paramsHeldBack = false; // changes came while no worker took blocks
    std::array<pluginhostipc::MidiEventRecord, pluginhostipc::midiCapacity> midiScratch {};

    // Supervisor.
    std::mutex controlMutex; // held by the supervisor's restarts and by stop
    std::mutex supervisorMutex;
    std::condition_variable supervisorWake;
    bool supervisorQuit = false; // guarded by supervisorMutex
    std::thread supervisor;
    int stallRestarts = 0; // supervisor thread

    std::mutex transferMutex;
    std::mutex stateMutex;
    juce::MemoryBlock lastState; // the last state set or read, applied again after a restart
};
