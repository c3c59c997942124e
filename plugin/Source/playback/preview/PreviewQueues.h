#pragma once

// The lists the note previews share between the threads that queue them and
// the audio thread that sounds them, each group behind its own lock:
// - requests: the queued preview requests and the sounding previews. A
//   recursive lock; the audio thread only tries it, so a busy lock leaves the
//   requests queued for the next block.
// - transport notes: the preview transport's sounding notes and the note-offs
//   queued for the next block. A spin lock other threads hold only for a few
//   list operations; the audio thread only tries it (what it finds busy waits
//   for the next block).
// - ghost notes: swapped in whole; the change mark tells the audio thread.
//
// Nothing here allocates while a lock is held: lists that must grow are grown
// outside and swapped in.

#include "playback/preview/PreviewTypes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace Sonvale::preview
{
class PreviewQueues
{
public:
    PreviewQueues() = default;
    PreviewQueues (const PreviewQueues&) = delete;
    PreviewQueues& operator= (const PreviewQueues&) = delete;

    // What a transport-notes call sees, with the note-off lock held.
    struct TransportLists
    {
        std::vector<PreviewGeneratedNote>& noteOffs;
        std::vector<PreviewGeneratedNote>& sounding;
        GhostNoteSource ghosts; // its own lock, taken by the emitter as it reads
    };

    // --- requests ---
    // Any thread but the audio thread: f (pending, active) under the lock.
    template <typename F>
    decltype (auto) withRequests (F&& f)
    {
        const juce::ScopedLock held (requestLock);
        return f (pending, active);
    }
    // Audio thread: f (pending, active) when the lock is free; false (f not
    // run, the requests stay queued) when another thread holds it.
    template <typename F>
    bool tryWithRequests (F&& f) noexcept
    {
        const juce::ScopedTryLock held (requestLock);
        if (! held.isLocked())
            return false;
        f (pending, active);
        return true;
    }

    // --- transport notes ---
    // Any thread: f (lists), waiting for the lock.
    template <typename F>
    decltype (auto) withTransportNotes (F&& f)
    {
        const juce::SpinLock::ScopedLockType held (noteOffLock);
        TransportLists lists { noteOffs, transportNotes, ghostSource() };
        return f (lists);
    }
    // Audio thread: f (lists) when the lock is free; false when it is busy
    // (the audio thread never waits for these lists).
    template <typename F>
    bool tryWithTransportNotes (F&& f) noexcept
    {
        const juce::SpinLock::ScopedTryLockType held (noteOffLock);
        if (! held.isLocked())
            return false;
        TransportLists lists { noteOffs, transportNotes, ghostSource() };
        f (lists);
        return true;
    }
    // Any thread but the audio thread: appends note-offs for the next block.
    void queueNoteOffs (const PreviewGeneratedNote* offs, size_t count);
    // Message thread: room for `transportNoteRoom` sounding transport notes
    // and `activeRoom` sounding previews, so the audio thread never grows them.
    void reserve (size_t transportNoteRoom, size_t activeRoom);

    // --- ghost notes ---
    // Any thread but the audio thread: swaps `notes` in (the old list comes
    // back in `notes`, to be freed outside the lock) and marks the change.
    void swapGhostNotes (std::vector<GhostNote>& notes) noexcept;
    std::vector<GhostNote> copyGhostNotes() const;
    bool ghostNotesChanged() const noexcept { return ghostsChanged.load(); }
    bool takeGhostNotesChanged() noexcept { return ghostsChanged.exchange (false); }

private:
    GhostNoteSource ghostSource() noexcept { return { &ghostNotes, &ghostNoteLock, &ghostsChanged }; }

    juce::CriticalSection requestLock;
    std::vector<PendingPreview> pending;               // requestLock
    std::vector<PreviewNote> active;                   // requestLock
    juce::SpinLock noteOffLock;
    std::vector<PreviewGeneratedNote> noteOffs;        // noteOffLock
    std::vector<PreviewGeneratedNote> transportNotes;  // noteOffLock
    mutable juce::SpinLock ghostNoteLock;
    std::vector<GhostNote> ghostNotes;                 // ghostNoteLock
    std::atomic<bool> ghostsChanged { false };
};
} // namespace Sonvale::preview
