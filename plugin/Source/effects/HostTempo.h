#pragma once

// The host tempo read by the tempo-synced built-in effects. Each processor
// owns one HostTempo and stores its block tempo there once per block; while
// its block runs, that processor's tempo is the current one on the block's
// thread, so effects in two processors never see each other's tempo.
//
// Threads: HostTempo is one atomic value (any thread). The current tempo is
// per thread: ScopedBlockTempo installs a processor's HostTempo on the audio
// (or export) thread for the length of its block; getHostBpm reads it there.

#include <atomic>

namespace zibroutils
{
class HostTempo
{
public:
    // Stores bpm only when it lies strictly between 0 and 1000; returns bpm.
    float set (float bpm) noexcept
    {
        if (bpm > 0.0f && bpm < 1000.0f)
            value.store (bpm, std::memory_order_relaxed);
        return bpm;
    }
    // The stored tempo; 120 until a valid one arrives.
    float get() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<float> value { 120.0f };
};

// Makes a processor's tempo the current one on this thread for a scope (its
// block); the previous one is restored on leaving, so nested blocks of
// another processor (an offline render inside a block) stay apart.
class ScopedBlockTempo
{
public:
    explicit ScopedBlockTempo (HostTempo& tempo) noexcept;
    ~ScopedBlockTempo();
    ScopedBlockTempo (const ScopedBlockTempo&) = delete;
    ScopedBlockTempo& operator= (const ScopedBlockTempo&) = delete;

private:
    HostTempo* previous;
};

// Stores bpm in the current tempo of this thread (nothing outside a block);
// returns bpm.
float setHostBpm (float bpm) noexcept;
// The current tempo of this thread: the running block's processor's; 120
// outside a block.
float getHostBpm() noexcept;
} // namespace zibroutils
