#include "RollRenderCalls.h"

#include "processor/ProcessorFacets.h"
#include "support/BlockRenderThread.h"

namespace rolltest
{
void prepareToPlay (ProcessorFacets& p, double sampleRate, int blockSize)
{
    p.getAudioProcessor().prepareToPlay (sampleRate, blockSize);
}

void releaseResources (ProcessorFacets& p) { p.getAudioProcessor().releaseResources(); }

BackgroundRender::BackgroundRender (ProcessorFacets& p)
    : thread (std::make_unique<zibrotest::BlockRenderThread> (p.getAudioProcessor()))
{
}

BackgroundRender::~BackgroundRender() = default;

void BackgroundRender::stop() { thread->stop(); }
int BackgroundRender::blocks() const noexcept { return thread->blocks(); }
void BackgroundRender::waitForBlocks (int n) const { thread->waitForBlocks (n); }
} // namespace rolltest
