// State shared by the audio block, the transport and the meters.

#include "processor/SonvaleProcessor.h"

#include <cmath>

namespace
{
void raiseTo (std::atomic<float>& held, float value) noexcept
{
    auto current = held.load (std::memory_order_relaxed);
    while (value > current && ! held.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

float SonvaleProcessor::getPreviewBpm() const noexcept
{
    if (auto* value = parameters.getRawParameterValue ("previewBpm"))
        return value->load (std::memory_order_relaxed);
    return 120.0f;
}

int SonvaleProcessor::trackIndexForId (int trackId) const noexcept
{
    const int count = std::min (getNumTracks(), (int) tracks.size());
    for (int i = 0; i < count; ++i)
        if (tracks[(size_t) i].id == trackId)
            return i;
    return -1;
}

void SonvaleProcessor::publishPerTrackMeterPeak (int trackId, float peakL, float peakR, int clippedSamples) noexcept
{
    const int index = trackIndexForId (trackId);
    if (index < 0 || index >= maxTracks)
        return;
    auto& meter = trackMeters[(size_t) index];
    meter.peakL.store (peakL, std::memory_order_relaxed);
    meter.peakR.store (peakR, std::memory_order_relaxed);
    raiseTo (meter.heldL, peakL);
    raiseTo (meter.heldR, peakR);
    raiseTo (meter.displayHeldL, peakL);
    raiseTo (meter.displayHeldR, peakR);
    if (clippedSamples > 0)
        meter.clippedSamples.fetch_add (clippedSamples, std::memory_order_relaxed);
}
