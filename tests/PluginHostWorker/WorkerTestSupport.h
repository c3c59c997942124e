#pragma once

// Helpers for the worker tests: an in-process plug-in whose behaviour the
// block tests can see, and a fake application that creates a region and its
// semaphores and runs the real worker program against them.

#include "PluginHostWorker/PluginHostIpc.h"
#include "PlainTestPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace workertest
{
// Doubles its input, records what each block brought, and emits the MIDI it
// was told to. Parameters: "A", "B", "C" (and more on request).
class ProbePlugin final : public PlainTestPlugin
{
public:
    explicit ProbePlugin (int parameterCount = 3, int channels = 2);

    void getStateInformation (juce::MemoryBlock& d) override;
    void setStateInformation (const void* data, int size) override;
    // A plug-in that throws from its state calls: a standard exception, or anything else.
    enum class Throws { nothing, standard, other };
    Throws throwsFromState = Throws::nothing;
    void throwIfAsked() const;

    void setNonRealtime (bool isNonRealtime) noexcept override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::MemoryBlock state;
    std::atomic<int> blocks { 0 }, nonRealtimeCalls { 0 };
    int lastSamples = -1, lastChannels = -1, lastMidiCount = -1;
    bool lastNonRealtimeSeen = false;
    bool emitSysex = false;
};

// A region with its two semaphores, created as the application creates them.
struct FakeApplication
{
    FakeApplication (double sampleRate = 48000.0, int blockSize = 256, int channels = 2);

    pluginhostipc::SharedHeader& header() const { return *region.control(); }

    // Sends one block (the inputs already written) and waits for its result.
    bool exchange (std::uint32_t samples, double timeoutSeconds = 30.0);

    std::string base;
    bool created = false;
    pluginhostipc::Region region;
    pluginhostipc::Semaphore dataReady, resultReady;
};

// The worker program as a child process with pipes on its standard streams.
class WorkerProcess
{
public:
    WorkerProcess() = default;
    WorkerProcess (const WorkerProcess&) = delete;
    ~WorkerProcess();

    // Starts the program with the arguments (program name first); extra
    // environment entries are "NAME=value".
    bool start (std::vector<std::string> args, std::vector<std::string> extraEnvironment = {});

    void send (const std::string& line);

    void closeInput();

    // The next reply line, or empty when none came in time.
    std::string readLine (double timeoutSeconds = 30.0);

    std::string request (const std::string& line, double timeoutSeconds = 30.0);

    // Waits for the exit; the status as the shell gives it (128 + signal).
    bool wait (double timeoutSeconds);

    std::string standardError();

    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;

private:
    static void drain (int fd, std::string& into, int waitMs);

    int inFd = -1, outFd = -1, errFd = -1;
    std::string outText, errText;
};

inline std::string workerPath() { return ZIBRO_PLUGIN_HOST; }

// True once a process that is not our child has ended (gone, or a zombie
// waiting for whoever adopted it).
bool isGone (pid_t pid);

// Polls until the predicate holds or the time is up.
bool eventually (const std::function<bool()>& predicate, double timeoutSeconds = 30.0);
} // namespace workertest
