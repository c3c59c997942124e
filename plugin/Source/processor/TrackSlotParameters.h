#pragma once

// The host parameters of a track slot (private to the track list's file;
// ProcessorTrackList.cpp). Message thread.

#include <vector>

class ProcessorFacets;
namespace Sonvale
{
struct Track;
}

// The host parameters of a slot (first sixteen) take its track's values; a
// slot without a track, or an envelope stage left to the instrument, the
// defaults. Callers keep the parameter listener from writing them back.
void publishSlotParameters (ProcessorFacets& processor, const std::vector<Sonvale::Track>& tracks, int position);
