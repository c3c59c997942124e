// Links and note frequencies: the exact query for editing code and the
// render snapshot the audio thread reads.

#include "processor/SonvaleProcessor.h"

#include "harmony/HarmonicGraphSolver.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

namespace
{
constexpr float instanceAgreementHz = 0.0001f;
}

std::vector<Sonvale::HarmonicLink> SonvaleProcessor::getLinks() const
{
    const juce::SpinLock::ScopedLockType held (noteStore.lock());
    return linkStore.links();
}

float SonvaleProcessor::getActualNoteFrequency (int noteId, int) const
{
    const auto timeline = Sonvale::buildTimelineNotesWithClips (noteStore.notes(), tracks);
    const auto graph = Sonvale::buildProjectedHarmonicGraph (timeline, linkStore.links());
    const auto frequencies = Sonvale::harmony::solveHarmonicGraphFrequencies (graph.notes, graph.links);
    if (const auto hz = Sonvale::resolveProjectedFrequencyForRequestedNoteId (graph, frequencies, noteId, instanceAgreementHz))
        return *hz;
    if (const auto* note = noteStore.findNoteById (noteId))
        return Sonvale::harmony::twelveTetFrequency (note->midiNote);
    if (const auto* clipNote = findClipNoteById (noteId))
        return Sonvale::harmony::twelveTetFrequency (clipNote->midiNote);
    return 440.0f;
}

float SonvaleProcessor::getActualNoteFrequencySafe (int noteId, int) const noexcept
{
    return renderFrequencies.frequencyFor (noteId, noteLinkGeneration.load (std::memory_order_acquire));
}

bool SonvaleProcessor::refreshRenderSnapshot() noexcept
{
    if (renderFrequencies.snapshotGeneration() == noteLinkGeneration.load (std::memory_order_acquire))
        return true;

    const juce::SpinLock::ScopedTryLockType held (noteStore.lock());
    if (! held.isLocked())
    {
        pbLocalSkippedRebuilds.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // Read under the lock: every edit advances the generation while holding it.
    const auto generation = noteLinkGeneration.load (std::memory_order_acquire);
    try
    {
        auto timeline = Sonvale::buildTimelineNotesWithClips (noteStore.notes(), tracks);
        renderFrequencies.publish (Sonvale::harmony::buildFrequencySnapshot (
            Sonvale::buildProjectedHarmonicGraph (timeline, linkStore.links()), generation));
        return true;
    }
    catch (...)
    {
        // Out of memory: keep playing the old snapshot, try again next block.
        pbLocalSkippedRebuilds.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
}
