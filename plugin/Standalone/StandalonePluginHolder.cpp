/*
 * Builds the standalone processor, restores its stored state, runs it through the player on a real
 * or silent device, and writes state and device setup back to the settings. Device callbacks
 * arrive here first, so input can be swapped for silence before the player passes it on. Changes
 * the processor reports become one posted message that saves on the message thread. Construction
 * restores the state before attaching player and listener; destruction joins the bank loader and
 * detaches both before the processor goes.
 */
#include "StandalonePluginHolder.h"
#include "SilentAudioDevice.h"

#include "log/DebugLog.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "processor/ProjectSession.h"

#include <cstdio>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ZibroShell
{
StandalonePluginHolder::StandalonePluginHolder (juce::PropertySet* settingsToUse) : settings (settingsToUse)
{
    currentInstance = this;
    shouldMuteInput.addListener (this);
    // juce::Value notifies its listeners asynchronously, so muteInput keeps its initial true, and
    // input stays silent, until the message loop delivers valueChanged.
    shouldMuteInput = false;

    handleCreatePlugin();

    // Registered before initialise() so that the first device's start is heard here. The player
    // then knows rate and block size, and setProcessor below can prepare the processor with them.
    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    std::unique_ptr<juce::XmlElement> savedSetup;
    if (settings != nullptr)
    {
        savedSetup = settings->getXmlValue ("audioSetup");
        shouldMuteInput = false;
    }

    const int inputs = juce::jmax (0, processor->getMainBusNumInputChannels());
    const int outputs = juce::jmax (0, processor->getMainBusNumOutputChannels());
    // A failing device falls back to the default one, or to none at all.
    deviceManager.initialise (inputs, outputs, savedSetup.get(), true, {}, nullptr);
    const bool noDevice = deviceManager.getCurrentAudioDevice() == nullptr;
    if (noDevice)
    {
        std::fprintf (stderr, "%s\n", noAudioDeviceNotice);
        std::fflush (stderr);
        appendDebugLog (noAudioDeviceNotice);
    }

    if (settings != nullptr)
    {
        // Loaded while neither player nor listener is attached: no audio block runs during the
        // load, and changes it reports do not post a save of what was just read.
        juce::MemoryBlock data;
        if (data.fromBase64Encoding (settings->getValue ("filterState")) && data.getSize() > 0)
            processor->setStateInformation (data.getData(), (int) data.getSize());
    }

    player.setProcessor (processor.get());
    processor->addListener (this);

    // The processor is prepared (and the command server started) on its first
    // device: without a real one, on the silent stand-in.
    if (noDevice)
    {
        standInDevice = std::make_unique<SilentAudioDevice> (inputs);
        standInDevice->start (this);
    }

    // The program starts with a General MIDI bank while none is loaded (the
    // installed FluidR3_GM unless a better candidate is found), off the
    // message thread so the window opens at once.
    if (auto* zibro = dynamic_cast<ProcessorFacets*> (processor.get()); zibro != nullptr && zibro->isStandalone())
        defaultBankLoader = std::thread ([zibro] { zibro->getTrackInstruments().getSoundfontRegistry().loadAllSoundfonts (true, false); });
}

StandalonePluginHolder::~StandalonePluginHolder()
{
    // The loader thread uses a raw pointer to the processor, so it must end first; quitting waits
    // for a load still under way.
    if (defaultBankLoader.joinable())
        defaultBankLoader.join();
    standInDevice.reset();
    processor->removeListener (this);
    // The device callback is still registered here; with no processor the player outputs silence
    // until the callback is removed below.
    player.setProcessor (nullptr);
    processor.reset();

    if (settings != nullptr)
    {
        // Null when no device setup was ever explicitly chosen; the stored one is then left as it
        // was.
        if (auto xml = deviceManager.createStateXml())
            settings->setValue ("audioSetup", xml.get());
        settings->setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());
    }
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
    shouldMuteInput.removeListener (this);
    currentInstance = nullptr;
    // A save message still queued finds a null reference from here on and does nothing.
    masterReference.clear();
}

void StandalonePluginHolder::handleCreatePlugin()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The type is picked up while the processor is constructed, then reset so that processors
    // created later do not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    jassert (processor != nullptr);

    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (initialSampleRate, initialBlockSize);
    processorHasPotentialFeedbackLoop = processor->getMainBusNumInputChannels() > 0
                                        && processor->getMainBusNumOutputChannels() > 0;
}

int StandalonePluginHolder::getNumInputChannels() const
{
    // Reads the bus's default layout, not the current one; without a processor or an input bus the
    // answer is 0.
    const auto* bus = processor != nullptr ? processor->getBus (true, 0) : nullptr;
    return bus != nullptr ? bus->getDefaultLayout().size() : 0;
}

void StandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue ("filterState", data.toBase64Encoding());
    // A plain PropertySet keeps the value in memory; a PropertiesFile can also write it to disk.
    if (auto* file = dynamic_cast<juce::PropertiesFile*> (settings))
        file->saveIfNeeded();
}

juce::String StandalonePluginHolder::takeStateNotice()
{
    auto* zibro = dynamic_cast<ProcessorFacets*> (processor.get());
    return zibro != nullptr ? zibro->getProjectSession().takeHostStateNotice() : juce::String();
}

void StandalonePluginHolder::valueChanged (juce::Value& value)
{
    // The audio callback reads this atomic copy instead of touching the juce::Value.
    muteInput.store ((bool) value.getValue());
}

void StandalonePluginHolder::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (! details.nonParameterStateChanged)
        return;
    if (stateSavePending.exchange (true))
        return; // the pending save covers this change
    juce::WeakReference<StandalonePluginHolder> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            auto* holder = self.get();
            if (holder == nullptr)
                return;
            // Cleared before the save, so a change arriving while the state is being read posts
            // another one. Cleared afterwards, that change could be missed.
            holder->stateSavePending.store (false);
            holder->savePluginState();
        });
}

void StandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A real device takes over from the stand-in; the processor is prepared
    // again for it, and the command server, started once, keeps running.
    if (standInDevice != nullptr && device != standInDevice.get())
        std::exchange (standInDevice, nullptr)->stop();
    // Counts active channels, not the highest index: with inputs 0 and 2 active the buffer gets 2
    // channels, as the callback does.
    const int channels = device->getActiveInputChannels().countNumberOfSetBits();
    silentInput.setSize (channels, device->getCurrentBufferSizeSamples());
    silentInput.clear();
    silentInputCleared = true;
    player.audioDeviceAboutToStart (device);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void StandalonePluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    // With 0 samples left, a muted block of any length takes the no-input branch.
    silentInput.setSize (0, 0);
}

void StandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                               float* const* outputs, int numOutputs, int numSamples,
                                                               const juce::AudioIODeviceCallbackContext& context)
{
    if (muteInput.load())
    {
        if (! silentInputCleared)
        {
            silentInput.clear();
            silentInputCleared = true;
        }
        // A block longer than the device announced gets no input at all rather
        // than a read past the silent buffer.
        if (numSamples <= silentInput.getNumSamples())
        {
            // Just the pointers are swapped, so the device's buffers stay untouched and nothing is
            // allocated. With 512 samples prepared, a 512-sample block gets silence and a
            // 1024-sample one gets no channels.
            inputs = silentInput.getArrayOfReadPointers();
            numInputs = juce::jmin (numInputs, silentInput.getNumChannels());
        }
        else
        {
            numInputs = 0;
        }
    }
    player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}
} // namespace ZibroShell
