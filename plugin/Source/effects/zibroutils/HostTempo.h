#pragma once

// The host tempo the tempo-synced utility effects read: the audio block
// stores its tempo here once per block, before the chains run; the effects
// read it once at the start of each processed block.
//
// Threads: any (one relaxed atomic float).

namespace zibroutils
{
// Stores bpm only when it lies strictly between 0 and 1000 (NaN is ignored).
void setHostBpm (float bpm) noexcept;
// The stored tempo; 120 until a valid one arrives.
float hostBpm() noexcept;
} // namespace zibroutils
