#include "hosting/PluginSandboxClient.h"

#include "effects/FiniteBlock.h"

#include "log/DebugLog.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_set>

#include <unistd.h>

namespace
{
std::atomic<std::uint32_t> runCounter { 0 };

std::uint64_t randomToken()
{
    std::random_device device;
    return (std::uint64_t (device()) << 32) ^ std::uint64_t (device());
}

void logLine (const juce::String& message)
{
    appendDebugLog ("[Sandbox] " + message);
}

using TransferClock = std::chrono::steady_clock;

// A whole transfer gets 10 s plus 1 s per 4 MiB, so a worker that answers
// every piece slowly cannot hold the caller for long.
TransferClock::time_point transferDeadline (std::size_t bytes)
{
    return TransferClock::now() + std::chrono::milliseconds (10000 + (juce::int64) (bytes >> 22) * 1000);
}

int remainingMs (TransferClock::time_point deadline, int atMost)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - TransferClock::now()).count();
    return (int) std::clamp<juce::int64> (left, 0, atMost);
}

constexpr auto supervisorPoll = std::chrono::milliseconds (10);
constexpr int maxStallRestarts = 3; // without one answered block in between
} // namespace

namespace sandboxread
{
// Checked before decoding: the decoder would otherwise allocate whatever
// size the text claims.
bool decodeBounded (const juce::var& reply, std::size_t expected, std::size_t limit, juce::MemoryBlock& out)
{
    if (! reply.isString())
        return false;
    const auto text = reply.toString();
    const auto bytes = text.toStdString();
    std::size_t announced = 0;
    if (! pluginhostipc::announcedBase64Size (bytes.data(), bytes.size(), expected != std::string::npos ? expected : limit,
                                              announced)
        || (expected != std::string::npos && announced != expected))
        return false;
    return out.fromBase64Encoding (text) && out.getSize() == announced;
}

bool readCount (const juce::var& object, const char* name, juce::int64& out)
{
    const auto value = object.getProperty (name, juce::var());
    if (! value.isInt() && ! value.isInt64())
        return false;
    out = (juce::int64) value;
    return out >= 0;
}

std::uint32_t takeChunkParams (const pluginhostipc::Region& region, pluginhostipc::ParamEvent* out,
                               std::uint32_t capacity, std::uint32_t total) noexcept
{
    using namespace pluginhostipc;
    if (total >= capacity)
        return 0;
    const std::uint32_t count = std::min (region.control()->paramOutCount, paramCapacity);
    const ParamEvent* records = region.outParams();
    std::uint32_t taken = 0;
    for (std::uint32_t i = 0; i < count && total + taken < capacity; ++i)
    {
        const auto record = records[i];
        if (record.index < 0 || (std::uint32_t) record.index >= paramCapacity || ! std::isfinite (record.value))
            continue;
        out[total + taken++] = { record.index, std::clamp (record.value, 0.0f, 1.0f) };
    }
    return taken;
}

namespace
{
// A whole number in [lowest, highest], from an int, an int64 or an integral double.
bool wholeNumber (const juce::var& v, juce::int64 lowest, juce::int64 highest, juce::int64& out)
{
    if (v.isInt() || v.isInt64())
        out = (juce::int64) v;
    else if (v.isDouble())
    {
        const double d = (double) v;
        // 2^63 itself passes the first test (INT64_MAX rounds up to it) but fits no int64.
        if (! (d >= (double) lowest && d <= (double) highest) || d >= 0x1p63 || d != std::floor (d))
            return false;
        out = (juce::int64) d;
    }
    else
        return false;
    return out >= lowest && out <= highest;
}

float normalised (const juce::var& v)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return 0.0f;
    const double d = (double) v;
    return std::isfinite (d) ? (float) std::clamp (d, 0.0, 1.0) : 0.0f;
}

bool flag (const juce::var& v, bool absent)
{
    if (v.isBool())
        return (bool) v;
    juce::int64 n = 0;
    return wholeNumber (v, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max(), n)
               ? n != 0
               : absent;
}
} // namespace

std::vector<ParameterInfo> readParameterList (const juce::var& reply)
{
    std::vector<ParameterInfo> list;
    const auto* entries = reply.getArray();
    if (entries == nullptr)
        return list;
    std::unordered_set<int> seen;
    for (const auto& entry : *entries)
    {
        if (list.size() >= maxParameters)
            break;
        juce::int64 index = -1, steps = 0;
        if (! wholeNumber (entry.getProperty ("index", {}), 0, std::numeric_limits<int>::max(), index)
            || ! seen.insert ((int) index).second)
            continue;
        ParameterInfo p;
        p.index = (int) index;
        p.name = entry.getProperty ("name", juce::String()).toString();
        p.label = entry.getProperty ("label", juce::String()).toString();
        p.defaultValue = normalised (entry.getProperty ("defaultValue", 0.0));
        p.value = normalised (entry.getProperty ("value", 0.0));
        p.numSteps = wholeNumber (entry.getProperty ("numSteps", 0), 0, std::numeric_limits<int>::max(), steps)
                         ? (int) steps
                         : 0;
        p.discrete = flag (entry.getProperty ("isDiscrete", {}), false);
        p.boolean = flag (entry.getProperty ("isBoolean", {}), false);
        p.automatable = flag (entry.getProperty ("isAutomatable", {}), true);
        list.push_back (std::move (p));
    }
    return list;
}

void takeChunkOutput (const pluginhostipc::Region& region, float* const* outputs, int n, int start, int s,
                      juce::MidiBuffer* midiOut, bool first) noexcept
{
    using namespace pluginhostipc;
    auto* h = region.control();
    const int outChannels = std::min (n, std::clamp (h->numChannels.load(), 1, (int) maxChannels));
    if (outputs != nullptr)
        for (int k = 0; k < n; ++k)
            if (outputs[k] != nullptr)
            {
                if (k < outChannels)
                    std::memcpy (outputs[k] + start, region.outChannel ((std::uint32_t) k),
                                 (std::size_t) s * sizeof (float));
                else
                    std::fill_n (outputs[k] + start, s, 0.0f);
            }

    if (midiOut != nullptr)
    {
        if (first)
            midiOut->clear();
        const MidiEventRecord* records = region.outMidi();
        const std::uint32_t count = std::min (h->midiOutCount, midiCapacity);
        // The worker's events get the same check as its input: a broken one is dropped.
        for (std::uint32_t i = 0; i < count; ++i)
            if (isWholeMidiEvent (records[i]))
                midiOut->addEvent (records[i].bytes, records[i].size,
                                   start + std::clamp (records[i].sampleOffset, 0, std::max (0, s - 1)));
    }
}

} // namespace sandboxread

