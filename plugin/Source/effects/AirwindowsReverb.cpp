#include "effects/AirwindowsReverb.h"

namespace
{
double limit01 (float v) noexcept
{
    // NaN compares false both ways and lands on 0.
    return v > 0.0f ? (v < 1.0f ? (double) v : 1.0) : 0.0;
}
} // namespace

void AirwindowsReverb::prepare (double newSampleRate, int) noexcept
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void AirwindowsReverb::process (float*, float*, int) noexcept {}

void AirwindowsReverb::setRoomSize (float size) noexcept { big.store (limit01 (size), std::memory_order_relaxed); }

void AirwindowsReverb::setMix (float mix) noexcept { wet.store (limit01 (mix), std::memory_order_relaxed); }
