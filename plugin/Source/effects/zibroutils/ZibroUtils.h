#pragma once

// The program's own utility effects beside the effect library's: their
// registration, the tempo tables the synced effects share and the queries
// the chain and the device panel ask about them.
//
// Threads: registerUtilityEffects on the message thread while the registry is
// built; zibroSidechainChannels and zibroHasCeilingMeter on any thread;
// zibroGetCeilingMeter on the message thread (it reads two floats the audio
// thread overwrites once per block; either block's values may be seen).

#include "effects/library/AirwinConsolidatedBase.h"
#include "effects/zibroutils/HostTempo.h"

#include <string>

namespace zibroutils
{
// Appends the nineteen utility effects to the library's registry (once per
// process) and makes them members of the "FennoWorks" collection; returns how
// many it appended, 0 on every later call.
int registerUtilityEffects();

// Input channels the effect consumes: 4 for the keyed effects, else 0.
int zibroSidechainChannels (const std::string& effectId);
bool zibroHasCeilingMeter (const std::string& effectId);
// The driven input's last block peak and the ceiling, both in dB.
bool zibroGetCeilingMeter (const std::string& effectId, AirwinConsolidatedBase* effect, float& levelDb, float& ceilingDb);

// Note divisions for the tempo-synced LFO effects, in quarter-note beats.
inline constexpr int kSyncCount = 11;
inline constexpr float kSyncBeats[kSyncCount] = { 4.0f, 2.0f, 1.5f, 1.0f, 0.75f, 0.5f, 0.375f, 0.33333f, 0.25f, 0.16667f, 0.125f };
inline constexpr const char* kSyncLabels[kSyncCount] = { "1/1", "1/2", "1/4.", "1/4", "1/8.", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32" };

// Note divisions for the delay; not monotonic ("1/4T" stands before "1/8.").
inline constexpr int kDelayCount = 13;
inline constexpr float kDelayBeats[kDelayCount] = { 4.0f, 2.0f, 1.5f, 1.0f, 0.6667f, 0.75f, 0.5f, 0.375f, 0.3333f, 0.25f, 0.1667f, 0.125f, 0.0833f };
inline constexpr const char* kDelayLabels[kDelayCount] = { "1/1", "1/2", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32", "1/32T" };

inline int syncIndex (float v) noexcept
{
    const int i = (int) (v * 10.0f + 0.5f);
    return i < 0 ? 0 : (i > kSyncCount - 1 ? kSyncCount - 1 : i);
}

inline int delayIndex (float v) noexcept
{
    const int i = (int) (v * 12.0f + 0.5f);
    return i < 0 ? 0 : (i > kDelayCount - 1 ? kDelayCount - 1 : i);
}
} // namespace zibroutils