PluginSandboxClient::PluginSandboxClient()
    : lastParamValues (new float[rememberedParameters]), changeOrder (new std::int32_t[rememberedParameters]),
      heldOutput (new float[(std::size_t) pluginhostipc::maxChannels * pluginhostipc::maxBlockSize])
{
    std::fill_n (lastParamValues.get(), rememberedParameters, std::numeric_limits<float>::quiet_NaN());
    requestThread = std::thread ([this] { requestRun(); });
}

PluginSandboxClient::~PluginSandboxClient()
{
    stop();
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        requestQuit = true;
    }
    requestWake.notify_all();
    requestThread.join();
}

bool PluginSandboxClient::start (const Options& newOptions)
{
    using namespace pluginhostipc;
    stop();
    {
        // The request thread reads the options between runs too.
        std::lock_guard<std::mutex> lock (requestMutex);
        options = newOptions;
    }

    reclaimStaleObjects();
    const auto base = makeBaseName ((long) ::getpid(), runCounter.fetch_add (1), randomToken());
    if (! region.create (base))
    {
        logLine ("Cannot create shared memory " + juce::String (base));
        stop();
        return false;
    }
    baseName = base;
    region.writeLayout();
    if (! dataReady.create ("/" + dataReadyName (base)) || ! resultReady.create ("/" + resultReadyName (base)))
    {
        logLine ("Cannot create semaphores for " + juce::String (base));
        stop();
        return false;
    }

    auto* h = region.control();
    dataReady.bindHandOff (h->dataHandOff);
    resultReady.bindHandOff (h->resultHandOff);
    h->blockSize = std::clamp (options.blockSize, 1, (int) maxBlockSize);
    h->shutdown.store (0);
    h->sampleRate = options.sampleRate > 0.0 ? options.sampleRate : 48000.0;
    h->numChannels.store (std::clamp (options.numChannels, 1, (int) maxChannels));
    h->nonRealtime.store (offlineRendering.load() ? 1u : 0u);
    h->stateLimitBytes = (std::uint32_t) stateLimit();
    h->status.store (statusNotReady);

    blockTimeoutSeconds = options.blockTimeoutSeconds > 0.0
                              ? options.blockTimeoutSeconds
                              : h->blockSize * std::clamp (options.blockWaitFraction, 0.01, 4.0) / h->sampleRate;

    consecutiveMisses = 0;
    blocksToPriorityCheck = 0;
    priorityRefusalNoted.store (false);
    {
        std::lock_guard<std::mutex> lock (failureMutex);
        priorityNotice.clear();
    }
    knownWorkerPid = 0;
    restoredWorkerPid.store (0);
    std::fill_n (lastParamValues.get(), rememberedParameters, std::numeric_limits<float>::quiet_NaN());
    changeOrderCount = 0;
    paramsHeldBack = false;
    heldChannels = heldSamples = 0;
    fadeInNext = false;
    failure.store ((int) Failure::none);
    workerFailures.store (0);
    restartAsked.store (false);
    stalled.store (false);
    restartRequested.store (false);
    awaitingRestore.store (false);
    reapplyParams.store (false);
    drainReplies.store (false);
    blockSucceededSinceRestart.store (false);
    stallRestarts = 0;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        lastState.reset();
        ++stateSets;
    }
    editorShown.store (false);
    stateChangesRead.store (stateChanges.load());

    managerConfig = {};
    managerConfig.executable = options.workerBinary;
    managerConfig.arguments = { juce::String (base), options.format, options.pluginFile,
                                juce::String (options.descIndex) };
    managerConfig.healthCheckIntervalMs = 5000;
    managerConfig.healthCheckTimeoutMs = 3000;
    managerConfig.maxRestartAttempts = 3;
    managerConfig.restartBackoffMs = 500;
    managerConfig.requestTimeoutMs = 30000;
    managerConfig.addressSpaceLimitBytes = options.addressSpaceLimitBytes;

    manager.addListener (this);
    if (! manager.launch (managerConfig))
    {
        stop();
        return false;
    }
    armStartWatch();

    {
        std::lock_guard<std::mutex> lock (supervisorMutex);
        supervisorQuit = false;
    }
    supervisor = std::thread ([this] { supervisorRun(); });
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        requestsServed = true;
    }
    return true;
}

void PluginSandboxClient::stop()
{
    startWatched.store (false);
    {
        std::lock_guard<std::mutex> lock (supervisorMutex);
        supervisorQuit = true;
    }
    supervisorWake.notify_all();
    {
        // A restart in progress finishes first; none starts after this.
        std::lock_guard<std::mutex> control (controlMutex);
        if (region.isValid())
            region.control()->shutdown.store (1);
        if (dataReady.isValid())
            dataReady.post();
        manager.removeListener (this);
        // Also fails a restore's request that is still waiting. A worker that
        // hangs is killed once the grace is out, off this thread: this run's
        // region and semaphores go with it, and the next run makes its own.
        manager.shutdownWithoutWaiting();
    }
    if (supervisor.joinable())
        supervisor.join();
    // The transfer under way fails at once with the worker gone; the queued
    // ones would reach the next run's worker, so they are cancelled. None
    // runs until the next start has made its region.
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        requestsServed = false;
    }
    cancelQueuedRequests ("the worker was stopped");
    {
        std::unique_lock<std::mutex> lock (requestMutex);
        requestIdle.wait (lock, [this] { return ! requestBusy; });
    }

    dataReady.close();
    resultReady.close();
    region.close();
    baseName.clear();
}

