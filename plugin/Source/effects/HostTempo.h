#pragma once

// The host tempo shared by the tempo-synced built-in effects: the audio block
// stores its block tempo here once per block; effects read it.
//
// Threads: any (one atomic value).

namespace zibroutils
{
// Stores bpm only when it lies strictly between 0 and 1000; returns bpm.
float setHostBpm (float bpm) noexcept;
// The stored tempo; 120 until a valid one arrives.
float getHostBpm() noexcept;
} // namespace zibroutils
