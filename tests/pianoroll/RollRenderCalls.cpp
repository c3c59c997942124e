/*
 * Lets a roll test act as the audio side: prepare the processor, render blocks on another thread
 * and read what was published for rendering. Results are copied out of the snapshot, so callers
 * hold no read on it.
 */
#include "RollRenderCalls.h"

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "support/BlockRenderThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rolltest
{
void prepareToPlay (ProcessorFacets& p, double sampleRate, int blockSize)
{
    p.getAudioProcessor().prepareToPlay (sampleRate, blockSize);
}

void releaseResources (ProcessorFacets& p) { p.getAudioProcessor().releaseResources(); }

std::optional<Sonvale::Note> renderedWholeNote (ProcessorFacets& p, int noteId)
{
    // The read stays open for the whole search and ends after the note has been copied into the
    // result.
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (p.getRenderCopies().getRenderFrequencyCache());
    for (const auto& n : read.snapshot().wholeNotes)
        if (n.id == noteId)
            return n;
    // An id that is not in the snapshot gives an empty result.
    return std::nullopt;
}

double renderedLongestNoteLength (ProcessorFacets& p)
{
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (p.getRenderCopies().getRenderFrequencyCache());
    return read.snapshot().longestNoteLength;
}

BackgroundRender::BackgroundRender (ProcessorFacets& p)
    : thread (std::make_unique<zibrotest::BlockRenderThread> (p.getAudioProcessor()))
{
}

// Defined here because the unique_ptr needs the complete thread type to delete it, and the header
// only declares that type.
BackgroundRender::~BackgroundRender() = default;

void BackgroundRender::stop() { thread->stop(); }
int BackgroundRender::blocks() const noexcept { return thread->blocks(); }
void BackgroundRender::waitForBlocks (int n) const { thread->waitForBlocks (n); }
} // namespace rolltest
