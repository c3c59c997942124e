// State shared by the audio block and the transport.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "model/TempoMap.h"

#include <algorithm>

#include <juce_audio_processors/juce_audio_processors.h>

float Transport::getPreviewBpm() const noexcept
{
    if (auto* value = owner.getParameters().getRawParameterValue ("previewBpm"))
        return value->load (std::memory_order_relaxed);
    return 120.0f;
}

const TempoMap& Transport::getTempoMap() const noexcept { return tempoMap; }

int TrackSettings::getNumTracks() const noexcept { return publishedTrackCount.load (std::memory_order_acquire); }

int TrackSettings::getSelectedTrackId() const noexcept { return selectedTrackId; }

int TrackSettings::trackIndexForId (int trackId) const noexcept
{
    // The smaller of the published count and the vector's real size bounds the scan, so a count
    // ahead of the vector cannot index past its end.
    const int count = std::min (getNumTracks(), (int) model.tracks.size());
    for (int i = 0; i < count; ++i)
        if (model.tracks[(size_t) i].id == trackId)
            return i;
    // Also the answer for a track that sits in the vector beyond the published count, so callers
    // must test for a negative index.
    return -1;
}