bool PluginSandboxClient::waitUntilReady (double timeoutSeconds)
{
    const auto started = std::chrono::steady_clock::now();
    for (;;)
    {
        if (! region.isValid())
            return false;
        const auto status = region.control()->status.load();
        if (status == pluginhostipc::statusRunning)
            return true;
        if (status == pluginhostipc::statusFailed || getFailure() == Failure::startTimedOut)
            return false;
        if (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() > timeoutSeconds)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

bool PluginSandboxClient::isReady() const noexcept
{
    return region.isValid() && region.control()->status.load() == pluginhostipc::statusRunning;
}

int PluginSandboxClient::reportedLatencySamples() const noexcept
{
    const int latency = region.isValid() ? region.control()->latencySamples.load() : 0;
    return latency >= 0 && latency <= pluginhostipc::maxLatencySamples ? latency : 0;
}

void PluginSandboxClient::setOfflineRendering (bool shouldBeOffline) noexcept
{
    offlineRendering.store (shouldBeOffline);
    if (region.isValid())
        region.control()->nonRealtime.store (shouldBeOffline ? 1u : 0u);
}

std::chrono::steady_clock::duration PluginSandboxClient::deadlineFor (int samples) const noexcept
{
    double seconds = blockTimeoutSeconds;
    if (options.blockTimeoutSeconds <= 0.0 && region.isValid())
    {
        // The prepared block's share scaled to the samples actually sent.
        const auto* h = region.control();
        seconds = blockTimeoutSeconds * samples / std::max (1, h->blockSize);
    }
    if (offlineRendering.load())
        seconds = std::max (seconds, 2.0);
    return pluginhostipc::Semaphore::toDuration (seconds);
}

void PluginSandboxClient::silence (float* const* outputs, int numChannels, int numSamples, juce::MidiBuffer* midiOut,
                                   std::uint32_t* paramOutCount) noexcept
{
    if (outputs != nullptr && numSamples > 0)
        for (int k = 0; k < numChannels; ++k)
            if (outputs[k] != nullptr)
                std::fill_n (outputs[k], numSamples, 0.0f);
    if (midiOut != nullptr)
        midiOut->clear();
    if (paramOutCount != nullptr)
        *paramOutCount = 0;
}

void PluginSandboxClient::fadeHeld (float* const* outputs, int numChannels, int numSamples, juce::MidiBuffer* midiOut,
                                    std::uint32_t* paramOutCount) noexcept
{
    // Once anything was heard: the first block of a start is the plug-in's own.
    fadeInNext = fadeInNext || heldChannels > 0;
    if (heldSamples <= 0 || outputs == nullptr || numSamples <= 0)
    {
        silence (outputs, numChannels, numSamples, midiOut, paramOutCount);
        return;
    }
    // Backwards from the last sample heard, so the join has no step; a block
    // longer than the held one turns back at its ends.
    const float step = 1.0f / (float) numSamples;
    for (int k = 0; k < numChannels; ++k)
    {
        if (outputs[k] == nullptr)
            continue;
        if (k >= heldChannels)
        {
            std::fill_n (outputs[k], numSamples, 0.0f);
            continue;
        }
        const float* held = heldOutput.get() + (std::size_t) k * pluginhostipc::maxBlockSize;
        int j = heldSamples - 1, direction = -1;
        for (int i = 0; i < numSamples; ++i)
        {
            outputs[k][i] = held[j] * (1.0f - (float) (i + 1) * step);
            if (j + direction < 0 || j + direction >= heldSamples)
                direction = -direction;
            j = std::clamp (j + direction, 0, heldSamples - 1);
        }
    }
    heldSamples = 0; // faded out: a further miss is silence
    if (midiOut != nullptr)
        midiOut->clear();
    if (paramOutCount != nullptr)
        *paramOutCount = 0;
}

void PluginSandboxClient::holdAnswered (float* const* outputs, int numChannels, int numSamples) noexcept
{
    using namespace pluginhostipc;
    if (outputs == nullptr || numSamples <= 0)
        return;
    const int channels = std::min (numChannels, (int) maxChannels);
    if (fadeInNext)
    {
        // From the silence a miss faded to, without a step.
        const float step = 1.0f / (float) numSamples;
        for (int k = 0; k < numChannels; ++k)
            if (outputs[k] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    outputs[k][i] *= (float) (i + 1) * step;
        fadeInNext = false;
    }
    const int keep = std::min (numSamples, (int) maxBlockSize);
    for (int k = 0; k < channels; ++k)
    {
        float* held = heldOutput.get() + (std::size_t) k * maxBlockSize;
        if (outputs[k] != nullptr)
            std::memcpy (held, outputs[k] + (numSamples - keep), (std::size_t) keep * sizeof (float));
        else
            std::fill_n (held, keep, 0.0f);
    }
    heldChannels = channels;
    // A block with a NaN or an infinity (the owner silences and mutes it) is
    // never played again, faded, for a later miss: that miss is silent.
    bool finite = true;
    for (int k = 0; k < channels && finite; ++k)
    {
        const float* held = heldOutput.get() + (std::size_t) k * maxBlockSize;
        finite = zibro::fx::allFinite (held, held, keep);
    }
    heldSamples = finite ? keep : 0;
}

void PluginSandboxClient::rememberParams (const pluginhostipc::ParamEvent* events, std::uint32_t count) noexcept
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto index = events[i].index;
        if (index < 0 || (std::uint32_t) index >= rememberedParameters || std::isnan (events[i].value))
            continue;
        if (std::isnan (lastParamValues[(std::size_t) index]))
            changeOrder[changeOrderCount++] = index; // at most once per index, so it never overflows
        lastParamValues[(std::size_t) index] = events[i].value;
    }
}

// False when no block goes to the worker: none is running, it stalled, or a
// different worker process than last time was restarted behind our back (the
// loss notice may still be on its way) and must be restored first.
bool PluginSandboxClient::workerTakesBlock() noexcept
{
    using namespace pluginhostipc;
    if (! region.isValid() || stalled.load() || awaitingRestore.load()
        || region.control()->status.load() != statusRunning)
        return false;

    auto* h = region.control();
    // The worker's block thread follows this thread's scheduling class; a
    // change (a host raising its audio thread) reaches it within a second.
    if (--blocksToPriorityCheck <= 0)
    {
        publishHostPriority (*h);
        blocksToPriorityCheck = priorityCheckBlocks;
    }
    if (drainReplies.exchange (false))
    {
        while (resultReady.tryWait())
        {
        }
        consecutiveMisses = 0;
    }

    if (const int pid = h->workerPid.load(); pid != knownWorkerPid)
    {
        // The worker the supervisor restored is already up to date.
        const bool restarted = knownWorkerPid != 0 && pid != restoredWorkerPid.load();
        knownWorkerPid = pid;
        if (restarted)
        {
            awaitingRestore.store (true);
            return false;
        }
    }
    return true;
}

// The block's MIDI into the scratch list, offsets kept inside the block.
std::uint32_t PluginSandboxClient::gatherMidiIn (const juce::MidiBuffer& midiIn, int numSamples) noexcept
{
    std::uint32_t midiTotal = 0;
    for (const auto meta : midiIn)
    {
        if (midiTotal >= pluginhostipc::midiCapacity)
            break;
        auto& record = midiScratch[midiTotal++];
        record.sampleOffset = std::clamp (meta.samplePosition, 0, std::max (0, numSamples - 1));
        record.size = (std::uint8_t) std::clamp (meta.numBytes, 0, 3);
        std::memset (record.bytes, 0, sizeof (record.bytes));
        std::memcpy (record.bytes, meta.data, record.size);
    }
    return midiTotal;
}

// One chunk's audio, MIDI and (on the first chunk) parameters into the
// shared region; returns the MIDI cursor past the chunk's events.
std::uint32_t PluginSandboxClient::fillChunk (const float* const* inputs, int n, int start, int s,
                                              std::uint32_t midiCursor, std::uint32_t midiTotal, bool first,
                                              bool replay, const pluginhostipc::ParamEvent* paramIn,
                                              std::uint32_t paramsIn) noexcept
{
    using namespace pluginhostipc;
    auto* h = region.control();
    for (int k = 0; k < n; ++k)
    {
        float* dest = region.inChannel ((std::uint32_t) k);
        if (inputs != nullptr && inputs[k] != nullptr)
            std::memcpy (dest, inputs[k] + start, (std::size_t) s * sizeof (float));
        else
            std::fill_n (dest, s, 0.0f);
    }

    MidiEventRecord* midiArea = region.inMidi();
    std::uint32_t midiCount = 0;
    while (midiCursor < midiTotal && midiScratch[midiCursor].sampleOffset < start + s)
    {
        midiArea[midiCount] = midiScratch[midiCursor++];
        midiArea[midiCount].sampleOffset -= start;
        ++midiCount;
    }
    h->midiInCount = midiCount;

    std::uint32_t paramCount = 0;
    if (first)
    {
        ParamEvent* paramArea = region.inParams();
        if (replay)
        {
            // The latest known value of each parameter, in the order they
            // first changed. They include this block's changes to remembered
            // parameters, so only the others are added. One record per
            // remembered index at most, so the replay fits one block.
            for (std::uint32_t i = 0; i < changeOrderCount && paramCount < paramCapacity; ++i)
                paramArea[paramCount++] = { changeOrder[i], lastParamValues[(std::size_t) changeOrder[i]] };
            for (std::uint32_t i = 0; i < paramsIn && paramCount < paramCapacity; ++i)
                if (paramIn[i].index < 0 || (std::uint32_t) paramIn[i].index >= rememberedParameters)
                    paramArea[paramCount++] = paramIn[i];
        }
        else
        {
            for (std::uint32_t i = 0; i < paramsIn && paramCount < paramCapacity; ++i)
                paramArea[paramCount++] = paramIn[i];
        }
    }
    h->paramInCount = paramCount;
    return midiCursor;
}

// Hands the filled chunk to the worker and waits for its answer until the
// deadline. A miss counts towards a stall, which asks for a restart.
bool PluginSandboxClient::exchangeChunk (int s) noexcept
{
    auto* h = region.control();
    const std::uint64_t counter = h->blockCounter.load() + 1;
    h->blockCounter.store (counter);
    h->numSamples = (std::uint32_t) s;
    // A real-time worker bound to this CPU runs as soon as this thread sleeps.
    const int cpu = pluginhostipc::publishHostCpu (*h);
    const pluginhostipc::PostingCpuHold hold (*h, cpu);
    dataReady.post();

    const auto deadline = std::chrono::steady_clock::now() + deadlineFor (s);
    while (resultReady.waitUntil (deadline, hold.spinMicros()))
    {
        // An older echo is a late reply to a block that already timed out.
        if (h->processedBlockCounter.load() == counter)
            return true;
    }
    missedBlocks.fetch_add (1, std::memory_order_relaxed);
    if (++consecutiveMisses >= std::max (1, options.stallAfterMisses))
    {
        stalled.store (true);
        restartRequested.store (true);
    }
    return false;
}

// The worker's parameter changes of one chunk, appended after `paramOutTotal`
// as far as there is room; returns how many were taken.
std::uint32_t PluginSandboxClient::takeChunkParams (pluginhostipc::ParamEvent* paramOut, std::uint32_t paramOutCapacity,
                                                    std::uint32_t paramOutTotal) noexcept
{
    const auto capacity = std::min (paramOutCapacity, pluginhostipc::paramCapacity);
    if (paramOutTotal >= capacity)
        return 0;
    const auto count = sandboxread::takeChunkParams (region, paramOut, capacity, paramOutTotal);
    rememberParams (paramOut + paramOutTotal, count);
    return count;
}

bool PluginSandboxClient::processAudio (const float* const* inputs, float* const* outputs, int numChannels,
                                        int numSamples, const juce::MidiBuffer& midiIn, juce::MidiBuffer* midiOut,
                                        const pluginhostipc::ParamEvent* paramIn, std::uint32_t paramInCount,
                                        pluginhostipc::ParamEvent* paramOut, std::uint32_t paramOutCapacity,
                                        std::uint32_t* paramOutCount) noexcept
{
    using namespace pluginhostipc;
    numChannels = std::max (0, numChannels);
    numSamples = std::max (0, numSamples);
    const std::uint32_t paramsIn = paramIn != nullptr ? std::min (paramInCount, paramCapacity) : 0u;
    // Values sent count as known even if this block fails: a restart applies them.
    rememberParams (paramIn, paramsIn);

    if (! workerTakesBlock())
    {
        // Held back until a worker takes blocks again (starting, restarting).
        if (paramsIn > 0)
            paramsHeldBack = true;
        fadeHeld (outputs, numChannels, numSamples, midiOut, paramOutCount);
        return false;
    }
    const bool replay = reapplyParams.exchange (false) || paramsHeldBack;

    auto* h = region.control();
    const int headerChannels = std::clamp (h->numChannels.load(), 1, (int) maxChannels);
    const int n = std::min (headerChannels, numChannels);
    const int chunkSize = std::clamp (h->blockSize, 1, (int) maxBlockSize);

    // Gather the input MIDI first: midiOut may be the same buffer.
    const std::uint32_t midiTotal = gatherMidiIn (midiIn, numSamples);

    std::uint32_t paramOutTotal = 0;
    std::uint32_t midiCursor = 0;
    bool first = true;
    for (int start = 0; start < numSamples || (first && numSamples == 0); start += chunkSize)
    {
        const int s = std::min (chunkSize, numSamples - start);
        midiCursor = fillChunk (inputs, n, start, s, midiCursor, midiTotal, first, replay, paramIn, paramsIn);
        if (! exchangeChunk (s))
        {
            // The worker may never have seen this block's values.
            if (first && (replay || paramsIn > 0))
                paramsHeldBack = true;
            // A running plug-in's sound was cut here, even before anything was
            // heard (a late first block): the next answer fades in from the silence.
            fadeInNext = true;
            fadeHeld (outputs, numChannels, numSamples, midiOut, paramOutCount);
            return false;
        }
        if (first)
            paramsHeldBack = false;
        sandboxread::takeChunkOutput (region, outputs, n, start, s, midiOut, first);
        if (paramOut != nullptr && paramOutCount != nullptr)
            paramOutTotal += takeChunkParams (paramOut, paramOutCapacity, paramOutTotal);
        first = false;
        if (numSamples == 0)
            break;
    }

    if (outputs != nullptr)
        for (int k = n; k < numChannels; ++k)
            if (outputs[k] != nullptr)
                std::fill_n (outputs[k], numSamples, 0.0f);
    if (paramOutCount != nullptr)
        *paramOutCount = paramOut != nullptr ? paramOutTotal : 0u;
    holdAnswered (outputs, numChannels, numSamples);

    if (failure.load (std::memory_order_relaxed) != (int) Failure::none)
        failure.store ((int) Failure::none);
    consecutiveMisses = 0;
    blockSucceededSinceRestart.store (true);
    processedBlocks.fetch_add (1, std::memory_order_relaxed);
    return true;
}

// ---------------------------------------------------------------------------
// Worker loss, stall restarts and restores

void PluginSandboxClient::sidecarStarted()
{
    drainReplies.store (true);
}

void PluginSandboxClient::sidecarStopped (int exitCode)
{
    onWorkerLost ("exit code " + juce::String (exitCode));
}

void PluginSandboxClient::sidecarCrashed (const juce::String& reason)
{
    onWorkerLost (reason.toLowerCase());
}

void PluginSandboxClient::onWorkerLost (const juce::String& detail)
{
    if (! region.isValid())
        return;
    auto* h = region.control();
    // This notice can arrive after a quickly restarted worker already reported
    // ready: keep the status a live worker wrote itself. The status goes
    // first so the supervisor never restores into the worker that just died.
    const int writer = h->workerPid.load();
    const int current = manager.getChildProcessId();
    if (! (writer > 0 && writer == current && pluginhostipc::processIsAlive (writer)))
        h->status.store (pluginhostipc::statusNotReady);
    if (h->outOfMemory.exchange (0) != 0)
        noteFailure (Failure::outOfMemory,
                     "limit " + juce::String ((juce::int64) (options.addressSpaceLimitBytes >> 20)) + " MB");
    else if (h->loadFailed.exchange (0) != 0)
        noteFailure (Failure::loadFailed, {});
    else
        noteFailure (Failure::crashed, detail);
    awaitingRestore.store (true);
    armStartWatch(); // the manager may start another
}

void PluginSandboxClient::noteFailure (Failure kind, const juce::String& detail)
{
    {
        std::lock_guard<std::mutex> lock (failureMutex);
        failureDetail = detail;
        failure.store ((int) kind);
    }
    if (kind == Failure::crashed || kind == Failure::outOfMemory || kind == Failure::stalled)
        workerFailures.fetch_add (1);
    logLine ("Worker for " + options.pluginFile + " " + describeFailure (kind, detail));
}

juce::String PluginSandboxClient::describeFailure (Failure kind, const juce::String& detail)
{
    const auto withDetail = [&detail] (const juce::String& text)
    { return detail.isNotEmpty() ? text + " (" + detail + ")" : text; };
    switch (kind)
    {
        case Failure::none: return {};
        case Failure::loadFailed: return "failed to load in worker";
        case Failure::crashed: return withDetail ("crashed");
        case Failure::stalled: return detail.isNotEmpty() ? detail : juce::String ("stalled");
        case Failure::outOfMemory: return withDetail ("ran out of memory");
        case Failure::startTimedOut: return withDetail ("did not start in time");
    }
    return {};
}

juce::String PluginSandboxClient::describeFailure() const
{
    std::lock_guard<std::mutex> lock (failureMutex);
    return describeFailure (getFailure(), failureDetail);
}

void PluginSandboxClient::restart()
{
    if (! region.isValid())
        return;
    // Cleared here, so a wait that follows does not end on the old failure.
    failure.store ((int) Failure::none);
    // The old worker takes no more blocks: what it answers is what the
    // restart is for. The supervisor stops it and starts the new one.
    region.control()->status.store (pluginhostipc::statusNotReady);
    restartAsked.store (true);
    supervisorWake.notify_all();
}

void PluginSandboxClient::restoreWhenReady (const juce::MemoryBlock& state)
{
    if (state.getSize() > stateLimit())
    {
        logLine ("A state of " + juce::String ((juce::int64) state.getSize()) + " bytes for " + options.pluginFile
                 + " is over the limit; not restored");
        return;
    }
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        lastState = state;
        ++stateSets;
    }
    awaitingRestore.store (true);
}

