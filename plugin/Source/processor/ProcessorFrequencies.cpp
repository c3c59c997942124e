// Links and note frequencies: the exact query for editing code and the
// render snapshot the audio thread reads, and the render copies of the
// project (the snapshot's building is in ProcessorRenderSnapshots.cpp).

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "playback/MessageThread.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TimelineState.h"
#include "processor/NoteFrequencies.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/TrackEffectChains.h"
#include "playback/SampleChainTable.h"
#include "processor/NotesAndLinksHooks.h"

#include "editing/ScopedNoteLock.h"
#include "graph/engine/AudioModulationNotes.h"
#include "harmony/HarmonicGraphSolver.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/HarmonicLink.h"
#include "model/TrackListView.h"
#include "playback/RenderProject.h"

#include <algorithm>

namespace
{
constexpr float instanceAgreementHz = 0.0001f;
} // namespace

std::vector<Sonvale::HarmonicLink> NoteStoreAccess::getLinks() const
{
    const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
    return model.linkStore.links();
}

float NoteFrequencies::getActualNoteFrequency (int noteId, int) const
{
    // The render snapshot holds the same solve of the same graph: one lookup
    // when it is of the model's generation. Mid-edit (note lock held here)
    // the model may be ahead of its generation, so it is solved as it stands.
    if (! Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (model.noteStore.lock()))
    {
        if (const auto hz = editedFrequency (noteId))
            return *hz;
        if (const auto hz = hooks.publishedFrequency (noteId, model.noteLinkGeneration.load (std::memory_order_acquire)))
            return *hz;
    }
    const auto timeline = Sonvale::buildTimelineNotesWithClips (model.noteStore.notes(), model.tracks);
    const auto graph = Sonvale::buildProjectedHarmonicGraph (timeline, model.linkStore.links());
    const auto frequencies = Sonvale::harmony::solveHarmonicGraphFrequencies (graph.notes, graph.links);
    if (const auto hz = Sonvale::resolveProjectedFrequencyForRequestedNoteId (graph, frequencies, noteId, instanceAgreementHz))
        return *hz;
    if (const auto* note = model.noteStore.findNoteById (noteId))
        return Sonvale::harmony::twelveTetFrequency (note->midiNote);
    if (const auto* clipNote = findClipNoteById (noteId))
        return Sonvale::harmony::twelveTetFrequency (clipNote->midiNote);
    return 440.0f;
}

float RenderCopies::getActualNoteFrequencySafe (int noteId, int) const noexcept
{
    return renderFrequencies.frequencyFor (noteId, model.noteLinkGeneration.load (std::memory_order_acquire));
}

const Sonvale::harmony::RealtimeFrequencyCache& RenderCopies::getRenderFrequencyCache() const noexcept
{
    return renderFrequencies;
}

std::uint64_t RenderCopies::getRenderSnapshotGeneration() const noexcept
{
    return renderFrequencies.snapshotGeneration();
}

std::size_t RenderCopies::getRetiredRenderProjectCount() const noexcept { return renderProject.retiredCount(); }

Sonvale::SnapshotPublisher<Playback::RenderProject>::ReadHandle RenderCopies::readPublishedRenderProject() const noexcept
{
    return renderProject.read();
}

void RenderCopies::requestRenderRebuild() noexcept
{
    renderProjectRequests.fetch_add (1, std::memory_order_acq_rel);
    renderStateUpdater.triggerAsyncUpdate();
}

void RenderCopies::requestTrackRenderRebuild (int trackId) noexcept
{
    if (! Playback::isMessageThread())
    {
        requestRenderRebuild();
        return;
    }
    try
    {
        if (std::find (renderChangedTrackIds.begin(), renderChangedTrackIds.end(), trackId) == renderChangedTrackIds.end())
            renderChangedTrackIds.push_back (trackId);
        renderStateUpdater.triggerAsyncUpdate();
    }
    catch (...)
    {
        requestRenderRebuild();
    }
}

void RenderCopies::publishRenderState()
{
    refreshRenderSnapshot();
    publishRenderProjectIfStale();
    owner.getTrackEffectChains().sampleChains.reclaim();
}

