#include "effects/HostTempo.h"

#include <atomic>

namespace
{
std::atomic<float> hostBpm { 120.0f };
}

float zibroutils::setHostBpm (float bpm) noexcept
{
    if (bpm > 0.0f && bpm < 1000.0f)
        hostBpm.store (bpm, std::memory_order_relaxed);
    return bpm;
}

float zibroutils::getHostBpm() noexcept { return hostBpm.load (std::memory_order_relaxed); }
