#pragma once

// The application's handle on one plug-in running in the sandbox worker
// program: it owns the shared region and both semaphores, starts the worker
// through its own sidecar manager, exchanges one block per processAudio call
// and sends the worker's control requests.
//
// Real-time behaviour: the block goes over and comes back through the
// header's hand-off words (a brief spin, then the semaphore; see
// pluginhostipc::Semaphore::bindHandOff). The worker's block thread takes the
// calling thread's scheduling class, one real-time priority below it, and
// while real-time binds itself to the CPU the blocks are posted from; the
// calling thread then stays on that CPU until the reply and neither side
// spins (see pluginhostipc::CpuFollower). processAudio waits for the worker at most a fraction of
// the block's duration (blockWaitFraction; at least 2 s while rendering
// offline). A late reply is recognised by the block counter the worker echoes
// and never taken for a later block. After stallAfterMisses consecutive misses
// the worker is marked stalled: blocks are silent at once, without waiting,
// and the supervisor thread restarts the worker. A block with no answer in
// time (missed, or no worker to take it) plays the last answered block
// (unless it was not finite) backwards, fading to silence over the block, so the output never drops
// to silence in one step; the first answered block after one fades in. Whenever a restarted worker
// reaches ready, the last known state and parameter values are applied again
// before its audio is used. Parameter changes given while no worker takes
// blocks (starting, restarting) are kept, the latest value per parameter,
// and sent with the first block a worker takes, in the order the parameters
// first changed.
//
// Failures: a worker lost (crashed, killed, out of memory), one that keeps
// stalling, a plug-in that fails to load and a worker not ready within
// startTimeoutSeconds (stopped then) are kept as getFailure until a worker
// answers a block again; restart starts a new worker through the stall
// restart path whatever the automatic restarts did. Each worker runs under
// an address-space limit (addressSpaceLimitBytes), so a plug-in that
// allocates without bound fails there rather than taking the machine down.
//
// Threads:
//  - processAudio: the owner's audio thread only; no lock, no allocation.
//  - start, stop and the requests: any other thread; start and stop must not
//    overlap processAudio (the owner stops its audio use first). Neither
//    waits for a worker that hangs: stop closes its pipes and leaves the
//    SIGTERM grace and the kill to a detached thread. The calls
//    that wait for a reply (getParameters, getState, setState, openEmbed) are
//    for threads that may wait; the message thread uses requestParameters,
//    lastKnownParameters, requestState, setStateAsync, openEmbedAsync and the
//    other editor calls, which return at once.
//  - one request thread per client: runs the asynchronous state transfers and
//    editor calls in the order asked, calls their completions, and reads the
//    state again a while after a noted change (noteStateChanged), so
//    lastKnownState stays current for a save that cannot wait.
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
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How the application reads what the worker wrote; pure, so tests and fuzz
// targets can hand them anything a worker could write.
namespace sandboxread
{
// The worker's audio and MIDI of one chunk of `s` frames from the region into
// `outputs` (n channels) and `midiOut` at `start`; the MIDI buffer is cleared
// on the first chunk. Counts are bounded, only whole messages are taken and
// their positions are clamped into the chunk.
void takeChunkOutput (const pluginhostipc::Region& region, float* const* outputs, int n, int start, int s,
                      juce::MidiBuffer* midiOut, bool first) noexcept;

// Decodes the worker's Base64 text ("<size>.<digits>") only when its
// announced size is exactly `expected` bytes (or at most `limit` when
// expected is npos) and the digits are exactly that many bytes' worth.
bool decodeBounded (const juce::var& reply, std::size_t expected, std::size_t limit, juce::MemoryBlock& out);

// A whole non-negative number named `name` in a reply object.
bool readCount (const juce::var& object, const char* name, juce::int64& out);

// The worker's parameter changes of one chunk from the region into
// out[total..capacity): only whole records with an index in
// [0, paramCapacity) and a finite value, clamped into 0..1, are taken.
// Returns how many were taken.
std::uint32_t takeChunkParams (const pluginhostipc::Region& region, pluginhostipc::ParamEvent* out,
                               std::uint32_t capacity, std::uint32_t total) noexcept;

// One entry of the worker's parameter list.
struct ParameterInfo
{
    int index = 0;
    juce::String name, label;
    float defaultValue = 0.0f, value = 0.0f; // normalised 0..1
    int numSteps = 0;                        // 0: the host's default
    bool discrete = false, boolean = false, automatable = true;
};
constexpr std::size_t maxParameters = 1 << 16;
// The worker's "get_params" reply: entries without a whole index in
// [0, INT_MAX], or with one already listed, are skipped, and at most
// maxParameters are taken. A value or default that is no finite number
// reads as 0 (clamped into 0..1 otherwise), a step count that is no whole
// number in int as 0, and a flag that is no boolean or whole number as its default.
std::vector<ParameterInfo> readParameterList (const juce::var& reply);
} // namespace sandboxread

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
        // A larger state is refused, from the worker or to it (at most
        // pluginhostipc::largestStateBytes; the worker is told).
        std::size_t maxStateBytes = pluginhostipc::maxStateBytes;
        double startTimeoutSeconds = defaultStartTimeoutSeconds;
        // How long one request waits for the worker's reply (a state transfer
        // in pieces: each piece); the requests that follow a state or editor
        // call wait at most this long too.
        double requestTimeoutSeconds = defaultRequestTimeoutSeconds;
        // The least time between the background reads of the state after a
        // noted change; 0 or less: none (only the reads asked for).
        double stateRefreshSeconds = 2.0;
        std::uint64_t addressSpaceLimitBytes = defaultAddressSpaceLimitBytes; // 0: no limit
    };

    static constexpr double defaultStartTimeoutSeconds = 15.0;
    static constexpr double defaultRequestTimeoutSeconds = 5.0;
    static constexpr std::uint64_t defaultAddressSpaceLimitBytes = std::uint64_t (4) << 30;

    enum class Failure : int
    {
        none = 0,
        loadFailed,   // the worker could not load the plug-in
        crashed,      // the worker ended without being asked to
        stalled,      // the worker keeps missing blocks
        outOfMemory,  // an allocation failed under the address-space limit
        startTimedOut // not ready within startTimeoutSeconds
    };

    PluginSandboxClient();
    ~PluginSandboxClient() override;

    PluginSandboxClient (const PluginSandboxClient&) = delete;
    PluginSandboxClient& operator= (const PluginSandboxClient&) = delete;

    // Stops any previous run, then creates the region and semaphores and
    // launches the worker. Does not wait for it (see waitUntilReady).
    bool start (const Options& options);
    void stop();

    // False at once when the plug-in fails to load or the start times out.
    bool waitUntilReady (double timeoutSeconds);
    bool isReady() const noexcept;
    bool isRegionMapped() const noexcept { return region.isValid(); }
    // The worker's figure, or 0 when it is negative or over maxLatencySamples.
    int reportedLatencySamples() const noexcept;
    bool isStalled() const noexcept { return stalled.load(); }
    // Any thread: a worker runs and answers blocks (not lost, not stalled,
    // not waiting for its state after a restart). Without one, processAudio
    // gives the last block faded out, then silence.
    bool takesBlocks() const noexcept
    {
        return isReady() && ! stalled.load() && ! awaitingRestore.load();
    }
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

    // A reply's completion (see the editor calls below).
    using ReplyCompletion = std::function<void (const juce::var& reply, const juce::String& error)>;

    // Requests: block their thread up to their time-out; never the audio thread.
    // The worker's parameter list ("get_params" reply), var() on any failure.
    juce::var getParameters();
    // Its asynchronous form: returns at once and runs on the request thread
    // after the calls asked before it; `done` gets the list as the editor
    // calls' completions get their replies. A list read either way becomes
    // lastKnownParameters.
    void requestParameters (ReplyCompletion done = {});
    // The last list the worker gave, var() when none: for a caller that needs
    // a list now and may not wait (the message thread).
    juce::var lastKnownParameters() const;
    // When the worker cannot answer (not running, an error, no answer in
    // time, a reply that fails the checks): the last known state, with a line
    // in the debug log. States too long for one request line move in pieces
    // (see pluginhostipc::stateChunkBytes); the worker's sizes and pieces are
    // checked against what was asked for and options.maxStateBytes.
    juce::MemoryBlock getState();
    // The last state set or read; empty when none.
    juce::MemoryBlock lastKnownState();
    // For a save: on the message thread, which may not wait for a worker,
    // lastKnownState (kept current by the reads after noted changes); on any
    // other thread, getState.
    juce::MemoryBlock stateForSave();
    bool setState (const void* data, std::size_t size);

    // The asynchronous forms: they return at once and the transfer runs on
    // the request thread, one at a time, in the order asked. The completion
    // runs there (or in stop, for a transfer it cancels), once, with the
    // error empty on success; it must not call start or stop. requestState
    // replaces the last known state with the worker's answer unless a state
    // was set meanwhile; on failure the last known state stands.
    using Completion = std::function<void (const juce::String& error)>;
    void requestState (Completion done = {});
    // The last known state becomes this one at once, and the worker's own
    // form of it once read back (setState reads it back before returning).
    // False (and no request) for a state that is empty or over the limit.
    bool setStateAsync (const void* data, std::size_t size, Completion done = {});
    // Any thread: an asynchronous transfer, an editor call other than an
    // input, or a background read is outstanding.
    bool isWaiting() const noexcept { return outstandingRequests.load() > 0; }
    // Audio thread too (one atomic store): the plug-in's state may have
    // changed (parameter changes, editor input); the request thread reads it
    // again at most every stateRefreshSeconds.
    void noteStateChanged() noexcept { stateChanges.fetch_add (1, std::memory_order_relaxed); }
    // Every noted change has been followed by a read of the state (or none was noted).
    bool isStateCurrent() const noexcept
    {
        return stateChangesRead.load() == stateChanges.load (std::memory_order_relaxed) && ! isWaiting();
    }
    // The editor calls return at once and run on the request thread, after
    // the requests asked before them; while one other than an input is
    // outstanding isWaiting holds. The completion runs there (or in stop, for
    // a call it cancels), once, with the worker's reply and the error, empty
    // on success; it must not call start, stop or a call that waits
    // (ReplyCompletion).
    void openEditor (ReplyCompletion done = {});
    void closeEditor (ReplyCompletion done = {});
    // The reply holds the editor's size ("w", "h").
    void openEmbedAsync (const juce::String& shmName, bool parkOffscreen, ReplyCompletion done);
    // Waits for openEmbedAsync's reply; var() on any failure.
    juce::var openEmbed (const juce::String& shmName, bool parkOffscreen);
    void closeEmbed (ReplyCompletion done = {});
    // At most maxQueuedEmbedInputs wait; more are dropped (error "dropped"),
    // and so are the ones waiting when one goes unanswered, since a worker
    // that does not answer would otherwise hold the requests behind them.
    void sendEmbedInput (const juce::String& type, int x, int y, int button, int wheelDir, juce::int64 keysym,
                         int modifiers, ReplyCompletion done = {});
    static constexpr int maxQueuedEmbedInputs = 64;

    // Any thread. Failure::none while a worker serves (or is starting).
    Failure getFailure() const noexcept { return (Failure) failure.load(); }
    // The failure as slots and the log show it ("crashed (exit code -1)"),
    // empty when none.
    juce::String describeFailure() const;
    static juce::String describeFailure (Failure kind, const juce::String& detail);
    // Workers lost (crashed, out of memory, stalled) since start.
    std::uint32_t getWorkerFailures() const noexcept { return workerFailures.load(); }
    // Any thread except the audio thread; returns at once. The supervisor
    // stops the worker and starts a new one, applying the last state and
    // parameter values once it is ready. From here on no block goes to the
    // old worker (what it answers may be what the restart is for).
    void restart();
    // After start, before the worker is ready: the state it gets once ready
    // (the restore path), without waiting for it here; one over the state
    // limit is dropped.
    void restoreWhenReady (const juce::MemoryBlock& state);

    // Scheduling: the worker's block thread takes the scheduling class of
    // the thread that calls processAudio (real-time under a real-time host).
    // Where that is refused the worker runs at normal priority, and this
    // says so (empty otherwise); the log has the same line, once per start.
    juce::String getPriorityNotice() const;
    // True once any client of this program was refused real-time priority.
    static bool realtimePriorityRefused() noexcept { return programPriorityRefused.load(); }

    // Counters for diagnostics and the benchmark.
    std::uint64_t getProcessedBlocks() const noexcept { return processedBlocks.load (std::memory_order_relaxed); }
    std::uint64_t getMissedBlocks() const noexcept { return missedBlocks.load (std::memory_order_relaxed); }
    int getWorkerProcessId() const noexcept { return manager.getChildProcessId(); }

    static constexpr std::uint32_t rememberedParameters = pluginhostipc::paramCapacity;

