/*
 * Renders blocks on a thread of its own until stop() clears the flag, publishing progress through
 * an atomic count.
 */
#include "support/BlockRenderThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibrotest
{
BlockRenderThread::BlockRenderThread (juce::AudioProcessor& audio, int blockSize)
    : renderer ([this, &audio, blockSize] {
          juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), blockSize);
          juce::MidiBuffer midi;
          while (running.load())
          {
              buffer.clear();
              midi.clear();
              audio.processBlock (buffer, midi);
              // Raised only after processBlock returns, so the count covers finished blocks.
              count.fetch_add (1);
          }
      })
{
}

BlockRenderThread::~BlockRenderThread() { stop(); }

void BlockRenderThread::stop()
{
    running.store (false);
    // Lets the destructor call stop() again after an explicit stop.
    if (renderer.joinable())
        renderer.join();
}

void BlockRenderThread::waitForBlocks (int n) const
{
    // A block already under way counts: from 7 with n = 2, this returns at 9.
    const int target = count.load() + n;
    while (count.load() < target)
        std::this_thread::yield();
}
} // namespace zibrotest