// Message thread. A full copy is taken when an edit asked for one, when notes
// or clips changed (they live in the tracks) or when the track list changed;
// when only single tracks' settings changed, the new copy takes new records
// for those and shares the rest with the previous one.
void RenderCopies::publishRenderProjectIfStale()
{
    const auto requests = renderProjectRequests.load (std::memory_order_acquire);
    const auto generation = model.noteLinkGeneration.load (std::memory_order_acquire);
    const auto trackList = owner.getTrackSettings().trackHandshake.requestCount();
    const bool full = requests != renderProjectBuiltRequest || generation != renderProjectNoteGeneration
                      || trackList != renderProjectTrackListVersion;
    if (full || ! renderChangedTrackIds.empty())
    {
        try
        {
            if (full)
                renderProject.publish (Playback::buildRenderProject (model.tracks, owner.getRecording().getAutomationStore(), owner.getTimelineState().getMasterAutomationClips(), trackList));
            else
            {
                auto next = [&] {
                    const auto previous = renderProject.read();
                    return Playback::updateRenderProject (*previous, model.tracks, renderChangedTrackIds);
                }();
                renderProject.publish (std::move (next));
            }
            renderProjectBuiltRequest = requests;
            renderProjectNoteGeneration = generation;
            renderProjectTrackListVersion = trackList;
            renderChangedTrackIds.clear();
        }
        catch (...)
        {
            // Out of memory: blocks keep the previous copy; the next poll retries.
        }
    }
    renderProject.reclaim();
}

Sonvale::TrackListView RenderCopies::getRenderTracks() const noexcept
{
    const auto* project = blockProject.load (std::memory_order_relaxed);
    return project != nullptr ? project->tracks() : Sonvale::TrackListView (model.tracks);
}

const Automation::AutomationStore& RenderCopies::getRenderAutomation() const noexcept
{
    const auto* project = blockProject.load (std::memory_order_relaxed);
    return project != nullptr ? *project->automation : owner.getRecording().getAutomationStore();
}

const std::vector<Sonvale::AutomationClip>& RenderCopies::getRenderTracklessClips() const noexcept
{
    const auto* project = blockProject.load (std::memory_order_relaxed);
    return project != nullptr ? *project->tracklessClips : owner.getTimelineState().getMasterAutomationClips();
}

bool RenderCopies::isRenderTrackAudible (int trackId) const noexcept
{
    if (const int stem = owner.getTimelineState().getExportSoloTrackId(); stem >= 0)
        return trackId == stem;
    const auto* project = blockProject.load (std::memory_order_relaxed);
    return project != nullptr ? project->isAudibleId (trackId) : owner.getTrackSettings().isTrackAudible (trackId);
}

// Audio thread, at block start. A block on the message thread reads the live
// records (nothing else writes them) and brings the note snapshot up to
// date itself, as an offline render driven by the editing thread expects.
bool RenderCopies::beginRenderBlock() noexcept
{
    blockProject.store (nullptr, std::memory_order_relaxed);
    if (Playback::isMessageThread())
    {
        refreshRenderSnapshot();
        return true;
    }
    blockProjectHandle.emplace (renderProject.read());
    const auto& project = **blockProjectHandle;
    if (project.trackListVersion != owner.getTrackSettings().trackHandshake.requestCount() || (int) project.records.size() != owner.getTrackSettings().getNumTracks())
    {
        // The copy still shows the old track list: per-track state is
        // indexed by the new one, so this block stays silent.
        blockProjectHandle.reset();
        return false;
    }
    blockProject.store (&project, std::memory_order_relaxed);
    return true;
}

void RenderCopies::endRenderBlock() noexcept
{
    blockProject.store (nullptr, std::memory_order_relaxed);
    blockProjectHandle.reset();
}

const Playback::RenderProject* RenderCopies::getBlockRenderProject() const noexcept
{
    return blockProject.load (std::memory_order_relaxed);
}

void RenderCopies::collectRetiredRenderSnapshots() noexcept
{
    renderFrequencies.collectRetired();
}

std::uint64_t RenderCopies::getRenderSnapshotSkipCount() const noexcept
{
    return pbLocalSkippedRebuilds.load (std::memory_order_relaxed);
}

std::uint64_t RenderCopies::getRenderSnapshotStaleRequests() const noexcept
{
    return renderFrequencies.staleRequests();
}

// Any thread, no lock.
std::array<std::uint64_t, 4> RenderCopies::getDebugSnapshotStats() const noexcept
{
    return { getRenderSnapshotSkipCount(), getRenderSnapshotStaleRequests(), getRenderSnapshotGeneration(),
             model.noteLinkGeneration.load (std::memory_order_relaxed) };
}

void RenderCopies::RenderStateUpdater::timerCallback() { owner.getRenderCopies().runRenderStateTick(); }

void RenderCopies::RenderStateUpdater::handleAsyncUpdate()
{
    owner.getRenderCopies().publishRenderState();
}

AreaPtr<RenderCopies> ProcessorFacets::makeRenderCopies (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<RenderCopies> (new RenderCopies (facets, notes));
}

void dropArea (RenderCopies* area) noexcept { delete area; }