private:
    void sidecarStarted() override;
    void sidecarStopped (int exitCode) override;
    void sidecarCrashed (const juce::String& reason) override;
    void onWorkerLost (const juce::String& detail);

    void supervisorRun();
    void restartWorker (bool asked);
    // Supervisor: until the process has gone (true), or a stop asks to quit (false).
    bool waitForWorkerToEnd (int pid);
    void watchStart();
    void armStartWatch() noexcept;
    void noteFailure (Failure kind, const juce::String& detail);
    void notePriorityRefusal();
    void restoreAfterRestart();
    juce::var request (const juce::String& method, const juce::var& params, int timeoutMs, juce::String& error);
    int requestTimeoutMs() const noexcept;
    std::size_t stateLimit() const noexcept { return pluginhostipc::boundedStateLimit (options.maxStateBytes); }
    void requestRun();
    // A read of the worker's state into lastState (unless one was set since it began).
    bool refreshState (juce::String& error);
    void cancelQueuedRequests (const juce::String& why);
    // State transfers, in one line or in pieces; one at a time (transferMutex).
    bool fetchState (juce::MemoryBlock& state, juce::String& error);
    bool sendState (const juce::MemoryBlock& state, juce::String& error);

    void silence (float* const* outputs, int numChannels, int numSamples, juce::MidiBuffer* midiOut,
                  std::uint32_t* paramOutCount) noexcept;
    // A block without an answer: the held block backwards, faded out.
    void fadeHeld (float* const* outputs, int numChannels, int numSamples, juce::MidiBuffer* midiOut,
                   std::uint32_t* paramOutCount) noexcept;
    // An answered block: faded in after a miss, then held.
    void holdAnswered (float* const* outputs, int numChannels, int numSamples) noexcept;
    void rememberParams (const pluginhostipc::ParamEvent* events, std::uint32_t count) noexcept;
    std::chrono::steady_clock::duration deadlineFor (int samples) const noexcept;
    // The steps of one processAudio call.
    bool workerTakesBlock() noexcept;
    std::uint32_t gatherMidiIn (const juce::MidiBuffer& midiIn, int numSamples) noexcept;
    std::uint32_t fillChunk (const float* const* inputs, int n, int start, int s, std::uint32_t midiCursor,
                             std::uint32_t midiTotal, bool first, bool replay,
                             const pluginhostipc::ParamEvent* paramIn, std::uint32_t paramsIn) noexcept;
    bool exchangeChunk (int s) noexcept;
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
    // The worker process the last restore went to (0: none yet), so the audio
    // thread takes that worker's blocks without asking for a second restore.
    std::atomic<int> restoredWorkerPid { 0 };
    std::atomic<bool> reapplyParams { false };
    std::atomic<bool> blockSucceededSinceRestart { false };
    std::atomic<std::uint64_t> processedBlocks { 0 };
    std::atomic<std::uint64_t> missedBlocks { 0 };
    std::atomic<int> failure { 0 };
    std::atomic<std::uint32_t> workerFailures { 0 };
    std::atomic<bool> restartAsked { false };
    std::atomic<bool> startWatched { false };
    std::atomic<std::int64_t> startDeadlineNs { 0 }; // steady clock
    mutable std::mutex failureMutex;
    juce::String failureDetail; // guarded by failureMutex
    juce::String priorityNotice; // guarded by failureMutex
    std::atomic<bool> priorityRefusalNoted { false };
    static inline std::atomic<bool> programPriorityRefused { false };

    // Audio thread only (reset by start, which never overlaps it).
    int consecutiveMisses = 0;
    static constexpr int priorityCheckBlocks = 256;
    int blocksToPriorityCheck = 0; // the first block publishes
    int knownWorkerPid = 0; // the worker process the last answered block came from
    std::unique_ptr<float[]> lastParamValues; // NaN: never set
    // The indices with a known value, in the order they first got one; all
    // of them are sent again, in this order, when a worker comes back.
    std::unique_ptr<std::int32_t[]> changeOrder;
    std::uint32_t changeOrderCount = 0;
    bool paramsHeldBack = false; // changes came while no worker took blocks
    std::array<pluginhostipc::MidiEventRecord, pluginhostipc::midiCapacity> midiScratch {};
    // The last answered block, maxChannels x maxBlockSize (its tail when longer).
    std::unique_ptr<float[]> heldOutput;
    int heldChannels = 0, heldSamples = 0; // 0 samples: nothing to fade from
    bool fadeInNext = false;

    // Supervisor.
    std::mutex controlMutex; // held by the supervisor's restarts and by stop
    std::mutex supervisorMutex;
    std::condition_variable supervisorWake;
    bool supervisorQuit = false; // guarded by supervisorMutex
    std::thread supervisor;
    int stallRestarts = 0; // supervisor thread

    mutable std::mutex parametersMutex;
    juce::var lastParameters; // guarded by parametersMutex
    void keepParameters (const juce::var& list);

    std::mutex transferMutex;
    std::mutex stateMutex;
    juce::MemoryBlock lastState; // the last state set or read, applied again after a restart
    std::uint64_t stateSets = 0; // guarded by stateMutex: counts the states set, so a read begun before one is dropped

    // Request thread.
    struct QueuedRequest
    {
        bool send = false; // else a read (when no method is named)
        juce::MemoryBlock state;
        Completion done;
        // An editor call: the method, its parameters and time-out.
        juce::String method;
        juce::var params;
        int timeoutMs = 0;
        ReplyCompletion replied;
    };
    void queueCall (const juce::String& method, const juce::var& params, int timeoutMs, ReplyCompletion done);
    juce::var runCall (const QueuedRequest& call, juce::String& error);
    void dropQueuedEmbedInputs (const juce::String& why);
    std::mutex requestMutex;
    std::condition_variable requestWake, requestIdle;
    std::deque<QueuedRequest> queuedRequests; // guarded by requestMutex
    bool requestBusy = false, requestQuit = false; // guarded by requestMutex
    bool requestsServed = false; // guarded by requestMutex: from start's end to stop
    int queuedEmbedInputs = 0; // guarded by requestMutex
    std::atomic<int> outstandingRequests { 0 };
    std::atomic<std::uint64_t> stateChanges { 0 }, stateChangesRead { 0 };
    std::atomic<bool> editorShown { false }; // its edits are not seen here: read the state now and then
    std::chrono::steady_clock::time_point lastRefresh {}; // request thread
    std::thread requestThread;
};
