#pragma once

// The plug-in object the rest of the application holds for a plug-in that runs
// in the sandbox worker: chains, graph backends and the state serializer treat
// it like any loaded plug-in, while blocks, parameter changes and state go to
// the worker through its PluginSandboxClient.
//
// Threads:
//  - prepareToPlay, releaseResources, buildParameters and the state and editor
//    calls: off the audio thread; never concurrently with processBlock. The
//    first prepareToPlay waits for the worker (up to the start time-out, so
//    it runs on a loading thread) and reads its parameter list; any later
//    one after a first that succeeded (replacing a worker that ran, or one
//    that could not start) starts the new worker and returns without waiting
//    for it.
//  - Worker parameter changes are matched to parameters by the worker's
//    index, never by list position, so a list the worker gave in another
//    order, or shorter, cannot route a change to the wrong parameter.
//  - processBlock: the audio thread; it only tries the spin lock and swaps
//    vectors reserved up front, so it never blocks and never allocates
//    (beyond what a MIDI buffer without room may need).
//  - ProxyParam::setValue: any thread.
//  - Parameter changes the worker reports reach the parameter's listeners on
//    the message thread (a timer picks them up; a burst of changes to one
//    parameter arrives as its latest value); the audio thread only stores
//    them in atomics. The proxy may be deleted on any thread (stopping a hung
//    worker takes seconds, so its owners delete it on a reaper thread).
//
// A state given before the worker is ready is kept and applied once it is.

#include "hosting/PluginSandboxClient.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

class ProxyPluginInstance;

class ProxyParam : public juce::HostedAudioProcessorParameter
{
public:
    ProxyParam (ProxyPluginInstance& owner, int index, juce::String name, juce::String label, float defaultValue,
                int numSteps, bool discrete, bool boolean, bool automatable);

    juce::String getParameterID() const override { return juce::String (index); }
    juce::String getName (int maximumStringLength) const override { return name.substring (0, maximumStringLength); }
    juce::String getLabel() const override { return label; }
    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return discrete; }
    bool isBoolean() const override { return boolean; }
    bool isAutomatable() const override { return automatable; }
    juce::String getText (float v, int) const override { return juce::String (v, 3); }
    float getValueForText (const juce::String& text) const override;

    // A change the worker reported (audio thread, lock- and allocation-free):
    // the value is taken and listeners hear it from the message thread at
    // deliverWorkerChange; the worker is not told again.
    void setValueFromWorker (float newValue) noexcept;
    // Message thread: tells the listeners about the latest reported change, if any.
    void deliverWorkerChange();

    int getWorkerIndex() const noexcept { return index; }

private:
    ProxyPluginInstance& owner;
    const int index;
    const juce::String name, label;
    const float defaultValue;
    const int numSteps;
    const bool discrete, boolean, automatable;
    std::atomic<float> value;
    std::atomic<bool> workerChangePending { false };
};

class ProxyPluginInstance : public juce::AudioPluginInstance
{
public:
    static constexpr std::size_t eventCapacity = pluginhostipc::paramCapacity;

    ProxyPluginInstance (const juce::File& workerBinary, const juce::String& format, const juce::String& pluginFile,
                         int descIndex, const juce::PluginDescription& description);
    ~ProxyPluginInstance() override;