void PluginSandboxClient::armStartWatch() noexcept
{
    const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds> (
        std::chrono::duration<double> (std::max (0.1, options.startTimeoutSeconds)));
    startDeadlineNs.store ((std::chrono::steady_clock::now() + timeout).time_since_epoch().count());
    startWatched.store (true);
}

// Supervisor: a worker that fails to load, or is not ready by the deadline,
// is noted; one past the deadline is stopped.
void PluginSandboxClient::watchStart()
{
    using namespace pluginhostipc;
    if (! startWatched.load() || ! region.isValid())
        return;
    const auto status = region.control()->status.load();
    if (status == statusRunning || status == statusFailed)
    {
        startWatched.store (false);
        if (status == statusFailed && getFailure() != Failure::loadFailed)
            noteFailure (Failure::loadFailed, {});
        return;
    }
    if (std::chrono::steady_clock::now().time_since_epoch().count() < startDeadlineNs.load())
        return;

    std::lock_guard<std::mutex> control (controlMutex);
    {
        std::lock_guard<std::mutex> lock (supervisorMutex);
        if (supervisorQuit)
            return;
    }
    startWatched.store (false);
    if (region.control()->status.load() == statusRunning)
        return;
    manager.removeListener (this);
    manager.shutdown();
    // A worker lost before keeps that reason: it is why none came back.
    if (getFailure() == Failure::none)
        noteFailure (Failure::startTimedOut,
                     "not ready within " + juce::String (options.startTimeoutSeconds, 1) + " s");
}

