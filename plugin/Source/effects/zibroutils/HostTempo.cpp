/*
 * Keeps a per-thread pointer to the current tempo, with one shared HostTempo as the fallback when
 * no scope is active.
 */
#include "effects/zibroutils/HostTempo.h"

namespace zibroutils
{
namespace
{
HostTempo outsideAnyBlock;
thread_local HostTempo* currentTempo = nullptr;

HostTempo& current() noexcept
{
    return currentTempo != nullptr ? *currentTempo : outsideAnyBlock;
}
} // namespace

// Only the address is kept, so tempo must outlive the scope.
ScopedBlockTempo::ScopedBlockTempo (HostTempo& tempo) noexcept : previous (currentTempo)
{
    currentTempo = &tempo;
}

ScopedBlockTempo::~ScopedBlockTempo() { currentTempo = previous; }

void setHostBpm (float bpm) noexcept { current().set (bpm); }

float hostBpm() noexcept { return current().get(); }
} // namespace zibroutils
