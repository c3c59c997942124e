/*
 * Turns a live effect chain into saved records and puts such records back on a track, and reaches
 * chains and track ids by position.
 */
#include "state/processor/HostedExchangeRig.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectCapture.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"

namespace exchangetest
{
CapturedChain captureChain (const AirwindowsEffectChain& chain)
{
    // A blank track serves as the receiver of the capture; its effect records alone are moved out
    // and the rest is dropped.
    Sonvale::Track copy (0);
    captureTrackEffectChain (chain, copy);
    return { std::move (copy.effectChain) };
}

void restoreChain (ProcessorFacets& p, int trackId, const std::vector<Sonvale::Track::SerializedEffect>& records)
{
    restoreTrackEffectChain (p, trackId, records);
}

AirwindowsEffectChain& trackChainAt (ProcessorFacets& p, int position) { return p.getTrackEffectChains().getTrackEffectChain (position); }

AirwindowsEffectChain& masterChainOf (ProcessorFacets& p) { return p.getTrackEffectChains().getMasterChain(); }

int trackIdAt (const ProcessorFacets& p, std::size_t position) { return p.getTrackSettings().getTracks()[position].id; }
}
