#pragma once

// What the audio block reads of the project: the render snapshot of notes,
// links and frequencies and the render copy of tracks and automation, built
// on the message thread and published to the audio thread.

#include "harmony/RealtimeFrequencyCache.h"
#include "model/SnapshotPublisher.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Automation
{
struct AutomationStore;
}
namespace Sonvale
{
struct AutomationClip;
class TrackListView;
}
namespace Sonvale::harmony
{
class KeptTreeSolve;
class RenderSnapshotBuilder;
struct ProjectedNotes;
}
namespace Playback
{
struct RenderProject;
}

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class RenderCopies
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    // Built on the message thread, which learns its id here so that a block
    // on another thread never asks JUCE (and its mutex) which thread it is on.
    RenderCopies (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~RenderCopies();
    RenderCopies (const RenderCopies&) = delete;
    RenderCopies& operator= (const RenderCopies&) = delete;

    // --- what the block reads of the project (ProcessorFrequencies.cpp) ---
    // Any thread but the audio thread: asks for the render snapshot and the
    // render copy of tracks and automation to be rebuilt on the message
    // thread soon (bursts of requests are built once).
    void requestRenderRebuild() noexcept;
    // Like requestRenderRebuild after an edit of one track's own settings
    // (mix, name, envelope, channel) that changed nothing else: the next copy
    // takes a new record for that track and shares the others with the copy
    // before. From any thread but the message thread it asks for a full copy.
    void requestTrackRenderRebuild (int trackId) noexcept;
    // Any thread: the poll publishes whatever is out of date soon, on the
    // message thread (nothing is asked to be rebuilt).
    void triggerRenderStatePublish() noexcept { renderStateUpdater.triggerAsyncUpdate(); }
    // Message thread: builds and publishes whatever is out of date, frees
    // copies no block holds any more.
    void publishRenderState();
    // Audio thread inside a block: the copy of tracks, automation and
    // track-less automation clips the block plays. Outside a block, or in a
    // block run on the message thread (which alone writes the records), the
    // live records.
    Sonvale::TrackListView getRenderTracks() const noexcept;
    const Automation::AutomationStore& getRenderAutomation() const noexcept;
    const std::vector<Sonvale::AutomationClip>& getRenderTracklessClips() const noexcept;
    // A stem render sounds only its track; else the block copy's audibility.
    bool isRenderTrackAudible (int trackId) const noexcept;

    // The note frequencies the audio thread reads (any thread, lock-free).
    const Sonvale::harmony::RealtimeFrequencyCache& getRenderFrequencyCache() const noexcept;
    std::uint64_t getRenderSnapshotGeneration() const noexcept;
    float getActualNoteFrequencySafe (int noteId, int channel = 0) const noexcept;
    // Message thread: builds the render snapshot when the note generation
    // moved; false when the note lock was busy (or memory ran out).
    bool refreshRenderSnapshot() noexcept;
    // Message thread, for tests: the fewest notes a link edit reaches for the
    // render snapshot builder to keep their tree sums (small projects then
    // take the path large ones take), and whether the last build redid only those.
    void keepRenderTreeSumsFrom (std::size_t notes) noexcept;
    bool lastRenderBuildOnTreeSums() const noexcept;
    // Message thread: the builder's kept sums of linked trees copied into
    // `into` and stamped `generation`, when they stand for the published
    // snapshot and it is of that generation (the notes in them answer as
    // it does); false leaves `into` as it was.
    bool copyRenderTreeSums (Sonvale::harmony::KeptTreeSolve& into, std::uint64_t generation) const;
    // Message thread: whether the published snapshot is of `generation` and
    // no build since the one of `earlier` changed what a solve reads.
    bool renderSolvesAsBuilt (std::uint64_t earlier, std::uint64_t generation) const noexcept;
    // Message thread: publishes a snapshot built elsewhere (a test's) as the
    // one of the notes as they stand now, the way refreshRenderSnapshot
    // publishes its own.
    void publishRenderSnapshot (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot);

    // The copy held by the running block, null outside one or on the message thread.
    const Playback::RenderProject* getBlockRenderProject() const noexcept;
    std::size_t getRetiredRenderProjectCount() const noexcept;
    // Any thread: the newest published copy (for checks; hold briefly).
    Sonvale::SnapshotPublisher<Playback::RenderProject>::ReadHandle readPublishedRenderProject() const noexcept;

    // Not the audio thread: frees snapshots the audio thread replaced.
    void collectRetiredRenderSnapshots() noexcept;
    std::uint64_t getRenderSnapshotSkipCount() const noexcept;
    std::uint64_t getRenderSnapshotStaleRequests() const noexcept;
    // Any thread, no lock: render-snapshot rebuilds skipped on a busy note
    // lock, stale real-time frequency lookups, the snapshot's generation and
    // the current note/link generation.
    std::array<std::uint64_t, 4> getDebugSnapshotStats() const noexcept;

    // Message thread, every tick of the render-state poll: publishes stale
    // render copies, copies host parameter changes into the track records and
    // wakes the editor when a block asked (ProcessorChores.cpp).
    void runRenderStateTick();
    // Audio thread, every block: the next ticks wake the editor, if one is open.
    void requestEditorWake() noexcept { editorWakePending.store (true, std::memory_order_release); }

private:
    friend class SonvaleProcessor;
    bool beginRenderBlock() noexcept; // false: the copy lags a track-list change
    void endRenderBlock() noexcept;
    void publishRenderProjectIfStale();
    // The snapshot's longest note length found (from the kept one where
    // its notes' lengths are those of lengthsAsIn), then published.
    void publishBuilt (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot,
                       const Sonvale::harmony::ProjectedNotes* lengthsAsIn, bool reused);
    Sonvale::SnapshotPublisher<Playback::RenderProject> renderProject;
    std::optional<Sonvale::SnapshotPublisher<Playback::RenderProject>::ReadHandle> blockProjectHandle; // audio thread
    std::atomic<std::uint64_t> renderProjectRequests { 1 };
    std::uint64_t renderProjectBuiltRequest = 0;       // message thread
    std::uint64_t renderProjectNoteGeneration = 0;     // message thread
    std::uint64_t renderProjectTrackListVersion = ~std::uint64_t { 0 }; // message thread
    std::vector<int> renderChangedTrackIds; // message thread: tracks asked for one by one since the last copy

    // The audio thread's snapshot of projected notes, links and solved
    // frequencies; generation 0 at start, so the first block builds one.
    Sonvale::harmony::RealtimeFrequencyCache renderFrequencies;
    // Message thread; held apart so this header stays light (never null).
    const std::unique_ptr<Sonvale::harmony::RenderSnapshotBuilder> renderSnapshotBuilder;
    // The projected notes the last longest length was worked out for (kept
    // alive, so a new list at the same address is never taken for it).
    std::shared_ptr<const Sonvale::harmony::ProjectedNotes> longestLengthNotes; // message thread
    double longestLengthKept = 0.0;                                            // message thread
    std::size_t longestLengthHeldBy = 0; // notes at that length, message thread
    std::atomic<std::uint64_t> pbLocalSkippedRebuilds { 0 };
    // Written by the audio thread; an atomic because message-thread helpers
    // shared with the block (the MPE query) read it too.
    std::atomic<const Playback::RenderProject*> blockProject { nullptr };

    int editorWakeTicks = 0;
    std::atomic<bool> editorWakePending { false };

    // The message thread's render-state poll: its timer runs the tick
    // (runRenderStateTick), a request publishes.
    struct RenderStateUpdater final : juce::Timer, juce::AsyncUpdater
    {
        explicit RenderStateUpdater (ProcessorFacets& p) : owner (p) {}
        void timerCallback() override;
        void handleAsyncUpdate() override;
        ProcessorFacets& owner;
    };
    // Polls for edits that advanced the note generation without asking.
    static constexpr int renderStatePollMs = 4;
    RenderStateUpdater renderStateUpdater { owner };
};
