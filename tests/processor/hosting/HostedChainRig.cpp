/*
 * Turns test entries into the serialized records a track's chain is restored from, and captures a
 * live chain back into such records to read their state sizes.
 */
#include "HostedChainRig.h"

#include "model/Track.h"
#include "processor/TrackEffectCapture.h"

namespace hostingtest
{
void restoreHostedChain (ProcessorFacets& p, int trackId, std::initializer_list<HostedEntry> entries)
{
    using Record = Sonvale::Track::SerializedEffect;
    std::vector<Record> records;
    for (const auto& entry : entries)
    {
        Record r;
        r.type = Record::typeVST3;
        r.pluginId = entry.plugin.createIdentifierString();
        r.name = entry.plugin.name;
        r.manufacturer = entry.plugin.manufacturerName;
        // Copies the bytes, as the entry only refers to a block the caller owns.
        r.state.replaceAll (entry.state.getData(), entry.state.getSize());
        r.sidechainSourceTrackId = entry.sidechainSourceTrackId;
        records.push_back (std::move (r));
    }
    restoreTrackEffectChain (p, trackId, records);
}

std::vector<std::size_t> capturedEffectStateSizes (const AirwindowsEffectChain& chain)
{
    // A throwaway track takes the capture, so none of the processor's own tracks is changed.
    Sonvale::Track copy (0);
    captureTrackEffectChain (chain, copy);
    std::vector<std::size_t> sizes;
    for (const auto& effect : copy.effectChain)
        sizes.push_back (effect.state.getSize());
    return sizes;
}
} // namespace hostingtest
