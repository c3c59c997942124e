// The render snapshot of the note frequencies: built from the stores by the
// snapshot builder, published for the audio thread, and its kept sums;
// the render copies made and dropped with their builder.

#include "processor/RenderCopies.h"

#include "processor/ProcessorFacets.h"
#include "processor/PublishedTreeSums.h"
#include "editing/ProjectNotes.h"
#include "playback/MessageThread.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/KeptTreeSolve.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "playback/RenderProject.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
// A full build of a large project frees MiBs of scratch blocks inside the
// heap, which glibc keeps resident (its trim threshold has risen with the
// project's own large blocks); give those pages back. It costs about half a
// millisecond, so incremental builds and small projects skip it.
constexpr size_t trimAfterBuildOfNotes = 16384;

void releaseFreedHeap() noexcept
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}
} // namespace

// Message thread. The projection is taken under the note lock (none when
// only links changed); the graph build and the solve run after it is released.
bool RenderCopies::refreshRenderSnapshot() noexcept
{
    if (renderFrequencies.snapshotGeneration() == model.noteLinkGeneration.load (std::memory_order_acquire))
        return true;
    try
    {
        std::uint64_t generation = 0;
        {
            const juce::SpinLock::ScopedTryLockType held (model.noteStore.lock());
            if (! held.isLocked())
            {
                pbLocalSkippedRebuilds.fetch_add (1, std::memory_order_relaxed);
                return false;
            }
            // Read under the lock: every edit advances the generation while holding it.
            generation = model.noteLinkGeneration.load (std::memory_order_acquire);
            // The stores' hints let the builder compare only the notes and links that may have changed.
            const auto hint = model.noteStore.takeChangeHint();
            renderSnapshotBuilder->take (model.noteStore.notes(), model.tracks, model.linkStore, &hint, model.linkStore.takeLinkChangeHint());
        }
        auto snapshot = renderSnapshotBuilder->build (generation);
        // Notes taken out, and some note left at the longest length (or none
        // taken out at it): it stays, unless a note put in is as long or longer.
        const auto* lengthsAsIn = renderSnapshotBuilder->lastBuildLengthsAsIn();
        if (lengthsAsIn == nullptr && longestLengthNotes != nullptr
            && renderSnapshotBuilder->lastBuildLengthsLessRemovedOf() == longestLengthNotes.get())
        {
            std::size_t atLongest = 0;
            bool longer = false;
            for (const float length : renderSnapshotBuilder->lastBuildLengthsRemoved())
            {
                atLongest += length == longestLengthKept ? 1 : 0;
                longer = longer || length > longestLengthKept;
            }
            if (! longer && (atLongest < longestLengthHeldBy || atLongest == 0))
            {
                longestLengthHeldBy -= atLongest;
                // Counted as the whole pass counts them, in any order.
                for (const float length : renderSnapshotBuilder->lastBuildLengthsAdded())
                    if (length > longestLengthKept)
                    {
                        longestLengthKept = length;
                        longestLengthHeldBy = 1;
                    }
                    else if (length == longestLengthKept)
                        ++longestLengthHeldBy;
                lengthsAsIn = longestLengthNotes.get();
            }
        }
        const bool full = ! renderSnapshotBuilder->lastBuildReused();
        publishBuilt (std::move (snapshot), lengthsAsIn, ! full);
        if (full && renderSnapshotBuilder->treeSumsOf (generation) != nullptr)
            PublishedTreeSums::takeForEditing (owner);
        return true;
    }
    catch (...)
    {
        // Out of memory: blocks keep playing the old snapshot; the next poll retries.
        pbLocalSkippedRebuilds.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
}

void RenderCopies::publishBuilt (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot,
                                 const Sonvale::harmony::ProjectedNotes* lengthsAsIn, bool reused)
{
    if (snapshot != nullptr)
    {
        // Link edits share the projected notes: their length stands.
        if (snapshot->projected != longestLengthNotes)
        {
            // Notes edited in place with their lengths as they were keep it too.
            if (longestLengthNotes == nullptr || lengthsAsIn != longestLengthNotes.get())
            {
                // As SoundingNoteWindow::longestLength finds it, with the notes holding it counted.
                double longest = 0.0;
                std::size_t heldBy = 0;
                for (const auto& n : snapshot->notes)
                    if (n.lengthBeats > longest)
                    {
                        longest = n.lengthBeats;
                        heldBy = 1;
                    }
                    else if (n.lengthBeats == longest)
                        ++heldBy;
                longestLengthKept = longest;
                longestLengthHeldBy = heldBy;
            }
            longestLengthNotes = snapshot->projected;
        }
        snapshot->longestNoteLength = longestLengthKept;
    }
    const bool trim = snapshot != nullptr && ! reused && snapshot->notes.size() >= trimAfterBuildOfNotes;
    renderFrequencies.publish (std::move (snapshot));
    // After a full build the old snapshot is freed here, so the trim
    // below hands its pages back; after an edit it is freed beside.
    if (trim)
    {
        renderFrequencies.collectRetired();
        releaseFreedHeap();
    }
    else
        renderFrequencies.collectRetiredBeside();
}

void RenderCopies::keepRenderTreeSumsFrom (std::size_t notes) noexcept { renderSnapshotBuilder->keepTreeSumsFrom (notes); }

bool RenderCopies::lastRenderBuildOnTreeSums() const noexcept { return renderSnapshotBuilder->lastBuildOnTreeSums(); }

bool RenderCopies::copyRenderTreeSums (Sonvale::harmony::KeptTreeSolve& into, std::uint64_t generation) const
{
    const auto* sums = renderFrequencies.snapshotGeneration() == generation ? renderSnapshotBuilder->treeSumsOf (generation) : nullptr;
    if (sums == nullptr)
        return false;
    into.copyKeepingPlaces (*sums);
    into.restamp (generation);
    return into.answersAt (generation);
}

bool RenderCopies::renderSolvesAsBuilt (std::uint64_t earlier, std::uint64_t generation) const noexcept
{
    return renderFrequencies.snapshotGeneration() == generation && renderSnapshotBuilder->solvesAsBuilt (earlier, generation);
}

void RenderCopies::publishRenderSnapshot (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot)
{
    if (snapshot == nullptr)
        return;
    snapshot->generation = model.noteLinkGeneration.load (std::memory_order_acquire);
    publishBuilt (std::move (snapshot), nullptr, false);
}

RenderCopies::RenderCopies (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor), model (notes), renderSnapshotBuilder (std::make_unique<Sonvale::harmony::RenderSnapshotBuilder>())
{
    Playback::isMessageThread();
}

RenderCopies::~RenderCopies() = default;
