#pragma once

// Owns the one processor of the desktop program with its audio device manager
// and player, and keeps the processor's state and the device setup in the
// application settings file ("filterState", "audioSetup", "shouldMuteInput").
// The processor's state is stored after every non-parameter change (one
// pending save at a time), on quit and on the close button.
//
// Threads: message thread, except the device callbacks (the audio thread,
// allocation-free) and audioProcessorChanged (any thread; it only posts).
// Lifecycle: one per process; in a windowed run the main window owns it.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>
#include <thread>

namespace ZibroShell
{
class SilentAudioDevice;

class StandalonePluginHolder : public juce::AudioIODeviceCallback,
                               private juce::Value::Listener,
                               private juce::AudioProcessorListener
{
public:
    static constexpr double initialSampleRate = 44100.0;
    static constexpr int initialBlockSize = 512;
    // On stderr and in the debug log when no audio device opens at start-up.
    static constexpr const char* noAudioDeviceNotice =
        "[Zibro] No audio device was found; running on a silent stand-in device "
        "(48 kHz, 512 samples) until one opens.";

    explicit StandalonePluginHolder (juce::PropertySet* settings);
    ~StandalonePluginHolder() override;

    static StandalonePluginHolder* getInstance() noexcept { return currentInstance; }

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }
    juce::PropertySet* getSettings() const noexcept { return settings; }
    juce::Value& getMuteInputValue() noexcept { return shouldMuteInput; }
    bool hasFeedbackLoopRisk() const noexcept { return processorHasPotentialFeedbackLoop; }
    int getNumInputChannels() const;
    bool isSaveStatePending() const noexcept { return stateSavePending.load(); }
    // The silent device the processor runs on while no real one has opened; null after one has.
    SilentAudioDevice* getStandInDevice() const noexcept { return standInDevice.get(); }

    // The processor's state into "filterState", then the settings file saved if needed.
    void savePluginState();
    // Why the stored state was not opened: the first time it is asked for
    // after the load, empty after that and after a good load.
    juce::String takeStateNotice();
    // The splash shows once per processor; the first caller gets true.
    bool takeSplashTurn() noexcept { return ! std::exchange (splashShown, true); }

    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    void handleCreatePlugin();
    void valueChanged (juce::Value& value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    juce::PropertySet* settings = nullptr;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::thread defaultBankLoader;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player { false };
    bool processorHasPotentialFeedbackLoop = true;
    juce::Value shouldMuteInput;
    std::atomic<bool> muteInput { true };
    juce::AudioBuffer<float> silentInput;
    bool silentInputCleared = false;
    std::atomic<bool> stateSavePending { false };
    bool splashShown = false;
    std::unique_ptr<SilentAudioDevice> standInDevice;
    juce::WeakReference<StandalonePluginHolder>::Master masterReference;
    friend class juce::WeakReference<StandalonePluginHolder>;

    static inline StandalonePluginHolder* currentInstance = nullptr;
};
} // namespace ZibroShell