    const juce::String getName() const override { return description.name; }
    void fillInPluginDescription (juce::PluginDescription& destination) const override { destination = description; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    using juce::AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override;
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    // After a successful preparation; builds the list once. Off the message
    // thread it waits for the worker's list. On the message thread it never
    // waits: it builds from the list the first preparation read, or, without
    // one, asks the worker and builds once the list arrives (on the message
    // thread; nothing when the proxy is gone by then, wherever it was
    // deleted).
    void buildParameters();
    // A list asked for on the message thread has not arrived yet.
    bool isWaitingForParameters() const noexcept { return parametersAsked; }

    bool isSandboxReady() const noexcept { return ready; }
    // Before the first prepareToPlay: the worker's address-space limit (0: none).
    void setWorkerMemoryLimit (std::uint64_t bytes) noexcept { launchOptions.addressSpaceLimitBytes = bytes; }
    void setWorkerRequestTimeout (double seconds) noexcept { launchOptions.requestTimeoutSeconds = seconds; }
    // Before the first prepareToPlay: how long a worker may take to report ready.
    void setWorkerStartTimeout (double seconds) noexcept { launchOptions.startTimeoutSeconds = seconds; }
    void setWorkerMaxStateBytes (std::size_t bytes) noexcept { launchOptions.maxStateBytes = bytes; }
    int sandboxReportedLatencySamples() const noexcept { return sandbox.reportedLatencySamples(); }
    PluginSandboxClient& getSandbox() noexcept { return sandbox; }
    const std::vector<ProxyParam*>& getProxyParameters() const noexcept { return parameters; }

    // Queued for the next block, any thread. A parameter already queued
    // keeps its place and takes the new value, so however long no block runs
    // (a worker starting) the latest value of each parameter reaches the
    // worker, in the order they first changed; new parameters beyond
    // eventCapacity queued changes are dropped.
    void enqueueParamChange (int index, float value);

    // The editor calls return at once (see PluginSandboxClient); only
    // openWorkerEmbed waits for the reply, so the message thread uses
    // openWorkerEmbedAsync, whose completion runs on the client's request
    // thread (at once, with an error, when the worker is not ready).
    void openWorkerEditor();
    void closeWorkerEditor();
    juce::var openWorkerEmbed (const juce::String& frameRegionName, bool parkOffscreen);
    void openWorkerEmbedAsync (const juce::String& frameRegionName, bool parkOffscreen,
                               PluginSandboxClient::ReplyCompletion done);
    void closeWorkerEmbed();
    void sendWorkerEmbedInput (const juce::String& type, int x, int y, int button, int wheelDir, juce::int64 keysym,
                               int modifiers);

    // Message thread: hands the worker's reported changes to the parameters'
    // listeners now (the timer does it every few milliseconds).
    void deliverWorkerParamChanges();

private:
    void addParameters (const juce::var& list);

    // What reaches the proxy from the message thread later (the timer that
    // delivers the worker's changes, a parameter list that arrives) goes
    // through `owner` under `guard`. A proxy deleted on another thread (the
    // reaper's) may meet such a call under way: the destructor waits for it,
    // clears `owner`, and leaves the timer to be deleted on the message thread.
    struct Liveness
    {
        std::mutex guard;
        ProxyPluginInstance* owner = nullptr;
    };
    std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
    struct ChangeDelivery;
    ChangeDelivery* changeDelivery = nullptr;

    std::atomic<bool> workerChangesPending { false };
    juce::PluginDescription description;
    PluginSandboxClient::Options launchOptions;
    PluginSandboxClient sandbox;
    bool ready = false;
    bool everReady = false; // a first preparation succeeded: later ones never wait
    double lastSampleRate = 0.0;
    int lastBlockSize = 0;
    std::vector<ProxyParam*> parameters;
    // The parameters by worker index below eventCapacity, for the audio
    // thread: published once each, before or while blocks run.
    std::unique_ptr<std::atomic<ProxyParam*>[]> parametersByIndex;
    bool parametersAsked = false; // message thread

    juce::SpinLock pendingLock;
    std::vector<pluginhostipc::ParamEvent> pendingEvents;
    std::vector<pluginhostipc::ParamEvent> processingEvents;
    std::vector<pluginhostipc::ParamEvent> workerParamChanges;
    // Per parameter index below eventCapacity: where its change sits in
    // pendingEvents, valid while `generation` matches (each swap moves on).
    struct QueuedSlot
    {
        std::uint32_t generation = 0, position = 0;
    };
    std::vector<QueuedSlot> queuedSlots;
    std::uint32_t pendingGeneration = 1; // guarded by pendingLock

    std::mutex pendingStateMutex;
    juce::MemoryBlock pendingState; // given before the worker was ready

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProxyPluginInstance)
};
