#pragma once

// TrackChangeHandshake: parks the audio thread while the message thread
// resizes the track list and the per-track arrays.
//
// Threads: begin()/end() on the message thread; isChanging() and
// acknowledgeBlockEnd() on the audio thread (lock-free, never blocks);
// setAudioRunning() from prepareToPlay/releaseResources. When no audio block
// runs (device stopped, host suspended, headless) nothing would ever
// acknowledge, so the wait is skipped; otherwise it is bounded and a change
// that times out is refused rather than racing a block.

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

    // Message thread. Sets the changing flag and waits until a block that
    // started before it has finished. False (flag cleared again) on time-out.
    bool begin (std::chrono::milliseconds bound = defaultBound);
    // Message thread. Always call after a successful begin().
    void end() noexcept { changing.store (false, std::memory_order_release); }

    // Audio thread: a block seeing true only clears its output and returns.
    bool isChanging() const noexcept { return changing.load (std::memory_order_acquire); }
    // Audio thread, at the end of every block whatever path it took.
    void acknowledgeBlockEnd() noexcept { acks.store (requests.load (std::memory_order_acquire), std::memory_order_release); }

    // prepareToPlay (true) / releaseResources (false).
    void setAudioRunning (bool running) noexcept { audioRunning.store (running, std::memory_order_release); }
    bool isAudioRunning() const noexcept { return audioRunning.load (std::memory_order_acquire); }

    std::uint64_t requestCount() const noexcept { return requests.load(); }

private:
    std::atomic<bool> changing { false };
    std::atomic<bool> audioRunning { false };
    std::atomic<std::uint64_t> requests { 0 };
    std::atomic<std::uint64_t> acks { 0 };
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

} // namespace Sonvale::editing
