#include "hosting/ProxyPluginInstance.h"

#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------------------
// ProxyParam

ProxyParam::ProxyParam (ProxyPluginInstance& ownerToUse, int workerIndex, juce::String paramName,
                        juce::String paramLabel, float defaultValueToUse, int steps, bool isDiscreteParam,
                        bool isBooleanParam, bool isAutomatableParam)
    : owner (ownerToUse), index (workerIndex), name (std::move (paramName)), label (std::move (paramLabel)),
      defaultValue (defaultValueToUse), numSteps (steps), discrete (isDiscreteParam), boolean (isBooleanParam),
      automatable (isAutomatableParam), value (defaultValueToUse)
{
}

void ProxyParam::setValue (float newValue)
{
    value.store (newValue);
    owner.enqueueParamChange (index, newValue);
}

int ProxyParam::getNumSteps() const
{
    return numSteps > 0 ? numSteps : juce::AudioProcessor::getDefaultNumParameterSteps();
}

void ProxyParam::setValueFromWorker (float newValue) noexcept
{
    value.store (newValue);
    workerChangePending.store (true, std::memory_order_release);
}

void ProxyParam::deliverWorkerChange()
{
    if (workerChangePending.exchange (false, std::memory_order_acq_rel))
        sendValueChangedMessageToListeners (value.load());
}

// ---------------------------------------------------------------------------
// ProxyPluginInstance

struct ProxyPluginInstance::ChangeDelivery final : juce::Timer
{
    explicit ChangeDelivery (std::shared_ptr<Liveness> l) : live (std::move (l)) {}

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock (live->guard);
        if (live->owner != nullptr)
            live->owner->deliverWorkerParamChanges();
    }

    const std::shared_ptr<Liveness> live;
};

ProxyPluginInstance::ProxyPluginInstance (const juce::File& workerBinary, const juce::String& format,
                                          const juce::String& pluginFile, int descIndex,
                                          const juce::PluginDescription& descriptionToUse)
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      description (descriptionToUse)
{
    launchOptions.workerBinary = workerBinary;
    launchOptions.format = format;
    launchOptions.pluginFile = pluginFile;
    launchOptions.descIndex = descIndex;
    // Reserved here rather than when the parameters are built, so queueing
    // never allocates even when the worker never listed any.
    pendingEvents.reserve (eventCapacity);
    processingEvents.reserve (eventCapacity);
    workerParamChanges.resize (eventCapacity);
    queuedSlots.resize (eventCapacity);
    parametersByIndex = std::make_unique<std::atomic<ProxyParam*>[]> (eventCapacity);
    for (std::size_t i = 0; i < eventCapacity; ++i)
        parametersByIndex[i].store (nullptr, std::memory_order_relaxed);
    liveness->owner = this;
    changeDelivery = new ChangeDelivery (liveness);
}

ProxyPluginInstance::~ProxyPluginInstance()
{
    changeDelivery->stopTimer();
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        liveness->owner = nullptr; // nothing else reads it on another thread
        delete changeDelivery;
    }
    else
    {
        {
            const std::lock_guard<std::mutex> lock (liveness->guard);
            liveness->owner = nullptr;
        }
        // A timer is deleted where its callbacks run.
        if (! juce::MessageManager::callAsync ([timer = changeDelivery] { delete timer; }))
            delete changeDelivery;
    }
    sandbox.stop();
}

bool ProxyPluginInstance::acceptsMidi() const
{
    return description.isInstrument || description.numInputChannels == 0;
}