// Supervisor: a worker refused the host's real-time class, said once per run.
void PluginSandboxClient::notePriorityRefusal()
{
    if (priorityRefusalNoted.load() || ! region.isValid())
        return;
    const auto* h = region.control();
    const int error = h->workerSchedError.load (std::memory_order_relaxed);
    const int policy = h->hostSchedPolicy.load (std::memory_order_relaxed);
    if (error == 0 || (policy != SCHED_FIFO && policy != SCHED_RR))
        return;
    const auto notice = juce::String ("Real-time priority refused for the plug-in worker (")
                        + (policy == SCHED_FIFO ? "SCHED_FIFO " : "SCHED_RR ")
                        + juce::String (h->hostSchedPriority.load (std::memory_order_relaxed)) + ": "
                        + juce::String (std::strerror (error)) + "); its audio runs at normal priority";
    {
        std::lock_guard<std::mutex> lock (failureMutex);
        priorityNotice = notice;
    }
    priorityRefusalNoted.store (true);
    programPriorityRefused.store (true);
    logLine (options.pluginFile + ": " + notice);
}

juce::String PluginSandboxClient::getPriorityNotice() const
{
    std::lock_guard<std::mutex> lock (failureMutex);
    return priorityNotice;
}

void PluginSandboxClient::supervisorRun()
{
    std::unique_lock<std::mutex> lock (supervisorMutex);
    while (! supervisorQuit)
    {
        supervisorWake.wait_for (lock, supervisorPoll);
        if (supervisorQuit)
            break;
        lock.unlock();
        if (restartAsked.exchange (false))
            restartWorker (true);
        else if (restartRequested.exchange (false))
            restartWorker (false);
        watchStart();
        notePriorityRefusal();
        if (awaitingRestore.load() && isReady())
            restoreAfterRestart();
        lock.lock();
    }
}

