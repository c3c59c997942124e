#pragma once

// TrackChangeHandshake: parks the audio thread while the message thread
// resizes the track list and the per-track arrays.
//
// Threads: begin()/end() on the message thread; enterBlock()/leaveBlock()
// and isChanging() on the audio thread (lock-free, never blocks);
// setAudioRunning() from prepareToPlay/releaseResources.
//
// A block marks itself in progress before it reads the changing flag, and
// begin() raises the flag before it reads the in-progress count (both
// sequentially consistent): so once begin() sees no block in progress, every
// later block sees the flag and stays away from the arrays. begin() therefore
// never waits for a block to come, only for one already running to end (one
// block's length), whether the host runs blocks or not.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Sonvale::editing
{

class TrackChangeHandshake
{
public:
    static constexpr int yieldsBeforeSleep = 500000;
    static constexpr std::chrono::milliseconds defaultBound { 2000 };

    // Message thread. Raises the changing flag and waits until no block is in
    // progress. False (flag lowered again) when a block outlasts the bound.
    // Nests: the flag stays raised until the outermost end().
    bool begin (std::chrono::milliseconds bound = defaultBound);
    // Message thread. Always call after a successful begin().
    void end() noexcept { changers.fetch_sub (1, std::memory_order_seq_cst); }

    // Audio thread, at the start of every block: true when the block may
    // touch the tracks; false while a change is on (the block only clears
    // its output). Call leaveBlock() on every way out either way.
    bool enterBlock() noexcept
    {
        inBlock.fetch_add (1, std::memory_order_seq_cst);
        return changers.load (std::memory_order_seq_cst) == 0;
    }
    void leaveBlock() noexcept { inBlock.fetch_sub (1, std::memory_order_seq_cst); }

    bool isChanging() const noexcept { return changers.load (std::memory_order_acquire) > 0; }
    bool isBlockInProgress() const noexcept { return inBlock.load (std::memory_order_acquire) > 0; }

    // prepareToPlay (true) / releaseResources (false).
    void setAudioRunning (bool running) noexcept { audioRunning.store (running, std::memory_order_release); }
    bool isAudioRunning() const noexcept { return audioRunning.load (std::memory_order_acquire); }

    std::uint64_t requestCount() const noexcept { return requests.load(); }

private:
    std::atomic<int> changers { 0 };
    // Blocks in progress: the audio thread's, and an export thread's.
    std::atomic<int> inBlock { 0 };
    std::atomic<bool> audioRunning { false };
    std::atomic<std::uint64_t> requests { 0 };
};

// Message thread: begin() on construction, end() on every way out.
class ScopedTrackChange
{
public:
    explicit ScopedTrackChange (TrackChangeHandshake& h, std::chrono::milliseconds bound = TrackChangeHandshake::defaultBound)
        : handshake (h), ok (h.begin (bound)) {}
    ~ScopedTrackChange()
    {
        if (ok)
            handshake.end();
    }
    ScopedTrackChange (const ScopedTrackChange&) = delete;
    ScopedTrackChange& operator= (const ScopedTrackChange&) = delete;
    bool acquired() const noexcept { return ok; }

private:
    TrackChangeHandshake& handshake;
    bool ok;
};

// Audio thread: one block's mark, on every way out.
class BlockInProgress
{
public:
    explicit BlockInProgress (TrackChangeHandshake& h) noexcept : handshake (h), mayTouchTracks (h.enterBlock()) {}
    ~BlockInProgress() { handshake.leaveBlock(); }
    BlockInProgress (const BlockInProgress&) = delete;
    BlockInProgress& operator= (const BlockInProgress&) = delete;

    TrackChangeHandshake& handshake;
    const bool mayTouchTracks;
};

} // namespace Sonvale::editing