void ProxyPluginInstance::prepareToPlay (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    if (ready && sandbox.isReady() && sampleRate == lastSampleRate && blockSize == lastBlockSize)
        return;

    // A worker is about to be replaced: carry its state over (the last known
    // one when it died, or on the message thread, which may not wait for it)
    // rather than letting the plug-in start from its defaults. So is one that
    // ran before and whose replacement could not start: the caller may be
    // the message thread, which must not wait for the next one either.
    const bool replacing = ready || everReady;
    if (replacing)
    {
        auto current = sandbox.stateForSave();
        std::lock_guard<std::mutex> lock (pendingStateMutex);
        if (pendingState.getSize() == 0 && current.getSize() > 0)
            pendingState.swapWith (current);
    }

    launchOptions.sampleRate = sampleRate;
    launchOptions.blockSize = blockSize;
    launchOptions.numChannels = std::clamp (getTotalNumOutputChannels(), 2, 8);
    launchOptions.blockTimeoutSeconds = 0.0;
    ready = false;
    lastSampleRate = sampleRate;
    lastBlockSize = blockSize;
    if (! sandbox.start (launchOptions) || ! sandbox.isRegionMapped())
    {
        setLatencySamples (0);
        return;
    }
    juce::MemoryBlock state;
    {
        std::lock_guard<std::mutex> lock (pendingStateMutex);
        state.swapWith (pendingState);
    }
    if (replacing)
    {
        // Re-preparing (a new rate or block size, often on the message
        // thread): the worker starts in the background, the supervisor hands
        // it the state once it is ready, and blocks pass silence until then.
        // The latency stays the plug-in's last one.
        ready = true;
        if (state.getSize() > 0)
            sandbox.restoreWhenReady (state);
        return;
    }
    // A first load, on a loading thread: the caller reads the parameters next.
    // The sandbox's own start deadline decides; this wait only backs it up.
    int latency = 0;
    if (sandbox.waitUntilReady (launchOptions.startTimeoutSeconds + 1.0))
    {
        ready = everReady = true;
        latency = sandbox.reportedLatencySamples();
        if (state.getSize() > 0)
            sandbox.setState (state.getData(), state.getSize());
        // Kept, with the values of the state just set, so buildParameters on
        // the message thread need not wait.
        sandbox.getParameters();
        if (state.getSize() == 0)
            sandbox.requestState(); // so a save on the message thread has the plug-in's first state
    }
    else
    {
        std::lock_guard<std::mutex> lock (pendingStateMutex);
        if (pendingState.getSize() == 0)
            pendingState.swapWith (state); // kept for a save or a later start
    }
    setLatencySamples (latency);
}

void ProxyPluginInstance::releaseResources()
{
    sandbox.stop();
    ready = false;
}

void ProxyPluginInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! ready)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        midi.clear();
        return;
    }

    const int channels = std::min (buffer.getNumChannels(), (int) pluginhostipc::maxChannels);
    float* const* pointers = buffer.getArrayOfWritePointers(); // marks the buffer not clear

    processingEvents.clear();
    if (pendingLock.tryEnter())
    {
        if (! pendingEvents.empty())
        {
            std::swap (pendingEvents, processingEvents);
            ++pendingGeneration;
        }
        pendingLock.exit();
    }

    std::uint32_t changeCount = 0;
    sandbox.processAudio (pointers, pointers, channels, buffer.getNumSamples(), midi, &midi, processingEvents.data(),
                          (std::uint32_t) processingEvents.size(), workerParamChanges.data(),
                          (std::uint32_t) workerParamChanges.size(), &changeCount);

    bool changed = false;
    for (std::uint32_t i = 0; i < changeCount; ++i)
    {
        const auto& change = workerParamChanges[i];
        if (change.index < 0 || (std::size_t) change.index >= eventCapacity)
            continue;
        if (auto* param = parametersByIndex[(std::size_t) change.index].load (std::memory_order_acquire))
        {
            param->setValueFromWorker (change.value);
            changed = true;
        }
    }
    if (changed)
        workerChangesPending.store (true, std::memory_order_release);
    if (changed || ! processingEvents.empty())
        sandbox.noteStateChanged();

    for (int k = channels; k < buffer.getNumChannels(); ++k)
        buffer.clear (k, 0, buffer.getNumSamples());
}

void ProxyPluginInstance::enqueueParamChange (int index, float value)
{
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    const bool slotted = index >= 0 && (std::size_t) index < queuedSlots.size();
    if (slotted)
    {
        auto& slot = queuedSlots[(std::size_t) index];
        if (slot.generation == pendingGeneration && slot.position < pendingEvents.size()
            && pendingEvents[slot.position].index == index)
        {
            pendingEvents[slot.position].value = value;
            return;
        }
    }
    if (pendingEvents.size() >= eventCapacity)
        return;
    if (slotted)
        queuedSlots[(std::size_t) index] = { pendingGeneration, (std::uint32_t) pendingEvents.size() };
    pendingEvents.push_back ({ index, value });
}

void ProxyPluginInstance::getStateInformation (juce::MemoryBlock& destination)
{
    if (ready)
    {
        destination = sandbox.stateForSave();
        return;
    }
    // Not running (yet, or any more): hand back a state still waiting to be
    // applied, else the last one the worker had, so a save does not lose it.
    {
        std::lock_guard<std::mutex> lock (pendingStateMutex);
        if (pendingState.getSize() > 0)
        {
            destination = pendingState;
            return;
        }
    }
    auto last = sandbox.lastKnownState();
    if (last.getSize() > 0)
        destination = last;
}

void ProxyPluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    if (ready && sandbox.isReady())
    {
        // The message thread may not wait for the worker: the transfer runs
        // on the sandbox's request thread, and a save meanwhile has this state.
        if (juce::MessageManager::existsAndIsCurrentThread())
            sandbox.setStateAsync (data, (std::size_t) sizeInBytes);
        else
            sandbox.setState (data, (std::size_t) sizeInBytes);
        return;
    }
    if (ready)
    {
        // Its worker is starting (again) or gone: no request would be
        // answered soon, so the state waits for the next worker that is ready.
        sandbox.restoreWhenReady (juce::MemoryBlock (data, (std::size_t) sizeInBytes));
        return;
    }
    std::lock_guard<std::mutex> lock (pendingStateMutex);
    pendingState.replaceAll (data, (std::size_t) sizeInBytes);
}

void ProxyPluginInstance::setNonRealtime (bool isNonRealtime) noexcept
{
    juce::AudioPluginInstance::setNonRealtime (isNonRealtime);
    sandbox.setOfflineRendering (isNonRealtime);
}

void ProxyPluginInstance::buildParameters()
{
    if (! ready || ! parameters.empty() || parametersAsked)
        return;
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        addParameters (sandbox.getParameters());
        return;
    }
    if (const auto known = sandbox.lastKnownParameters(); known.isArray())
    {
        addParameters (known);
        return;
    }
    parametersAsked = true;
    sandbox.requestParameters ([live = std::weak_ptr<Liveness> (liveness)] (const juce::var& list, const juce::String&) {
        juce::MessageManager::callAsync ([live, list] {
            const auto l = live.lock();
            if (l == nullptr)
                return;
            const std::lock_guard<std::mutex> lock (l->guard);
            if (auto* proxy = l->owner)
            {
                proxy->parametersAsked = false; // a failed read is asked again by the next build
                if (proxy->ready && proxy->parameters.empty())
                    proxy->addParameters (list);
            }
        });
    });
}

void ProxyPluginInstance::addParameters (const juce::var& list)
{
    for (const auto& info : sandboxread::readParameterList (list))
    {
        auto param = std::make_unique<ProxyParam> (*this, info.index, info.name, info.label, info.defaultValue,
                                                   info.numSteps, info.discrete, info.boolean, info.automatable);
        param->setValueFromWorker (info.value);
        parameters.push_back (param.get());
        if ((std::size_t) info.index < eventCapacity)
            parametersByIndex[(std::size_t) info.index].store (param.get(), std::memory_order_release);
        addHostedParameter (std::move (param));
    }
    if (! parameters.empty())
        changeDelivery->startTimer (10);
}

void ProxyPluginInstance::deliverWorkerParamChanges()
{
    if (! workerChangesPending.exchange (false, std::memory_order_acq_rel))
        return;
    for (auto* param : parameters)
        param->deliverWorkerChange();
}

void ProxyPluginInstance::openWorkerEditor()
{
    if (ready)
        sandbox.openEditor();
}

void ProxyPluginInstance::closeWorkerEditor()
{
    if (ready)
        sandbox.closeEditor();
}

juce::var ProxyPluginInstance::openWorkerEmbed (const juce::String& frameRegionName, bool parkOffscreen)
{
    return ready ? sandbox.openEmbed (frameRegionName, parkOffscreen) : juce::var();
}

void ProxyPluginInstance::openWorkerEmbedAsync (const juce::String& frameRegionName, bool parkOffscreen,
                                                PluginSandboxClient::ReplyCompletion done)
{
    if (ready)
        sandbox.openEmbedAsync (frameRegionName, parkOffscreen, std::move (done));
    else if (done)
        done ({}, "the worker is not ready");
}

void ProxyPluginInstance::closeWorkerEmbed()
{
    if (ready)
        sandbox.closeEmbed();
}

void ProxyPluginInstance::sendWorkerEmbedInput (const juce::String& type, int x, int y, int button, int wheelDir,
                                                juce::int64 keysym, int modifiers)
{
    if (ready)
        sandbox.sendEmbedInput (type, x, y, button, wheelDir, keysym, modifiers);
}

// Text from the host or the user; 0 for text that is no number or lies beyond float.
float ProxyParam::getValueForText (const juce::String& text) const
{
    const double v = zibro::safeio::parseUntrustedDouble (text).value_or (0.0);
    return std::abs (v) <= (double) std::numeric_limits<float>::max() ? (float) v : 0.0f;
}
