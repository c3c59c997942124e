// State shared by the audio block and the transport.

#include "processor/SonvaleProcessor.h"

#include <algorithm>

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

