#pragma once

// A thread that renders blocks of a prepared processor back to back, as the
// audio thread would, while a test edits from its own thread; counts them.

#include <atomic>
#include <thread>

namespace juce
{
class AudioProcessor;
}

namespace zibrotest
{
class BlockRenderThread
{
public:
    explicit BlockRenderThread (juce::AudioProcessor& audio, int blockSize = 256);
    ~BlockRenderThread();
    BlockRenderThread (const BlockRenderThread&) = delete;
    BlockRenderThread& operator= (const BlockRenderThread&) = delete;

    void stop();
    int blocks() const noexcept { return count.load(); }
    // Until n more blocks have been rendered after this call.
    void waitForBlocks (int n) const;

private:
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    std::thread renderer;
};
} // namespace zibrotest
