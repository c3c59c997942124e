#pragma once

// The audio device the desktop program runs on when it can open none (no
// sound card, or ALSA offers nothing): 48 kHz, 512 samples, two outputs,
// silent inputs, driven by a timer thread at the device's own pace. With it
// the processor is prepared (and the command server started) on every
// machine; a real device that opens later takes over.
//
// Threads: open, start, stop and close from the message thread; the
// callback runs on the device's own thread, allocation-free.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>

namespace ZibroShell
{
class SilentAudioDevice final : public juce::AudioIODevice
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int outputChannels = 2;

    explicit SilentAudioDevice (int inputChannels);
    ~SilentAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return running.load(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Blocks run so far. Any thread.
    std::uint64_t getBlockCount() const noexcept { return blocks.load(); }

private:
    void run();

    const int inputChannels;
    bool opened = false;
    juce::AudioBuffer<float> inputs { 1, blockSize }, outputs { outputChannels, blockSize };
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::atomic<std::uint64_t> blocks { 0 };
    std::thread thread;
};
} // namespace ZibroShell
