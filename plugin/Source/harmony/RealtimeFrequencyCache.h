#pragma once

// The audio thread's view of note frequencies: one immutable snapshot (the
// projected notes, their links, the note groups, an id index and the solved
// frequencies) published through an atomic pointer. A rebuild makes a whole
// new snapshot and swaps it in; readers never see a half-built one.
//
// Threads: publish() from one writer at a time (the playback generator on the
// audio thread, inside its try-locked section). frequencyFor() from any
// thread: lock-free and allocation-free. Replaced snapshots go on a lock-free
// retired list and are freed by collectRetired() on the message thread, once
// no reader can hold them, so the audio thread never frees memory.
// Lifecycle: starts with an empty snapshot of generation 0, so the first
// block always rebuilds; no reader may outlive the cache.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Sonvale::harmony
{
struct FrequencySnapshot;

class RealtimeFrequencyCache
{
public:
    RealtimeFrequencyCache();
    ~RealtimeFrequencyCache();
    RealtimeFrequencyCache (const RealtimeFrequencyCache&) = delete;
    RealtimeFrequencyCache& operator= (const RealtimeFrequencyCache&) = delete;

    // Writer thread. Swaps the snapshot in and retires the old one without
    // freeing it (no allocation, no lock).
    void publish (std::unique_ptr<FrequencySnapshot> snapshot) noexcept;

    // Message thread. Frees retired snapshots when no reader is active.
    void collectRetired() noexcept;
    // The same, but those snapshots are freed on the releasing thread (see
    // releaseBeside), so the caller does not wait while they are taken apart.
    void collectRetiredBeside() noexcept;

    // Any thread, lock-free and allocation-free. A snapshot older than
    // modelGeneration is still used; the call is counted as stale.
    float frequencyFor (int32_t noteId, uint64_t modelGeneration) const noexcept;

    uint64_t snapshotGeneration() const noexcept;

    // Holds the current snapshot for the length of a scope (the playback
    // generator walks its notes for a block). Lock- and allocation-free; a
    // snapshot held here is never freed under the reader.
    class ScopedRead
    {
    public:
        explicit ScopedRead (const RealtimeFrequencyCache& c) noexcept;
        ~ScopedRead();
        ScopedRead (const ScopedRead&) = delete;
        ScopedRead& operator= (const ScopedRead&) = delete;
        const FrequencySnapshot& snapshot() const noexcept { return *held; }

    private:
        const RealtimeFrequencyCache& cache;
        const FrequencySnapshot* held;
    };
    uint64_t staleRequests() const noexcept { return staleCount.load (std::memory_order_relaxed); }
    size_t retiredCount() const noexcept;

private:
    std::atomic<const FrequencySnapshot*> current;
    std::atomic<const FrequencySnapshot*> retired { nullptr };
    mutable std::atomic<uint32_t> activeReaders { 0 };
    mutable std::atomic<uint64_t> staleCount { 0 };

    void pushRetiredChain (const FrequencySnapshot* head, const FrequencySnapshot* tail) noexcept;
    // The retired snapshots no reader can hold, taken off the list (null: none).
    const FrequencySnapshot* takeUnreadRetired() noexcept;
};
} // namespace Sonvale::harmony
