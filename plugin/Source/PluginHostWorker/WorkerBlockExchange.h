#pragma once

// The worker's side of the audio block exchange. The application writes a
// block's audio, MIDI and parameter events into the shared region and posts
// "_d"; the audio thread runs the plug-in over it in place in the output area,
// writes the plug-in's MIDI and its own parameter changes back, echoes the
// block counter and posts "_r".
//
// Threads: BlockExchange belongs to the worker's audio thread. CapturedParams
// is filled by whatever thread changes a parameter (through ParamCapture) and
// drained by the audio thread, which only ever tries its lock.

#include "PluginHostWorker/PluginHostIpc.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

namespace zibrohost
{
// Parameter changes made by the plug-in or its editor, waiting for the next
// block. Room for a full ring is reserved up front, so adding never allocates;
// changes beyond it are dropped until a block drains the queue.
struct CapturedParams
{
    CapturedParams() { events.reserve (pluginhostipc::paramCapacity); }

    void add (int index, float value) noexcept
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        if (events.size() < pluginhostipc::paramCapacity)
            events.push_back ({ index, value });
    }

    juce::SpinLock lock;
    std::vector<pluginhostipc::ParamEvent> events;
};

class ParamCapture final : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ParamCapture (CapturedParams& queueToFill) : queue (queueToFill) {}
    void parameterValueChanged (int parameterIndex, float newValue) override { queue.add (parameterIndex, newValue); }
    void parameterGestureChanged (int, bool) override {}

    // Listens to every parameter of the plug-in (empty list entries skipped).
    void attachTo (juce::AudioProcessor& processor);

private:
    CapturedParams& queue;
};

class BlockExchange
{
public:
    // channelCount is the prepared channel count (1..8) and preparedBlockSize
    // the largest block prepared for. Allocates everything the block loop uses.
    BlockExchange (juce::AudioProcessor& processor, pluginhostipc::Region& region, std::mutex& processingLock,
                   CapturedParams& captured, int channelCount, int preparedBlockSize);

    // One block from the region's current contents to its results, without the
    // semaphores: audio, MIDI in, nonRealtime, parameter input, processing,
    // captured changes, MIDI out, then the processed block counter. No
    // allocation unless the block carries more MIDI than any block before.
    void processBlock() noexcept;

    // Waits on dataReady and answers one block per post until the quit flag,
    // the thread following the scheduling class the application publishes.
    void run (pluginhostipc::Semaphore& dataReady, pluginhostipc::Semaphore& resultReady) noexcept;

private:
    juce::AudioProcessor& processor;
    pluginhostipc::Region& region;
    std::mutex& processingLock;
    CapturedParams& captured;
    const int channelCount;
    const std::uint32_t maxFrames;
    std::vector<float*> channelPointers;
    // Channels the plug-in is configured for beyond those the block carries:
    // it reads silence there and writes into scratch, never into the region.
    juce::AudioBuffer<float> spareChannels;
    juce::MidiBuffer midi;
    bool lastNonRealtime = false;
};
} // namespace zibrohost
