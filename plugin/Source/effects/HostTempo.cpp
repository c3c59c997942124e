/*
 * Keeps a per-thread pointer to the running block's tempo; scopes save and restore it, so they
 * must end in reverse order.
 */
#include "effects/HostTempo.h"

namespace
{
thread_local zibroutils::HostTempo* currentTempo = nullptr;
}

zibroutils::ScopedBlockTempo::ScopedBlockTempo (HostTempo& tempo) noexcept : previous (currentTempo)
{
    currentTempo = &tempo;
}

zibroutils::ScopedBlockTempo::~ScopedBlockTempo() { currentTempo = previous; }

float zibroutils::setHostBpm (float bpm) noexcept
{
    if (currentTempo != nullptr)
        currentTempo->set (bpm);
    // A bpm that set refuses, such as 0 or 1000, is still returned unchanged.
    return bpm;
}

float zibroutils::getHostBpm() noexcept { return currentTempo != nullptr ? currentTempo->get() : 120.0f; }
