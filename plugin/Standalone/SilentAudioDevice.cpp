/*
 * Stands in for sound hardware by calling the audio callback from its own thread, one block per
 * period, with cleared buffers. start announces the device to the callback and then launches run,
 * which loops while the running flag is set. stop clears the flag, joins the thread, and only then
 * reports the stop and drops the callback, so the pointer is not changed under a running block.
 */
#include "SilentAudioDevice.h"

#include <chrono>

namespace ZibroShell
{
SilentAudioDevice::SilentAudioDevice (int inputs_)
    : juce::AudioIODevice ("Silent stand-in", "Silent"), inputChannels (juce::jlimit (0, 2, inputs_))
{
    // One channel is allocated even when inputChannels is 0; the callback is still told 0. A
    // request for 5 inputs is limited to 2.
    inputs.setSize (juce::jmax (1, inputChannels), blockSize);
    inputs.clear();
}

SilentAudioDevice::~SilentAudioDevice() { close(); }

juce::StringArray SilentAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < inputChannels; ++i)
        names.add ("Input " + juce::String (i + 1));
    return names;
}

juce::String SilentAudioDevice::open (const juce::BigInteger&, const juce::BigInteger&, double, int)
{
    opened = true;
    return {};
}

void SilentAudioDevice::close()
{
    stop();
    opened = false;
}

juce::BigInteger SilentAudioDevice::getActiveOutputChannels() const
{
    juce::BigInteger bits;
    bits.setRange (0, outputChannels, true);
    return bits;
}

juce::BigInteger SilentAudioDevice::getActiveInputChannels() const
{
    juce::BigInteger bits;
    bits.setRange (0, inputChannels, true);
    return bits;
}

void SilentAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr || running.load())
        return;
    if (! opened)
        open ({}, {}, sampleRate, blockSize);
    callback = newCallback;
    // The callback learns of the device before its first block, on this thread, as a real device does it.
    callback->audioDeviceAboutToStart (this);
    // Set before the thread exists, or run could see false and leave at once.
    running = true;
    thread = std::thread ([this] { run(); });
}

void SilentAudioDevice::stop()
{
    // The exchange lets one caller through, so a stop followed by close or the destructor reports
    // audioDeviceStopped once.
    if (! running.exchange (false))
        return;
    if (thread.joinable())
        thread.join();
    if (callback != nullptr)
        callback->audioDeviceStopped();
    callback = nullptr;
}

void SilentAudioDevice::run()
{
    juce::Thread::setCurrentThreadName ("Silent audio");
    using clock = std::chrono::steady_clock;
    // 512 samples at 48000 Hz make a period of about 10.67 ms.
    const auto period = std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
    auto next = clock::now();
    const juce::AudioIODeviceCallbackContext context {};
    while (running.load())
    {
        inputs.clear();
        outputs.clear();
        callback->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), inputChannels,
                                                    outputs.getArrayOfWritePointers(), outputChannels, blockSize,
                                                    context);
        blocks.fetch_add (1);
        // Counted from the previous deadline, not from now, so the callback's own running time
        // does not add up as drift.
        next += period;
        const auto now = clock::now();
        // A late block does not bring a burst of catch-up blocks.
        if (next < now)
            next = now;
        std::this_thread::sleep_until (next);
    }
}
} // namespace ZibroShell