// A stall restart (asked false), or one asked for from outside, which also
// lifts the limit on stall restarts and the failure.
void PluginSandboxClient::restartWorker (bool asked)
{
    std::lock_guard<std::mutex> control (controlMutex);
    {
        std::lock_guard<std::mutex> lock (supervisorMutex);
        if (supervisorQuit)
            return;
    }
    if (asked)
    {
        stallRestarts = 0;
        blockSucceededSinceRestart.store (false);
        failure.store ((int) Failure::none);
        restartRequested.store (false);
        logLine ("Worker for " + options.pluginFile + " restarting on request");
    }
    else
    {
        if (blockSucceededSinceRestart.exchange (false))
            stallRestarts = 0;
        if (stallRestarts >= maxStallRestarts)
        {
            noteFailure (Failure::stalled, "keeps stalling; left silent");
            return;
        }
        ++stallRestarts;
        noteFailure (Failure::stalled, "stalled; restarting");
    }

    auto* h = region.control();
    manager.removeListener (this);
    const int oldWorker = manager.getChildProcessId();
    // A worker that hangs is killed once the grace is out, off this thread.
    manager.shutdownWithoutWaiting();
    h->status.store (pluginhostipc::statusNotReady);
    h->workerPid.store (0);
    // The old worker shares this run's region and semaphores, so the new one
    // starts only once it has gone; a stop meanwhile ends the wait instead of
    // waiting for it.
    if (! waitForWorkerToEnd (oldWorker))
        return;
    dataReady.resetHandOff(); // no worker waits now; a new one starts from nothing
    awaitingRestore.store (true);
    drainReplies.store (true);
    stalled.store (false);
    manager.addListener (this);
    if (! manager.launch (managerConfig))
        logLine ("Cannot restart the worker for " + options.pluginFile);
    armStartWatch();
}

bool PluginSandboxClient::waitForWorkerToEnd (int pid)
{
    const auto giveUp = std::chrono::steady_clock::now()
                        + std::chrono::milliseconds (SidecarProcessManager::shutdownGraceMs + 2000);
    while (pid > 0 && ! (::kill (pid, 0) != 0 && errno == ESRCH))
    {
        {
            std::lock_guard<std::mutex> lock (supervisorMutex);
            if (supervisorQuit)
                return false;
        }
        if (std::chrono::steady_clock::now() >= giveUp)
        {
            logLine ("The old worker for " + options.pluginFile + " has not ended; starting its replacement");
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

void PluginSandboxClient::restoreAfterRestart()
{
    // Read before the restore: a worker that replaces this one meanwhile has
    // another id, and the audio thread asks for it to be restored too.
    const int restoring = region.control()->workerPid.load();
    juce::MemoryBlock state;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        if (lastState.getSize() > 0) // JUCE copies an empty block from a null pointer
            state = lastState;
    }
    if (state.getSize() > 0)
    {
        juce::String error;
        sendState (state, error);
        if (error.isNotEmpty())
        {
            if (! manager.isRunning() || ! isReady())
                return; // that worker is gone; the next one is restored instead
            logLine ("Restoring the state failed: " + error);
        }
    }
    reapplyParams.store (true);
    restoredWorkerPid.store (restoring);
    awaitingRestore.store (false);
}

// ---------------------------------------------------------------------------
// Requests

juce::var PluginSandboxClient::request (const juce::String& method, const juce::var& params, int timeoutMs,
                                        juce::String& error)
{
    if (! manager.isRunning())
    {
        error = "Sidecar not running";
        return {};
    }
    return manager.sendRequestSync (method, params, timeoutMs, error);
}

int PluginSandboxClient::requestTimeoutMs() const noexcept
{
    return (int) std::clamp (options.requestTimeoutSeconds * 1000.0, 10.0, 3600.0 * 1000.0);
}

juce::var PluginSandboxClient::getParameters()
{
    juce::String error;
    auto reply = request ("get_params", {}, requestTimeoutMs(), error);
    if (error.isNotEmpty())
        return {};
    keepParameters (reply);
    return reply;
}

void PluginSandboxClient::keepParameters (const juce::var& list)
{
    if (! list.isArray())
        return;
    std::lock_guard<std::mutex> lock (parametersMutex);
    lastParameters = list;
}

juce::var PluginSandboxClient::lastKnownParameters() const
{
    std::lock_guard<std::mutex> lock (parametersMutex);
    return lastParameters;
}

void PluginSandboxClient::requestParameters (ReplyCompletion done)
{
    queueCall ("get_params", {}, requestTimeoutMs(), std::move (done));
}

bool PluginSandboxClient::fetchState (juce::MemoryBlock& state, juce::String& error)
{
    std::lock_guard<std::mutex> transfer (transferMutex);
    const auto limit = stateLimit();
    const auto reply = request ("get_state", {}, requestTimeoutMs(), error);
    if (error.isNotEmpty())
        return false;
    if (reply.isString())
    {
        if (sandboxread::decodeBounded (reply, std::string::npos, limit, state))
            return true;
        error = "unreadable reply";
        return false;
    }

    juce::int64 size = 0, token = 0;
    if (! sandboxread::readCount (reply, "size", size) || ! sandboxread::readCount (reply, "token", token) || size == 0)
    {
        error = "unreadable reply";
        return false;
    }
    if ((std::uint64_t) size > limit)
    {
        error = "state of " + juce::String (size) + " bytes is over the limit";
        return false;
    }

    // The pieces are asked for by offset and length, so their number is
    // fixed by the size; each must bring exactly what was asked for.
    juce::MemoryBlock assembled ((std::size_t) size, false);
    const auto deadline = transferDeadline ((std::size_t) size);
    for (std::size_t offset = 0; offset < (std::size_t) size;)
    {
        const auto length = std::min (pluginhostipc::stateChunkBytes, (std::size_t) size - offset);
        juce::DynamicObject::Ptr params = new juce::DynamicObject();
        params->setProperty ("token", token);
        params->setProperty ("offset", (juce::int64) offset);
        params->setProperty ("length", (juce::int64) length);
        const int timeoutMs = remainingMs (deadline, requestTimeoutMs());
        if (timeoutMs <= 0)
        {
            error = "state transfer timed out";
            return false;
        }
        const auto piece = request ("get_state_chunk", juce::var (params.get()), timeoutMs, error);
        if (error.isNotEmpty())
            return false;
        juce::MemoryBlock bytes;
        if (! sandboxread::decodeBounded (piece, length, length, bytes))
        {
            error = "state piece at " + juce::String ((juce::int64) offset) + " is not the size asked for";
            return false;
        }
        assembled.copyFrom (bytes.getData(), (int) offset, length);
        offset += length;
    }
    juce::DynamicObject::Ptr done = new juce::DynamicObject();
    done->setProperty ("token", token);
    juce::String ignored;
    request ("get_state_done", juce::var (done.get()), requestTimeoutMs(), ignored);
    state.swapWith (assembled);
    return true;
}

bool PluginSandboxClient::sendState (const juce::MemoryBlock& state, juce::String& error)
{
    std::lock_guard<std::mutex> transfer (transferMutex);
    if (state.getSize() > stateLimit())
    {
        error = "state of " + juce::String ((juce::int64) state.getSize()) + " bytes is over the limit";
        return false;
    }
    if (state.getSize() <= pluginhostipc::stateChunkBytes)
    {
        juce::DynamicObject::Ptr params = new juce::DynamicObject();
        params->setProperty ("data", state.toBase64Encoding());
        request ("set_state", juce::var (params.get()), requestTimeoutMs(), error);
        return error.isEmpty();
    }

    const auto deadline = transferDeadline (state.getSize());
    juce::DynamicObject::Ptr begin = new juce::DynamicObject();
    begin->setProperty ("size", (juce::int64) state.getSize());
    const auto started = request ("set_state_begin", juce::var (begin.get()), requestTimeoutMs(), error);
    juce::int64 token = 0;
    if (error.isEmpty() && ! sandboxread::readCount (started, "token", token))
        error = "unreadable reply";
    for (std::size_t offset = 0; error.isEmpty() && offset < state.getSize();)
    {
        const auto length = std::min (pluginhostipc::stateChunkBytes, state.getSize() - offset);
        juce::DynamicObject::Ptr params = new juce::DynamicObject();
        params->setProperty ("token", token);
        params->setProperty ("offset", (juce::int64) offset);
        params->setProperty ("data",
                             juce::MemoryBlock (static_cast<const char*> (state.getData()) + offset, length)
                                 .toBase64Encoding());
        const int timeoutMs = remainingMs (deadline, requestTimeoutMs());
        if (timeoutMs <= 0)
            error = "state transfer timed out";
        else
            request ("set_state_chunk", juce::var (params.get()), timeoutMs, error);
        offset += length;
    }
    if (error.isNotEmpty())
        return false;
    // Applying a large state takes the plug-in a while.
    juce::DynamicObject::Ptr end = new juce::DynamicObject();
    end->setProperty ("token", token);
    request ("set_state_end", juce::var (end.get()), std::max (requestTimeoutMs(), remainingMs (deadline, 60000)), error);
    return error.isEmpty();
}

namespace
{
// Waits for a completion on the calling thread (the blocking calls only).
struct CompletionWait
{
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    juce::String error;

    PluginSandboxClient::Completion completion()
    {
        return [this] (const juce::String& e) {
            std::lock_guard<std::mutex> lock (mutex);
            error = e;
            finished = true;
            woken.notify_all();
        };
    }
    juce::String wait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        woken.wait (lock, [this] { return finished; });
        return error;
    }
};
} // namespace

juce::MemoryBlock PluginSandboxClient::getState()
{
    // Through the request thread, so it comes after the transfers asked before it.
    CompletionWait wait;
    requestState (wait.completion());
    wait.wait();
    return lastKnownState();
}

juce::MemoryBlock PluginSandboxClient::lastKnownState()
{
    std::lock_guard<std::mutex> lock (stateMutex);
    return lastState;
}

juce::MemoryBlock PluginSandboxClient::stateForSave()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return lastKnownState();
    return getState();
}

