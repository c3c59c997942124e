#pragma once

// SampleChainTable: the effect chains of per-note samples, one per sample
// file path, and the index the audio thread finds them by.
//
// The chains themselves are owned here, each at a fixed address, and never
// removed before the table is destroyed (a chain, once made for a path, stays).
// The index from path to chain is immutable once published: creating a chain
// builds a new sorted index and publishes it through a SnapshotPublisher, so
// the audio thread looks paths up without a lock, an allocation or a race with
// the insertion.
//
// Threads: chainFor, find, setSampleRate, forEach and reclaim run on the
// message thread (serialised by the caller). read() and Index::find may run on
// any thread; a chain found that way is used as any chain is (its own lock).
// Lifecycle: owned by the processor; no reader may outlive it.

#include "effects/EffectChain.h"
#include "model/SnapshotPublisher.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace Playback
{
class SampleChainTable
{
public:
    // Sorted by path.
    struct Index
    {
        std::vector<std::pair<juce::String, AirwindowsEffectChain*>> entries;

        // Any thread: the chain of a path, or null. No allocation.
        AirwindowsEffectChain* find (const juce::String& path) const noexcept;
    };

    using ReadHandle = Sonvale::SnapshotPublisher<Index>::ReadHandle;

    // Message thread: the chain of a path, made (prepared for the table's rate
    // and block size) when there is none. Allocates on creation.
    AirwindowsEffectChain& chainFor (const juce::String& path);
    // Message thread: the chain of a path, or null; never creates.
    AirwindowsEffectChain* find (const juce::String& path) const noexcept;
    // Message thread: prepares every chain, and the ones made later.
    void setSampleRate (float rate, int block);
    std::size_t size() const noexcept { return owned.size(); }

    template <typename Visit>
    void forEach (Visit&& visit)
    {
        for (auto& entry : owned)
            visit (entry.first, *entry.second);
    }

    // Any thread: hold the handle for as long as the chains found through it
    // are used in one block.
    ReadHandle read() const noexcept { return published.read(); }
    // Message thread: frees replaced indexes no reader holds any more.
    void reclaim() noexcept { published.reclaim(); }
    std::size_t retiredIndexCount() const noexcept { return published.retiredCount(); }

private:
    std::vector<std::pair<juce::String, std::unique_ptr<AirwindowsEffectChain>>> owned;
    Sonvale::SnapshotPublisher<Index> published;
    float sampleRate = 44100.0f;
    int blockSize = 512;
};
} // namespace Playback
