#pragma once

// The hosted exchange tests' moves of a live chain to saved-effect records
// and back, compiled once, so the tests make no track record of their own.

#include "model/Track.h"

#include <cstddef>
#include <vector>

class AirwindowsEffectChain;
class ProcessorFacets;

namespace exchangetest
{
struct CapturedChain
{
    std::vector<Sonvale::Track::SerializedEffect> effectChain;
};

// What an export keeps of a live chain (captureTrackEffectChain into a track's copy).
CapturedChain captureChain (const AirwindowsEffectChain& chain);
// What an import makes of the records (restoreTrackEffectChain).
void restoreChain (ProcessorFacets& p, int trackId, const std::vector<Sonvale::Track::SerializedEffect>& records);
// The insert chain of the track at a position; the master chain.
AirwindowsEffectChain& trackChainAt (ProcessorFacets& p, int position);
AirwindowsEffectChain& masterChainOf (ProcessorFacets& p);
// The id of the track at a position.
int trackIdAt (const ProcessorFacets& p, std::size_t position);
}