bool PluginSandboxClient::setState (const void* data, std::size_t size)
{
    CompletionWait wait;
    if (! setStateAsync (data, size, wait.completion()))
        return false;
    if (wait.wait().isNotEmpty())
        return false;
    // The plug-in's own form of what it was given becomes the last known state.
    CompletionWait readBack;
    requestState (readBack.completion());
    readBack.wait();
    return true;
}

void PluginSandboxClient::requestState (Completion done)
{
    ++outstandingRequests;
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        queuedRequests.push_back ({ false, {}, std::move (done) });
    }
    requestWake.notify_all();
}

bool PluginSandboxClient::setStateAsync (const void* data, std::size_t size, Completion done)
{
    if (data == nullptr || size == 0)
        return false;
    if (size > stateLimit())
    {
        // No worker would take it; the state known before stands.
        logLine ("A state of " + juce::String ((juce::int64) size) + " bytes for " + options.pluginFile
                 + " is over the limit; not set");
        return false;
    }
    juce::MemoryBlock state (data, size);
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        lastState = state;
        ++stateSets;
    }
    ++outstandingRequests;
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        queuedRequests.push_back ({ true, std::move (state), std::move (done) });
    }
    requestWake.notify_all();
    return true;
}

bool PluginSandboxClient::refreshState (juce::String& error)
{
    // A worker that has not got its state back yet would answer with its defaults.
    if (! isReady() || awaitingRestore.load())
    {
        error = "the worker is not running";
        return false;
    }
    std::uint64_t setsBefore = 0;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        setsBefore = stateSets;
    }
    juce::MemoryBlock state;
    if (! fetchState (state, error))
        return false;
    std::lock_guard<std::mutex> lock (stateMutex);
    if (stateSets == setsBefore)
        lastState.swapWith (state);
    return true;
}

namespace
{
constexpr const char* embedInputMethod = "embed_input";
}

void PluginSandboxClient::cancelQueuedRequests (const juce::String& why)
{
    std::deque<QueuedRequest> cancelled;
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        cancelled.swap (queuedRequests);
        queuedEmbedInputs = 0;
    }
    for (auto& queued : cancelled)
    {
        if (queued.method != embedInputMethod)
            --outstandingRequests;
        if (queued.done)
            queued.done (why);
        if (queued.replied)
            queued.replied ({}, why);
    }
}

void PluginSandboxClient::dropQueuedEmbedInputs (const juce::String& why)
{
    std::deque<QueuedRequest> dropped;
    {
        std::lock_guard<std::mutex> lock (requestMutex);
        for (auto it = queuedRequests.begin(); it != queuedRequests.end();)
        {
            if (it->method == embedInputMethod)
            {
                dropped.push_back (std::move (*it));
                it = queuedRequests.erase (it);
            }
            else
                ++it;
        }
        queuedEmbedInputs = 0;
    }
    for (auto& queued : dropped)
    {
        if (queued.replied)
            queued.replied ({}, why);
    }
}

