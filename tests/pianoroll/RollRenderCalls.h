#pragma once

// The audio side a roll test drives while it edits: the processor prepared
// and released, blocks rendered on a thread of their own as the audio thread
// would, and the published render snapshot read back. Defined in
// RollRenderCalls.cpp, so that a test file does not parse the plug-in modules
// or the frequency snapshot.

#include "model/Note.h"

#include <memory>
#include <optional>

class ProcessorFacets;
namespace zibrotest
{
class BlockRenderThread;
}

namespace rolltest
{
void prepareToPlay (ProcessorFacets& p, double sampleRate, int blockSize);
void releaseResources (ProcessorFacets& p);

// From the published render snapshot, as the audio thread reads it: the whole
// note of this id, and the longest note length.
std::optional<Sonvale::Note> renderedWholeNote (ProcessorFacets& p, int noteId);
double renderedLongestNoteLength (ProcessorFacets& p);

class BackgroundRender
{
public:
    explicit BackgroundRender (ProcessorFacets& p);
    ~BackgroundRender();
    BackgroundRender (const BackgroundRender&) = delete;
    BackgroundRender& operator= (const BackgroundRender&) = delete;

    void stop();
    int blocks() const noexcept;
    // Until n more blocks have been rendered after this call.
    void waitForBlocks (int n) const;

private:
    std::unique_ptr<zibrotest::BlockRenderThread> thread;
};
} // namespace rolltest
