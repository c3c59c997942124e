#pragma once

// The host tempo the tempo-synced utility effects read. Each processor owns
// one HostTempo and stores its block tempo there once per block, before the
// chains run; while its block runs, that processor's tempo is the current one
// on the block's thread, so effects in two processors never see each other's
// tempo. Outside any block (effects driven directly, offline tools) the
// current tempo is one process-wide value.
//
// Threads: HostTempo is one relaxed atomic float (any thread). The current
// tempo is per thread: ScopedBlockTempo installs a processor's HostTempo on
// the audio (or export) thread for the length of its block.

#include <atomic>

namespace zibroutils
{
class HostTempo
{
public:
    // Stores bpm only when it lies strictly between 0 and 1000 (NaN is ignored).
    void set (float bpm) noexcept
    {
        if (bpm > 0.0f && bpm < 1000.0f)
            value.store (bpm, std::memory_order_relaxed);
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

// Stores bpm in the current tempo of this thread.
void setHostBpm (float bpm) noexcept;
// The current tempo of this thread; 120 until a valid one arrives.
float hostBpm() noexcept;
} // namespace zibroutils