void PluginSandboxClient::queueCall (const juce::String& method, const juce::var& params, int timeoutMs,
                                     ReplyCompletion done)
{
    const bool input = method == embedInputMethod;
    {
        std::unique_lock<std::mutex> lock (requestMutex);
        if (input && queuedEmbedInputs >= maxQueuedEmbedInputs)
        {
            lock.unlock();
            if (done)
                done ({}, "dropped: the worker has not taken the inputs before it");
            return;
        }
        // Inputs are not waited for: a healthy worker's would make the slot flicker "waiting".
        if (input)
            ++queuedEmbedInputs;
        else
            ++outstandingRequests;
        QueuedRequest call;
        call.method = method;
        call.params = params;
        call.timeoutMs = timeoutMs;
        call.replied = std::move (done);
        queuedRequests.push_back (std::move (call));
    }
    requestWake.notify_all();
}

// Request thread: one editor call, with what it changes here.
juce::var PluginSandboxClient::runCall (const QueuedRequest& call, juce::String& error)
{
    const bool closing = call.method == "close_editor" || call.method == "close_embed";
    if (closing)
    {
        // Edits made in the editor are read once it has closed.
        editorShown.store (false);
        noteStateChanged();
    }
    auto reply = request (call.method, call.params, call.timeoutMs, error);
    if (error.isEmpty() && (call.method == "open_editor" || call.method == "open_embed"))
        editorShown.store (true);
    if (error.isEmpty() && call.method == "get_params")
        keepParameters (reply);
    if (error.isNotEmpty())
        logLine ("Request " + call.method + " for " + options.pluginFile + " failed (" + error + ")");
    return error.isEmpty() ? reply : juce::var();
}

// Request thread: the queued transfers in order; with none queued, a read of
// the state when a change was noted (or an editor is shown) and the last read
// is stateRefreshSeconds old.
void PluginSandboxClient::requestRun()
{
    constexpr auto poll = std::chrono::milliseconds (50);
    std::unique_lock<std::mutex> lock (requestMutex);
    while (! requestQuit)
    {
        requestWake.wait_for (lock, poll, [this] { return requestQuit || ! queuedRequests.empty(); });
        if (requestQuit)
            break;
        if (! queuedRequests.empty())
        {
            auto queued = std::move (queuedRequests.front());
            queuedRequests.pop_front();
            const bool input = queued.method == embedInputMethod;
            queuedEmbedInputs -= input ? 1 : 0;
            const bool served = requestsServed;
            requestBusy = true;
            lock.unlock();
            juce::String error;
            juce::var reply;
            if (! served)
                error = "the worker is not running";
            else if (queued.method.isNotEmpty())
            {
                reply = runCall (queued, error);
                if (input && error.isNotEmpty())
                    dropQueuedEmbedInputs ("dropped: the worker did not answer the input before it");
            }
            else if (queued.send)
            {
                if (! sendState (queued.state, error))
                    logLine ("Setting the state of " + options.pluginFile + " failed (" + error + ")");
                else
                    noteStateChanged(); // read back in the plug-in's own form
            }
            else
            {
                const auto changesSeen = stateChanges.load();
                if (refreshState (error))
                    stateChangesRead.store (changesSeen);
                else
                    // A worker that died or hangs must not erase the plug-in's state at the next save.
                    logLine ("State request for " + options.pluginFile + " failed (" + error
                             + "); the last known state stands");
            }
            // Counted as done before its completion runs, so a caller woken by
            // the completion never still sees it outstanding.
            if (! input)
                --outstandingRequests;
            if (queued.done)
                queued.done (error);
            if (queued.replied)
                queued.replied (reply, error);
            lock.lock();
            requestBusy = false;
            requestIdle.notify_all();
            continue;
        }

        const auto changesSeen = stateChanges.load();
        const bool changed = changesSeen != stateChangesRead.load() || editorShown.load();
        const auto now = std::chrono::steady_clock::now();
        if (! changed || ! requestsServed || options.stateRefreshSeconds <= 0.0 || ! isReady() || awaitingRestore.load()
            || now - lastRefresh < std::chrono::duration<double> (options.stateRefreshSeconds))
            continue;
        lastRefresh = now;
        requestBusy = true;
        ++outstandingRequests;
        lock.unlock();
        juce::String error;
        if (refreshState (error))
            stateChangesRead.store (changesSeen);
        --outstandingRequests;
        lock.lock();
        requestBusy = false;
        requestIdle.notify_all();
    }
    lock.unlock();
    cancelQueuedRequests ("the client is closing");
}

void PluginSandboxClient::openEditor (ReplyCompletion done)
{
    queueCall ("open_editor", {}, requestTimeoutMs(), std::move (done));
}

void PluginSandboxClient::closeEditor (ReplyCompletion done)
{
    queueCall ("close_editor", {}, requestTimeoutMs(), std::move (done));
}

void PluginSandboxClient::openEmbedAsync (const juce::String& shmName, bool parkOffscreen, ReplyCompletion done)
{
    juce::DynamicObject::Ptr params = new juce::DynamicObject();
    params->setProperty ("shm", shmName);
    params->setProperty ("parkOffscreen", parkOffscreen);
    queueCall ("open_embed", juce::var (params.get()), requestTimeoutMs(), std::move (done));
}

juce::var PluginSandboxClient::openEmbed (const juce::String& shmName, bool parkOffscreen)
{
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    juce::var answer;
    openEmbedAsync (shmName, parkOffscreen, [&] (const juce::var& reply, const juce::String&) {
        std::lock_guard<std::mutex> lock (mutex);
        answer = reply;
        finished = true;
        woken.notify_all();
    });
    std::unique_lock<std::mutex> lock (mutex);
    woken.wait (lock, [&] { return finished; });
    return answer;
}

void PluginSandboxClient::closeEmbed (ReplyCompletion done)
{
    queueCall ("close_embed", {}, requestTimeoutMs(), std::move (done));
}

void PluginSandboxClient::sendEmbedInput (const juce::String& type, int x, int y, int button, int wheelDir,
                                          juce::int64 keysym, int modifiers, ReplyCompletion done)
{
    juce::DynamicObject::Ptr params = new juce::DynamicObject();
    params->setProperty ("type", type);
    params->setProperty ("x", x);
    params->setProperty ("y", y);
    params->setProperty ("button", button);
    params->setProperty ("wheelDir", wheelDir);
    params->setProperty ("keysym", keysym);
    params->setProperty ("modifiers", modifiers);
    noteStateChanged();
    queueCall (embedInputMethod, juce::var (params.get()), std::min (1500, requestTimeoutMs()), std::move (done));
}
