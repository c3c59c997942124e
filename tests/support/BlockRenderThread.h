#pragma once

// A thread that renders blocks of a prepared processor back to back, as the
// audio thread would, while a test edits from its own thread; counts them.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace zibrotest
{
class BlockRenderThread
{
public:
    explicit BlockRenderThread (juce::AudioProcessor& audio, int blockSize = 256)
        : renderer ([this, &audio, blockSize] {
              juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), blockSize);
              juce::MidiBuffer midi;
              while (running.load())
              {
                  buffer.clear();
                  midi.clear();
                  audio.processBlock (buffer, midi);
                  count.fetch_add (1);
              }
          })
    {
    }
    ~BlockRenderThread() { stop(); }
    BlockRenderThread (const BlockRenderThread&) = delete;
    BlockRenderThread& operator= (const BlockRenderThread&) = delete;

    void stop()
    {
        running.store (false);
        if (renderer.joinable())
            renderer.join();
    }
    int blocks() const noexcept { return count.load(); }
    // Until n more blocks have been rendered after this call.
    void waitForBlocks (int n) const
    {
        const int target = count.load() + n;
        while (count.load() < target)
            std::this_thread::yield();
    }

private:
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    std::thread renderer;
};
} // namespace zibrotest
